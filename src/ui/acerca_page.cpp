#include "ui/acerca_page.h"

#include "state/app_state.h"

#include <nlohmann/json.hpp>

namespace corvana {

AcercaVista::AcercaVista(AppState &estado, QWidget *parent)
    : QWidget(parent)
    , m_estado(estado)
{ }

AcercaVista::~AcercaVista() = default;

void AcercaVista::setVersion(const QString &version)
{
    m_version = version;
}

void AcercaVista::setDatos(const Json &datos)
{
    m_datos = std::make_unique<Json>(datos);
}

} // namespace corvana
