// The desktop's platform interface on Linux: fontconfig, the XEmbed tray on the X
// display, and StatusNotifier hosts on the session bus.
#include "sistema_grafico.h"

#include <QCoroSignal>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QSystemTrayIcon>
#include <QWidget>
#include <cstdlib>
#include <fontconfig/fontconfig.h>
#include <memory>
#include <thread>
#include <xcb/xcb.h>

namespace corvana::sistema {

namespace {

const QString servicioSni = QStringLiteral("org.kde.StatusNotifierWatcher");
constexpr int limitePreguntaSni = 2000; // ms

bool esX11()
{
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

bool esWayland()
{
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

// xcb's replies are freed with free().
struct Libre
{
    void operator()(void *p) const { std::free(p); }
};

// The atom of that name if the X server knows it already, else XCB_ATOM_NONE: nobody
// who could own or set it has made it.
xcb_atom_t atomoExistente(xcb_connection_t *conexion, const QByteArray &nombre)
{
    std::unique_ptr<xcb_intern_atom_reply_t, Libre> atomo(xcb_intern_atom_reply(conexion,
        xcb_intern_atom(conexion, 1, uint16_t(nombre.size()), nombre.constData()), nullptr));
    return atomo ? atomo->atom : xcb_atom_t(XCB_ATOM_NONE);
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
    const xcb_atom_t seleccion
        = atomoExistente(conexion, "_NET_SYSTEM_TRAY_S" + QByteArray::number(pantalla));
    if (seleccion == XCB_ATOM_NONE)
        return false;
    std::unique_ptr<xcb_get_selection_owner_reply_t, Libre> dueno(xcb_get_selection_owner_reply(
        conexion, xcb_get_selection_owner(conexion, seleccion), nullptr));
    return dueno && dueno->owner != XCB_WINDOW_NONE;
}

// Whether a window manager runs on the X display: it names its check window on the
// root window (_NET_SUPPORTING_WM_CHECK).
bool hayGestorDeVentanas(xcb_connection_t *conexion, xcb_window_t raiz)
{
    const xcb_atom_t comprobacion = atomoExistente(conexion, "_NET_SUPPORTING_WM_CHECK");
    if (comprobacion == XCB_ATOM_NONE)
        return false;
    std::unique_ptr<xcb_get_property_reply_t, Libre> valor(xcb_get_property_reply(conexion,
        xcb_get_property(conexion, 0, raiz, comprobacion, XCB_ATOM_WINDOW, 0, 1), nullptr));
    return valor && xcb_get_property_value_length(valor.get()) > 0;
}

// Receives the watcher's "StatusNotifierHostRegistered": the session bus delivers its
// signals to slots named in text.
class OyenteSni : public QObject
{
    Q_OBJECT
public:
    OyenteSni(std::function<void()> aviso, QObject *dueno)
        : QObject(dueno)
        , m_aviso(std::move(aviso))
    { }

public Q_SLOTS:
    void registrado() { m_aviso(); }

private:
    std::function<void()> m_aviso;
};

} // namespace

void adelantarFuentes()
{
    // fontconfig is thread-safe: should Qt ask before this ends, both read it, and the
    // later of the two drops its own copy for the other's. Detached: nothing waits for
    // it, and a process that ends first (a second copy of the program) ends it too.
    std::thread([] { FcInit(); }).detach();
}

bool iconoEnMapasDeBits()
{
    return false;
}

void enfocarVentanaVisible(QWidget &ventana)
{
    if (!esX11() || !ventana.isVisible())
        return;
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *conexion = x11 ? x11->connection() : nullptr;
    if (!conexion)
        return;
    const xcb_screen_t *pantalla = xcb_setup_roots_iterator(xcb_get_setup(conexion)).data;
    // With a window manager, Qt asks it (_NET_ACTIVE_WINDOW), and its choice stands.
    if (!pantalla || hayGestorDeVentanas(conexion, pantalla->root))
        return;
    xcb_set_input_focus(
        conexion, XCB_INPUT_FOCUS_PARENT, xcb_window_t(ventana.winId()), XCB_CURRENT_TIME);
    xcb_flush(conexion);
}

bool hayBandejaEnPantalla()
{
    if (esX11())
        return hayBandejaXEmbed();
    if (esWayland())
        return false;
    return QSystemTrayIcon::isSystemTrayAvailable();
}

QCoro::Task<AnfitrionBandeja> anfitrionBandeja()
{
    // Qt shows its icon over StatusNotifier only on these two.
    if (!esX11() && !esWayland())
        co_return AnfitrionBandeja::Ausente;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        co_return AnfitrionBandeja::Ausente;
    QDBusMessage pregunta
        = QDBusMessage::createMethodCall(servicioSni, QStringLiteral("/StatusNotifierWatcher"),
            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    pregunta << servicioSni << QStringLiteral("IsStatusNotifierHostRegistered");
    // Never start a watcher on our behalf: without one the bus answers at once.
    pregunta.setAutoStartService(false);
    QDBusPendingCallWatcher espera(bus.asyncCall(pregunta, limitePreguntaSni));
    if (!espera.isFinished())
        co_await qCoro(&espera, &QDBusPendingCallWatcher::finished);
    const QDBusMessage respuesta = espera.reply();
    if (respuesta.type() == QDBusMessage::ErrorMessage) {
        // The bus itself says "no reply" when the bound passes with the call unanswered.
        const bool sinRespuesta
            = respuesta.errorName() == QDBusError::errorString(QDBusError::NoReply);
        co_return sinRespuesta ? AnfitrionBandeja::SinRespuesta : AnfitrionBandeja::Ausente;
    }
    if (respuesta.type() != QDBusMessage::ReplyMessage || respuesta.arguments().isEmpty())
        co_return AnfitrionBandeja::Ausente;
    const bool registrado
        = qvariant_cast<QDBusVariant>(respuesta.arguments().constFirst()).variant().toBool();
    co_return registrado ? AnfitrionBandeja::Registrado : AnfitrionBandeja::Ausente;
}

void vigilarAnfitrionBandeja(QObject *dueno, std::function<void()> aviso)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    auto *oyente = new OyenteSni(std::move(aviso), dueno);
    auto *vigilante = new QDBusServiceWatcher(
        servicioSni, bus, QDBusServiceWatcher::WatchForRegistration, oyente);
    QObject::connect(
        vigilante, &QDBusServiceWatcher::serviceRegistered, oyente, &OyenteSni::registrado);
    bus.connect(servicioSni, QStringLiteral("/StatusNotifierWatcher"), servicioSni,
        QStringLiteral("StatusNotifierHostRegistered"), oyente, SLOT(registrado()));
}

} // namespace corvana::sistema

#include "sistema_grafico_linux.moc"
