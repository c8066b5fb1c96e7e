#include "main.h"

#include "app_state.h"
#include "aviso_sesion.h"
#include "avisos_escritorio.h"
#include "capas.h"
#include "config.h"
#include "corvana_version.h"
#include "empleado_controles.h"
#include "empleado_page.h"
#include "escritorio.h"
#include "iconos.h"
#include "login_page.h"
#include "medida_arranque.h"
#include "memoria.h"
#include "menu_estados.h"
#include "plataforma.h"
#include "progreso.h"
#include "shell.h"
#include "sistema_grafico.h"
#include "tarea.h"
#include "theme.h"

#include <QApplication>
#include <QIcon>
#include <QLabel>
#include <QVBoxLayout>

namespace corvana {

namespace {

QWidget *vistaEspera()
{
    auto *vista = new QWidget;
    vista->setObjectName(QStringLiteral("vistaEspera"));
    setRol(vista, rol::pagina);
    auto *capa = new QVBoxLayout(vista);
    capa->addStretch();
    capa->addWidget(new Progreso(40), 0, Qt::AlignCenter);
    capa->addStretch();
    return vista;
}

} // namespace

Root::Root(AppState &estado, QWidget *parent)
    : QWidget(parent)
    , m_estado(estado)
{
    setObjectName(QStringLiteral("root"));
    auto *capa = new QVBoxLayout(this);
    capa->setContentsMargins(0, 0, 0, 0);

    // The quit hook looks the state up when it runs: the state may be gone by then.
    QPointer<AppState> estadoVivo(&estado);
    Escritorio::alSalir = [estadoVivo]() -> QCoro::Task<> {
        if (estadoVivo)
            co_await estadoVivo->marcarSalida();
    };
    Escritorio::plazos.salida = estado.plazoSalida();

    // The tray follows the session: the employee's states in its menu and tooltip.
    m_menuEstados = new MenuEstados(estado, this);
    Escritorio::setMenuEstados(m_menuEstados);
    // The desktop's notifications: the workday's end, and a failed change from the
    // tray while the window is hidden.
    m_notificaciones = crearNotificaciones();
    m_avisos = new AvisosEscritorio(
        estado, *m_notificaciones,
        [] { return Escritorio::ventana() && Escritorio::ventana()->isVisible(); }, this);
    connect(m_menuEstados, &MenuEstados::fallo, m_avisos, &AvisosEscritorio::falloDesdeLaBandeja);
    connect(m_avisos, &AvisosEscritorio::sigoTrabajando, this, &Root::sigoTrabajando);

    connect(&m_estado, &AppState::cambiado, this, &Root::actualizar);
    actualizar();
}

// The helpers that hold on to the notifications go before them.
Root::~Root()
{
    delete m_avisos.data();
    delete m_menuEstados.data();
}

void Root::sigoTrabajando()
{
    lanzar(Escritorio::mostrar(), "show the window");
    auto *shell = qobject_cast<HomeShell *>(m_actual.data());
    if (!shell)
        return;
    // A dialog already open is the one the user answers.
    for (const DialogoMinutos *abierto : window()->findChildren<DialogoMinutos *>()) {
        if (abierto->isVisible())
            return;
    }
    const QList<Item> &items = shell->items();
    for (int i = 0; i < items.size(); ++i) {
        if (items.at(i).etiqueta == QLatin1String("Mi estado") && shell->seleccionado() != i)
            shell->elegir(i);
    }
    if (auto *vista = qobject_cast<EmpleadoVista *>(shell->vista()))
        lanzar(vista->extender(), "extend the workday");
}

Root::Vista Root::elegir(const AppState &estado)
{
    if (!estado.listo())
        return Vista::Espera;
    if (!estado.token() || !estado.usuario())
        return Vista::Login;
    return Vista::Inicio;
}

AvisoSesion *Root::aviso() const
{
    return m_aviso && !m_aviso->isHidden() ? m_aviso.data() : nullptr;
}

// Above the home shell, apart from the screens: shown while the session it speaks of
// lasts and the user has not dismissed it.
void Root::actualizarAviso()
{
    const bool mostrar = m_vista == Vista::Inicio && m_estado.avisoSesionNoGuardada();
    if (!mostrar) {
        if (m_aviso)
            m_aviso->hide();
        return;
    }
    if (!m_aviso) {
        m_aviso = new AvisoSesion;
        connect(m_aviso, &AvisoSesion::descartado, &m_estado, &AppState::descartarAviso);
        static_cast<QVBoxLayout *>(layout())->insertWidget(0, m_aviso);
    }
    m_aviso->show();
}

void Root::actualizar()
{
    actualizarVista();
    actualizarAviso();
}

void Root::actualizarVista()
{
    const Vista nueva = elegir(m_estado);
    if (nueva == m_vista && m_actual)
        return; // the screen itself follows the state
    // For the start-up benchmark: the end of init, then the first screen built.
    const bool primeraPantalla = m_vista == Vista::Espera && m_actual;
    if (primeraPantalla)
        marcarEtapa("estado listo");
    m_vista = nueva;
    QWidget *vista = nullptr;
    switch (nueva) {
    case Vista::Espera:
        vista = vistaEspera();
        break;
    case Vista::Login:
        vista = new LoginPage(m_estado);
        break;
    case Vista::Inicio:
        vista = new HomeShell(m_estado);
        break;
    }
    if (m_actual) {
        reemplazar(*layout(), m_actual, vista);
    } else {
        layout()->addWidget(vista);
        // Shown now, not on the layout's next turn of the loop, so that it can take
        // the focus.
        if (isVisible())
            vista->show();
    }
    m_actual = vista;
    if (primeraPantalla)
        marcarEtapa("primera pantalla construida");
    if (vista->focusPolicy() != Qt::NoFocus || vista->focusProxy())
        vista->setFocus();
}

CorvanaApp::CorvanaApp(std::unique_ptr<AppState> estado, QWidget *ventana)
    : m_estado(std::move(estado))
{
    // The whole look is installed once, here, for every screen below the root.
    if (auto *app = qobject_cast<QApplication *>(QCoreApplication::instance()))
        torvikTheme(*app);
    lanzar(m_estado->init(), "restore the session");
    m_root = new Root(*m_estado, ventana);
    if (ventana) {
        if (!ventana->layout()) {
            auto *capa = new QVBoxLayout(ventana);
            capa->setContentsMargins(0, 0, 0, 0);
        }
        ventana->layout()->addWidget(m_root);
        // The window may be on screen already, waiting for its first frame.
        mostrarAhora(m_root);
    }
}

CorvanaApp::~CorvanaApp()
{
    delete m_root;
    m_estado->dispose();
}

int main(int argc, char **argv)
{
    marcarEtapa("main");
    prepararMemoria();
    sistema::adelantarFuentes();
    // Each start-up step ends before the next begins.
    // The toolkit's binding to the platform. The program lives in the tray:
    // closing its window never ends it.
    QApplication app(argc, argv);
    marcarEtapa("aplicación");
    QApplication::setOrganizationName(AppConfig::appName);
    QApplication::setApplicationName(AppConfig::appName);
    QApplication::setApplicationVersion(QStringLiteral(CORVANA_VERSION));
    QApplication::setQuitOnLastWindowClosed(false);
    QGuiApplication::setDesktopFileName(QStringLiteral(CORVANA_DESKTOP_ID));
    QApplication::setWindowIcon(iconoPrograma());

    // Every HTTP client from here on obeys the certificate policy.
    prepararRed();

    std::unique_ptr<CorvanaApp> raiz;
    const QStringList args = QApplication::arguments().mid(1);
    auto arranque = [&raiz, args]() -> QCoro::Task<> {
        // Desktop: a second copy of the program ends inside this step.
        try {
            co_await Escritorio::iniciar(args);
        } catch (const std::exception &e) {
            // Without its window the program is of no use: say so and end.
            qCritical("No se pudo iniciar Corvana Ruviroda: %s", e.what());
            QMetaObject::invokeMethod(
                qApp, [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
            co_return;
        }
        marcarEtapa("ventana y bandeja");
        // The application root, only once this copy is the one that runs.
        auto estado = std::make_unique<AppState>(std::make_unique<LlaveroSistema>());
        estado->setConectividad(std::make_unique<ConectividadSistema>());
        raiz = std::make_unique<CorvanaApp>(std::move(estado), Escritorio::ventana());
        marcarEtapa("tema y raíz");
        // Only when the start-up benchmark asks for it (see medida_arranque.h).
        medirPrimerCuadro(Escritorio::ventana(), [root = QPointer<Root>(raiz->root())] {
            return root && root->vista() == Root::Vista::Login;
        });
    };
    lanzar(arranque(), "start the program");
    const int estado = app.exec();
    raiz.reset();
    return estado;
}

} // namespace corvana
