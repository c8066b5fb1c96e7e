#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <chrono>
#include <memory>

namespace corvana {

// Desktop notifications, the small part of them the program needs: a title, a short
// body and at most one action. Linux: org.freedesktop.Notifications on the session
// bus (notificaciones_linux.cpp); macOS: the UserNotifications framework
// (notificaciones_mac.mm). Neither ever blocks the program, and a desktop without
// the service, or one that refuses, is not an error: the window tells the same.
class Notificaciones : public QObject
{
    Q_OBJECT
public:
    struct Aviso
    {
        QString titulo;
        QString cuerpo;
        QString accion; // key of the action, empty for none
        QString textoAccion; // its label
    };

    using QObject::QObject;

    // Shows `aviso`, replacing the one shown earlier under the same `clase`.
    // True when the desktop took it; bounded in time, never throws.
    virtual QCoro::Task<bool> mostrar(QString clase, Aviso aviso) = 0;

Q_SIGNALS:
    // The user chose the action of the notification of `clase`.
    void accionElegida(const QString &clase, const QString &accion);
};

// The platform's notifications; every call is bounded by `limite`.
std::unique_ptr<Notificaciones> crearNotificaciones(
    std::chrono::milliseconds limite = std::chrono::seconds(5));

} // namespace corvana
