// Platforms without a notification service of ours: the window tells the news alone.
#include "notificaciones.h"

namespace corvana {

namespace {

class NotificacionesNulas : public Notificaciones
{
public:
    QCoro::Task<bool> mostrar(QString, Aviso) override { co_return false; }
};

} // namespace

std::unique_ptr<Notificaciones> crearNotificaciones(std::chrono::milliseconds)
{
    return std::make_unique<NotificacionesNulas>();
}

} // namespace corvana
