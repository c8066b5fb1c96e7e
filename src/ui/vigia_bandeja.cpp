#include "ui/vigia_bandeja.h"

#include "tarea.h"

#include <QCoroSignal>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QPointer>
#include <QSystemTrayIcon>

#if defined(Q_OS_LINUX) && QT_CONFIG(xcb)
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <cstdlib>
#include <memory>
#include <xcb/xcb.h>
#define CORVANA_BANDEJA_PROPIA 1
#endif

namespace corvana {

Q_LOGGING_CATEGORY(lcVigiaBandeja, "corvana.bandeja")

namespace {

#ifdef CORVANA_BANDEJA_PROPIA
const QString servicioSni = QStringLiteral("org.kde.StatusNotifierWatcher");

// Asked without blocking: a watcher that hangs holds neither the start nor the event
// loop, only this answer, and that for at most `limiteSni`.
constexpr int limiteSni = 2000;

QCoro::Task<bool> hayAnfitrionSni()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        co_return false;
    QDBusMessage pregunta
        = QDBusMessage::createMethodCall(servicioSni, QStringLiteral("/StatusNotifierWatcher"),
            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    pregunta << servicioSni << QStringLiteral("IsStatusNotifierHostRegistered");
    // Never start a watcher on our behalf: without one the bus answers with an error.
    pregunta.setAutoStartService(false);
    QDBusPendingCallWatcher espera(bus.asyncCall(pregunta, limiteSni));
    co_await qCoro(&espera, &QDBusPendingCallWatcher::finished);
    const QDBusMessage respuesta = espera.reply();
    if (respuesta.type() != QDBusMessage::ReplyMessage || respuesta.arguments().isEmpty())
        co_return false;
    co_return qvariant_cast<QDBusVariant>(respuesta.arguments().constFirst()).variant().toBool();
}

// The XEmbed tray owns the selection "_NET_SYSTEM_TRAY_S<screen>".
bool hayBandejaXEmbed()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t *conexion = x11 ? x11->connection() : nullptr;
    if (!conexion)
        return false;
    // The screen number is the part after the dot of DISPLAY (":0.1"), 0 without one.
    int pantalla = 0;
    const QByteArray display = qgetenv("DISPLAY");
    if (const qsizetype punto = display.lastIndexOf('.'); punto > display.lastIndexOf(':'))
        pantalla = display.mid(punto + 1).toInt();
    const QByteArray nombre = "_NET_SYSTEM_TRAY_S" + QByteArray::number(pantalla);
    const auto libre = [](void *p) { std::free(p); };
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(libre)> atomo(
        xcb_intern_atom_reply(conexion,
            xcb_intern_atom(conexion, 1, uint16_t(nombre.size()), nombre.constData()), nullptr),
        libre);
    if (!atomo || atomo->atom == XCB_ATOM_NONE)
        return false;
    std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(libre)> dueno(
        xcb_get_selection_owner_reply(
            conexion, xcb_get_selection_owner(conexion, atomo->atom), nullptr),
        libre);
    return dueno && dueno->owner != XCB_WINDOW_NONE;
}
#endif

// Whether the display itself shows a tray: on X an XEmbed tray; a Wayland display has
// none (only StatusNotifier, asked of the bus); elsewhere only Qt knows.
bool hayBandejaEnPantalla()
{
#ifdef CORVANA_BANDEJA_PROPIA
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        return hayBandejaXEmbed();
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        return false;
#endif
    return QSystemTrayIcon::isSystemTrayAvailable();
}

} // namespace

QCoro::Task<bool> VigiaBandeja::hayBandeja()
{
#ifdef CORVANA_BANDEJA_PROPIA
    const QString plataforma = QGuiApplication::platformName();
    if ((plataforma == QLatin1String("xcb") || plataforma.startsWith(QLatin1String("wayland")))
        && co_await hayAnfitrionSni())
        co_return true;
#endif
    co_return hayBandejaEnPantalla();
}

VigiaBandeja::VigiaBandeja(std::chrono::milliseconds periodo, QObject *parent)
    : QObject(parent)
{
#ifdef CORVANA_BANDEJA_PROPIA
    // A StatusNotifier host is seen when the bus says so; only the display is polled.
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        auto *vigilante = new QDBusServiceWatcher(
            servicioSni, bus, QDBusServiceWatcher::WatchForRegistration, this);
        connect(vigilante, &QDBusServiceWatcher::serviceRegistered, this, &VigiaBandeja::revisar);
        bus.connect(servicioSni, QStringLiteral("/StatusNotifierWatcher"), servicioSni,
            QStringLiteral("StatusNotifierHostRegistered"), this, SLOT(revisar()));
    }
#endif
    connect(&m_reloj, &QTimer::timeout, this, [this] {
        if (hayBandejaEnPantalla())
            avisar();
    });
    m_reloj.start(periodo);
}

void VigiaBandeja::revisar()
{
    auto revision = [](QPointer<VigiaBandeja> yo) -> QCoro::Task<> {
        const bool hay = co_await hayBandeja();
        if (yo && hay)
            yo->avisar();
    };
    lanzar(revision(this), "tray check");
}

void VigiaBandeja::avisar()
{
    if (m_avisado)
        return;
    m_avisado = true;
    m_reloj.stop();
    qCDebug(lcVigiaBandeja) << "a system tray came up";
    Q_EMIT llego();
}

} // namespace corvana
