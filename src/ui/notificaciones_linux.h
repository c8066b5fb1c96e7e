#pragma once

#include "notificaciones.h"

#include <QDBusConnection>
#include <QHash>

namespace corvana {

// org.freedesktop.Notifications on a session bus: Notify with an asynchronous call
// bounded by `limite`; ActionInvoked and NotificationClosed tell what became of them.
class NotificacionesFreedesktop : public Notificaciones
{
    Q_OBJECT
public:
    NotificacionesFreedesktop(
        QDBusConnection bus, std::chrono::milliseconds limite, QObject *parent = nullptr);

    QCoro::Task<bool> mostrar(QString clase, Aviso aviso) override;

private Q_SLOTS:
    void alInvocar(uint id, const QString &accion);
    void alCerrar(uint id, uint motivo);

private:
    QDBusConnection m_bus;
    std::chrono::milliseconds m_limite;
    QHash<QString, uint> m_ids; // shown notification per class
};

} // namespace corvana
