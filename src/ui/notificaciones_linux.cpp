/*
 * Shows desktop notifications over D-Bus and keeps, for each class, the id the service gave its
 * last one. mostrar sends that id back so the new notification replaces the old, and the two slots
 * search the same table in reverse to turn an id into its class.
 */
#include "notificaciones_linux.h"

#include "config.h"

#include <QCoroSignal>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QLoggingCategory>
#include <QPointer>

namespace corvana {

Q_LOGGING_CATEGORY(lcNotificaciones, "corvana.notificaciones")

namespace {

const QString servicio = QStringLiteral("org.freedesktop.Notifications");
const QString ruta = QStringLiteral("/org/freedesktop/Notifications");
const QString interfaz = QStringLiteral("org.freedesktop.Notifications");

} // namespace

NotificacionesFreedesktop::NotificacionesFreedesktop(
    QDBusConnection bus, std::chrono::milliseconds limite, QObject *parent)
    : Notificaciones(parent)
    , m_bus(std::move(bus))
    , m_limite(limite)
{
    if (!m_bus.isConnected())
        return;
    // The slot is found by its text signature, so its parameter types must match the signal's
    // arguments.
    m_bus.connect(servicio, ruta, interfaz, QStringLiteral("ActionInvoked"), this,
        SLOT(alInvocar(uint, QString)));
    m_bus.connect(servicio, ruta, interfaz, QStringLiteral("NotificationClosed"), this,
        SLOT(alCerrar(uint, uint)));
}

QCoro::Task<bool> NotificacionesFreedesktop::mostrar(QString clase, Aviso aviso)
{
    if (!m_bus.isConnected())
        co_return false;
    QPointer<NotificacionesFreedesktop> self(this);
    QDBusMessage llamada
        = QDBusMessage::createMethodCall(servicio, ruta, interfaz, QStringLiteral("Notify"));
    // The service expects a flat list of key and label pairs; an empty list means no action.
    QStringList acciones;
    if (!aviso.accion.isEmpty())
        acciones << aviso.accion << aviso.textoAccion;
    QVariantMap pistas;
    pistas.insert(QStringLiteral("desktop-entry"), QStringLiteral(CORVANA_DESKTOP_ID));
    // A class without an entry yields id 0, which asks for a new notification; the final -1 leaves
    // the expiry time to the desktop.
    llamada << QString(AppConfig::appName) << m_ids.value(clase) << QString() << aviso.titulo
            << aviso.cuerpo << acciones << pistas << qint32(-1);
    // No activation: a desktop without the service answers at once, and a service
    // that hangs is given up after the bound.
    llamada.setAutoStartService(false);
    QDBusPendingCallWatcher vigia(m_bus.asyncCall(llamada, int(m_limite.count())));
    if (!vigia.isFinished())
        co_await qCoro(&vigia, &QDBusPendingCallWatcher::finished);
    QDBusPendingReply<uint> respuesta = vigia;
    // A timeout arrives here as an error too, just like an absent service.
    if (respuesta.isError()) {
        qCInfo(lcNotificaciones) << "desktop notification not shown:" << respuesta.error().name();
        co_return false;
    }
    // The desktop took the notification even though this object is gone; only its id can't be
    // kept.
    if (!self)
        co_return true;
    m_ids.insert(clase, respuesta.value());
    co_return true;
}

void NotificacionesFreedesktop::alInvocar(uint id, const QString &accion)
{
    const QString clase = m_ids.key(id);
    // An id not in the table gives an empty class and is ignored.
    if (clase.isEmpty() || id == 0)
        return;
    Q_EMIT accionElegida(clase, accion);
}

void NotificacionesFreedesktop::alCerrar(uint id, uint)
{
    const QString clase = m_ids.key(id);
    // With the id forgotten, the next mostrar of this class sends 0 and starts afresh.
    if (!clase.isEmpty() && id != 0)
        m_ids.remove(clase);
}

std::unique_ptr<Notificaciones> crearNotificaciones(std::chrono::milliseconds limite)
{
    return std::make_unique<NotificacionesFreedesktop>(QDBusConnection::sessionBus(), limite);
}

} // namespace corvana
