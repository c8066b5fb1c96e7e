#include "escritorio.h"

#include "actualizador.h"
#include "config.h"
#include "geometria_ventana.h"
#include "iconos.h"
#include "log.h"
#include "menu_estados.h"
#include "sistema_grafico.h"
#include "tarea.h"
#include "vigia_bandeja.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCoroSignal>
#include <QCursor>
#include <QLoggingCategory>
#include <QMenu>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <coroutine>

namespace corvana {

Q_LOGGING_CATEGORY(lcEscritorio, "corvana.escritorio")

quint16 Escritorio::puerto = 47632;
QPointer<InstanciaUnica> Escritorio::servidorLocal;
QPointer<QSystemTrayIcon> Escritorio::icono;
Escritorio::Gancho Escritorio::alSalir;
PlazosEscritorio Escritorio::plazos;

namespace {

QPointer<QWidget> g_ventana;
QPointer<QMenu> g_menu;
QPointer<VigiaBandeja> g_vigia;
QPointer<MenuEstados> g_estados;
bool g_prevenirCierre = false;
bool g_saliendo = false;

// How long each step of handing "mostrar" to the first copy may take.
constexpr std::chrono::seconds limiteAviso{2};

QString texto(bool valor)
{
    return valor ? QStringLiteral("true") : QStringLiteral("false");
}

// Normal state, size, centring on the screen under the pointer, minimum size and
// title, in this order. The window is not shown here. The size and place fit the
// screen's available area with the frame around them (geometria_ventana).
void ajustarVentana(QWidget &ventana)
{
    ventana.setWindowState(Qt::WindowNoState);
    QScreen *pantalla = QGuiApplication::screenAt(QCursor::pos());
    if (!pantalla)
        pantalla = QGuiApplication::primaryScreen();
    QSize minimo(900, 600);
    if (pantalla) {
        const bool wayland = QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
        const GeometriaVentana geometria = geometriaInicial(
            pantalla->availableGeometry(), wayland ? marcoSupuestoWayland : marcoSupuesto);
        qCDebug(lcEscritorio) << "available area" << pantalla->availableGeometry() << "window"
                              << geometria.ventana;
        // The window's own area: the window manager puts its frame around it.
        ventana.setGeometry(geometria.ventana);
        minimo = geometria.minimo;
    } else {
        ventana.resize(1100, 720);
    }
    ventana.setMinimumSize(minimo);
    ventana.setWindowTitle(AppConfig::appName);
}

// Where the start-up of a later copy stops for good. Kept, so that the stopped
// coroutines stay reachable until the process ends instead of counting as leaked.
std::coroutine_handle<> g_detenida;

struct Detener
{
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) noexcept { g_detenida = h; }
    void await_resume() const noexcept { }
};

// Ends a later copy of the program: the event loop returns 0 as soon as it runs
// (it may not have started yet), and the start-up never goes on.
QCoro::Task<> terminarSegundaCopia()
{
    QMetaObject::invokeMethod(
        qApp, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    co_await Detener{};
}

// Completion signal of the quit hook, so that waiting for it can be bounded.
class Aviso : public QObject
{
    Q_OBJECT
Q_SIGNALS:
    void listo();
};

// Runs alSalir and waits for it, at most plazos.salida: the hook reports the leave to
// the server, and quitting must not hang on a server that never answers.
QCoro::Task<> esperarAlSalir()
{
    Aviso aviso;
    auto espera = qCoro(&aviso, &Aviso::listo, Escritorio::plazos.salida);
    auto correr = [](Escritorio::Gancho gancho, QPointer<Aviso> receptor) -> QCoro::Task<> {
        try {
            co_await gancho();
        } catch (const std::exception &e) {
            qCWarning(lcEscritorio) << "quit hook failed:" << e.what();
        }
        if (receptor)
            Q_EMIT receptor->listo();
    };
    lanzar(correr(Escritorio::alSalir, &aviso), "quit hook");
    if (!co_await std::move(espera))
        qCWarning(lcEscritorio) << "quit hook did not finish in time";
}

// A Wayland compositor brings a window forward only for a launch or a click it
// vouches for, with an activation token. Qt's Wayland plugin hands the token in
// XDG_ACTIVATION_TOKEN to the compositor at the window's next activation (the tray's
// StatusNotifier item puts the host's token there the same way); elsewhere the
// window comes forward without one.
void usarTokenActivacion(const QByteArray &token)
{
    if (!token.isEmpty() && QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        qputenv("XDG_ACTIVATION_TOKEN", token);
}

// One watch at a time; it ends when the tray comes up or the program quits.
void esperarBandeja()
{
    if (g_vigia || g_saliendo)
        return;
    g_vigia = new VigiaBandeja(Escritorio::plazos.vigiaBandeja, qApp);
    QObject::connect(g_vigia, &VigiaBandeja::llego, g_vigia, [] {
        g_vigia->deleteLater();
        if (!g_saliendo && !Escritorio::icono)
            lanzar(Escritorio::bandeja(), "set up the tray");
    });
}

// A replaced menu that is open on screen (or one of its submenus) goes once it
// closes, so that the entry being clicked still acts; a closed one goes now. Either
// way it lasts a moment more: a StatusNotifier host that read the old menu clicks by
// its entries' ids, which Qt looks up among all the menus that exist.
constexpr std::chrono::seconds esperaRetiro{1};

// Replaced menus still waiting to go; those left when the program quits go then.
QList<QPointer<QMenu>> g_retirados;

void borrarTrasEspera(QMenu *menu)
{
    g_retirados.removeAll(nullptr);
    if (!g_retirados.contains(menu))
        g_retirados.append(menu);
    QTimer::singleShot(esperaRetiro, menu, &QObject::deleteLater);
}

void retirarMenu(QMenu *menu)
{
    QList<QMenu *> abiertos;
    if (menu->isVisible())
        abiertos.append(menu);
    for (QMenu *sub : menu->findChildren<QMenu *>()) {
        if (sub->isVisible())
            abiertos.append(sub);
    }
    if (abiertos.isEmpty()) {
        borrarTrasEspera(menu);
        return;
    }
    for (QMenu *abierto : std::as_const(abiertos))
        QObject::connect(abierto, &QMenu::aboutToHide, menu, [menu] { borrarTrasEspera(menu); });
}

} // namespace

void Escritorio::setMenuEstados(MenuEstados *estados)
{
    g_estados = estados;
    if (!estados)
        return;
    QObject::connect(
        estados, &MenuEstados::rehacer, estados, [] { lanzar(menu(), "rebuild the tray menu"); });
    QObject::connect(estados, &MenuEstados::consejoCambiado, estados, [](const QString &consejo) {
        if (icono)
            icono->setToolTip(consejo);
    });
    if (icono) {
        icono->setToolTip(estados->consejo());
        lanzar(menu(), "rebuild the tray menu");
    }
}

QWidget *Escritorio::ventana()
{
    return g_ventana;
}

QMenu *Escritorio::menuActual()
{
    return g_menu;
}

bool Escritorio::prevenirCierre()
{
    return g_prevenirCierre;
}

bool Escritorio::hayIcono()
{
    return icono && icono->isVisible();
}

QCoro::Task<> Escritorio::iniciar(QStringList args)
{
    // The main window, created hidden.
    auto *ventana = new QWidget;
    ventana->setObjectName(QStringLiteral("ventanaPrincipal"));
    g_ventana = ventana;

    // "--oculta" starts in the tray: one whole argument, compared exactly.
    const bool oculta = args.contains(QStringLiteral("--oculta"), Qt::CaseSensitive);

    // Window settings. Showing waits until the guard has decided that this is the
    // first copy: a later copy must never flash a window.
    ajustarVentana(*ventana);

    // The single-instance guard: a second copy hands over and ends here.
    auto *guardia = new InstanciaUnica({}, qApp);
    if (guardia->escuchar(puerto)) {
        servidorLocal = guardia;
        QObject::connect(
            guardia, &InstanciaUnica::mostrarPedido, guardia, [](const QByteArray &token) {
                usarTokenActivacion(token);
                lanzar(mostrar(), "show the window");
            });
    } else {
        const auto error = guardia->error();
        const QString motivo = guardia->errorString();
        delete guardia;
        // The port taken means another copy holds it, even when it cannot be reached.
        // Any other failure (no loopback, no permission) says nothing about another
        // copy: end only if someone takes the message, else run without the guard.
        // The token the launcher gave this start lets the first copy come forward.
        const bool entregado
            = co_await InstanciaUnica::avisar(puerto, limiteAviso, qgetenv("XDG_ACTIVATION_TOKEN"));
        if (error == QAbstractSocket::AddressInUseError || entregado) {
            delete g_ventana.data();
            co_await terminarSegundaCopia();
            co_return;
        }
        qCWarning(lcEscritorio) << "single-instance guard unavailable:" << motivo;
    }

    // From here on, closing the window hides it.
    g_prevenirCierre = true;
    ventana->installEventFilter(new Ventana(ventana));

    if (!oculta)
        co_await mostrar();

    // The tray icon and its menu come last, once the window is ready for them.
    co_await bandeja();

    // Hidden with no tray to show the icon, the program would run with nothing on
    // screen. A panel that starts after the program still gets its moment.
    if (oculta && !hayIcono() && g_ventana) {
        QTimer::singleShot(plazos.graciaBandeja, g_ventana, [] {
            if (g_saliendo || hayIcono())
                return;
            qCDebug(lcEscritorio) << "no system tray came up: showing the window";
            lanzar(mostrar(), "show the window");
        });
    }
}

QCoro::Task<> Escritorio::mostrar()
{
    QPointer<QWidget> ventana = g_ventana;
    if (!ventana)
        co_return;
    qCDebug(lcEscritorio) << "showing the window";
    // A window already on screen (covered by another) maps nothing: its focus comes
    // from the activation alone. A hidden one takes it when it maps.
    const bool yaVisible = ventana->isVisible();
    ventana->show();
    ventana->setWindowState(ventana->windowState() & ~Qt::WindowMinimized);
    ventana->raise();
    ventana->activateWindow();
    if (yaVisible)
        sistema::enfocarVentanaVisible(*ventana);
}

QCoro::Task<> Escritorio::bandeja()
{
    // No tray on this desktop yet: the program goes on without icon and menu, and
    // sets them up when a tray comes up (a panel that starts after the program).
    const bool hay = co_await VigiaBandeja::hayBandeja();
    // Another run may have set the icon up while the desktop was being asked.
    if (icono || g_saliendo)
        co_return;
    if (hay)
        icono = new QSystemTrayIcon(qApp);
    logApp(QStringLiteral("tray: create -> ") + texto(icono));
    if (!icono) {
        esperarBandeja();
        co_return;
    }

    // The icon from the resources (none if it cannot be read) and the program's name
    // as its tooltip; every step is logged, as tray trouble is hard to see otherwise.
    const QString recurso = QStringLiteral("assets/icono.png");
    const QPixmap imagen = imagenPng(QStringLiteral(":/") + recurso);
    const bool cargada = !imagen.isNull();
    logApp(QStringLiteral("tray: ") + recurso + QStringLiteral(" -> ") + texto(cargada));
    icono->setIcon(cargada ? QIcon(imagen) : QIcon());
    icono->setToolTip(g_estados ? g_estados->consejo() : QString(AppConfig::appName));
    // The context menu opens on a right click: that is what setContextMenu gives.

    // A click or double click shows the window; the menu follows the update state.
    QObject::connect(
        icono, &QSystemTrayIcon::activated, icono, [](QSystemTrayIcon::ActivationReason motivo) {
            if (motivo == QSystemTrayIcon::Trigger || motivo == QSystemTrayIcon::DoubleClick)
                lanzar(mostrar(), "show the window");
        });
    QObject::connect(&Actualizador::estado(), &EstadoActualizacion::cambiado, icono,
        [] { lanzar(menu(), "rebuild the tray menu"); });

    // The menu first, then the icon is shown, and whether it really shows is logged.
    co_await menu();
    if (!icono)
        co_return;
    icono->setVisible(true);
    const bool puesto = icono->isVisible();
    logApp(QStringLiteral("tray: setVisible=") + texto(puesto) + QStringLiteral(" isVisible=")
        + texto(icono->isVisible()));
}

QCoro::Task<bool> Escritorio::autoInicio()
{
    co_return false;
}

QAction *Escritorio::entrada(QMenu &menu, const QString &texto, std::function<void()> accion)
{
    QAction *accionMenu = menu.addAction(texto);
    accionMenu->setCheckable(false);
    accionMenu->setEnabled(bool(accion));
    if (accion)
        QObject::connect(accionMenu, &QAction::triggered, accionMenu,
            [accion = std::move(accion)] { accion(); });
    return accionMenu;
}

QCoro::Task<> Escritorio::menu()
{
    if (!icono)
        co_return;
    // The menu is the same either way; the answer will decide a future entry.
    co_await autoInicio();
    if (!icono)
        co_return;

    auto *nuevo = new QMenu;
    entrada(*nuevo, QStringLiteral("Abrir Corvana Ruviroda"),
        [] { lanzar(mostrar(), "show the window"); });
    if (g_estados)
        g_estados->llenar(*nuevo);
    nuevo->addSeparator();
    entrada(*nuevo, QStringLiteral("Buscar actualizaciones"),
        [] { lanzar(Actualizador::buscar(Actualizador::servidor()), "check for updates"); });
    nuevo->addSeparator();
    entrada(*nuevo, QStringLiteral("Salir"), [] { lanzar(salir(), "quit"); });

    QPointer<QMenu> anterior = g_menu;
    icono->setContextMenu(nuevo);
    g_menu = nuevo;
    if (anterior) {
        // Qt's StatusNotifier menu has just deleted the D-Bus adaptor of the old menu's
        // platform side, and a host's call already queued for that side would reach it.
        // Dropped, such a call is answered "unknown object", and the host asks again.
        // QPlatformMenu is a QObject and nothing else: its address is the QObject's.
        if (QPlatformMenu *plataforma = anterior->platformMenu())
            QCoreApplication::removePostedEvents(reinterpret_cast<QObject *>(plataforma));
        retirarMenu(anterior);
    }
}

QCoro::Task<> Escritorio::salir()
{
    // A second "Salir" while the first one waits for the server changes nothing.
    if (g_saliendo)
        co_return;
    g_saliendo = true;

    // Report the leave first, while everything is still in place.
    if (alSalir)
        co_await esperarAlSalir();
    // The tray icon goes before anything it could show.
    delete g_vigia.data();
    if (icono)
        icono->hide();
    // Later: the click that quits may be one of theirs.
    for (const QPointer<QMenu> &retirado : std::as_const(g_retirados)) {
        if (retirado)
            retirado->deleteLater();
    }
    g_retirados.clear();
    // Free the single-instance port for the next start.
    if (servidorLocal) {
        servidorLocal->cerrar();
        delete servidorLocal.data();
    }
    // The window may close for real now; destroying it closes it.
    g_prevenirCierre = false;
    delete g_ventana.data();
    // Only then end the event loop.
    QCoreApplication::exit(0);
}

bool Ventana::eventFilter(QObject *objeto, QEvent *evento)
{
    if (evento->type() == QEvent::Close && g_prevenirCierre) {
        if (auto *ventana = qobject_cast<QWidget *>(objeto)) {
            evento->ignore();
            if (Escritorio::hayIcono()) {
                qCDebug(lcEscritorio) << "close request: hiding the window";
                ventana->hide();
            } else {
                // Hidden without a tray icon, nothing would be left to bring it back.
                qCDebug(lcEscritorio) << "close request without a tray: minimising the window";
                ventana->setWindowState(ventana->windowState() | Qt::WindowMinimized);
            }
            return true;
        }
    }
    return QObject::eventFilter(objeto, evento);
}

} // namespace corvana

#include "escritorio.moc"
