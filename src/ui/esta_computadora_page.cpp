#include "ui/esta_computadora_page.h"

#include "state/app_state.h"

namespace corvana {

ComputadoraVista::ComputadoraVista(AppState &estado, QWidget *parent)
    : QWidget(parent)
    , m_estado(estado)
{ }

void ComputadoraVista::setVersion(const QString &version)
{
    m_version = version;
}

} // namespace corvana
