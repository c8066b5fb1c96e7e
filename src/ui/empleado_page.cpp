#include "ui/empleado_page.h"

#include "state/app_state.h"

namespace corvana {

EmpleadoVista::EmpleadoVista(AppState &estado, QWidget *parent)
    : QWidget(parent)
    , m_estado(estado)
{ }

EmpleadoVista::~EmpleadoVista() = default;

QString EmpleadoVista::transcurrido(std::optional<qint64>, qint64)
{
    return QStringLiteral("00:00:00");
}

void EmpleadoVista::setReloj(Reloj reloj)
{
    m_reloj = std::move(reloj);
}

void EmpleadoVista::tic() { }

QCoro::Task<> EmpleadoVista::extender()
{
    co_return;
}

} // namespace corvana
