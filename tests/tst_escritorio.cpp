// End-to-end tests of the desktop integration: the real program Corvana_Ruviroda on
// the real X display with a system tray, its own profile per test, the local
// server as the organisation's server. Windows are read from the X server itself;
// the user's clicks go through XTEST (xdotool).
#include "e2e/pantalla_x.h"
#include "e2e/programa.h"
#include "llavero.h"
#include "local_server.h"
#include "par_tcp.h"
#include "red_espera.h"
#include "registro_prueba.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <arpa/inet.h>
#include <functional>
#include <memory>
#include <netinet/in.h>
#include <optional>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

using namespace corvana;
using namespace corvana::test;
using namespace std::chrono_literals;

namespace {

QByteArray describir(const VentanaX &v)
{
    return QStringLiteral("window 0x%1 pid %2 \"%3\" %4x%5+%6+%7")
        .arg(v.id, 0, 16)
        .arg(v.pid)
        .arg(v.nombre)
        .arg(v.geometria.width())
        .arg(v.geometria.height())
        .arg(v.geometria.x())
        .arg(v.geometria.y())
        .toUtf8();
}

constexpr quint16 puertoGuardia = 47632;

// Reads a window until it has stayed where it is for a moment: the tray may still
// be placing its icons, and a click on where a window was is lost.
std::optional<VentanaX> quieta(const std::function<std::optional<VentanaX>()> &leer)
{
    std::optional<VentanaX> ultima;
    QElapsedTimer desde;
    const bool quieta = QTest::qWaitFor(
        [&] {
            const auto ahora = leer();
            if (!ahora || !ultima || ahora->id != ultima->id
                || ahora->geometria != ultima->geometria) {
                ultima = ahora;
                desde.start();
                return false;
            }
            return desde.elapsed() >= 300;
        },
        espera);
    return quieta ? ultima : std::nullopt;
}

bool enviar(const QByteArray &datos)
{
    return enviarA(puertoGuardia, datos);
}

// The program built with these tests.
const QString programaCompilado = QStringLiteral(CORVANA_PROGRAMA);

} // namespace

class TestEscritorio : public QObject
{
    Q_OBJECT

private:
    // Starts the program with --oculta and waits until its tray icon is up. Callers
    // run these helpers through PASO.
    void arrancarOculto(
        Programa &programa, const QStringList &argumentos = {QStringLiteral("--oculta")})
    {
        PASO(programa.iniciar(argumentos));
        QTRY_VERIFY_WITH_TIMEOUT(programa.arrancado(), espera);
        QTRY_VERIFY_WITH_TIMEOUT(m_x->iconoBandeja(programa.pid()), espera);
    }
    // Clicks the program's tray icon once it stays in place.
    void clicEnElIcono(Programa &programa, int boton, int veces = 1)
    {
        const auto icono = quieta([&] { return m_x->iconoBandeja(programa.pid()); });
        QVERIFY2(icono, "no tray icon of the program");
        QVERIFY(PantallaX::clic(icono->geometria.center(), boton, veces));
    }
    // Right click on the icon, then a click on the menu's last entry, "Salir".
    void salirDesdeLaBandeja(Programa &programa)
    {
        PASO(clicEnElIcono(programa, 3));
        const auto menu = quieta([&] { return m_x->menu(programa.pid()); });
        QVERIFY2(menu, "the tray menu did not open");
        QVERIFY(PantallaX::clic({menu->geometria.center().x(), menu->geometria.bottom() - 10}));
    }

    std::unique_ptr<PantallaX> m_x;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(QFile::exists(QStringLiteral(CORVANA_PROGRAMA)), CORVANA_PROGRAMA);
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("no X display: run through tools/pruebas.sh");
        // The test command starts the display and the tray just before the tests; on
        // a slow machine they may still be coming up.
        QTRY_VERIFY_WITH_TIMEOUT((m_x = std::make_unique<PantallaX>())->abierta(), espera);
        QTRY_VERIFY2_WITH_TIMEOUT(m_x->hayBandeja(), "no system tray on the display", espera);
        // The program's credential entry starts empty; no other test uses it.
        completar(LlaveroSistema().borrar());
    }
    void cleanup() { completar(LlaveroSistema().borrar()); }

    void sinOculta_muestraLaVentanaCentrada_data()
    {
        QTest::addColumn<QStringList>("argumentos");
        QTest::newRow("no arguments") << QStringList();
        // Only the whole argument, in exactly that spelling, keeps the window hidden.
        QTest::newRow("near misses") << QStringList({QStringLiteral("--OCULTA"),
            QStringLiteral("--oculta=1"), QStringLiteral("-oculta"), QStringLiteral("--ocultar")});
    }
    void sinOculta_muestraLaVentanaCentrada()
    {
        QFETCH(QStringList, argumentos);
        Programa programa(programaCompilado);
        PASO(programa.iniciar(argumentos));
        std::optional<VentanaX> ventana;
        QTRY_VERIFY_WITH_TIMEOUT((ventana = m_x->ventanaPrincipal(programa.pid())), espera);
        QCOMPARE(ventana->nombre, QStringLiteral("Corvana Ruviroda"));
        QCOMPARE(ventana->geometria.size(), QSize(1100, 720));
        const QRect pantalla(0, 0, 1600, 1000); // tools/pruebas.sh
        QVERIFY2(qAbs(ventana->geometria.center().x() - pantalla.center().x()) <= 1
                && qAbs(ventana->geometria.center().y() - pantalla.center().y()) <= 1,
            qPrintable(QStringLiteral("centro %1,%2")
                           .arg(ventana->geometria.center().x())
                           .arg(ventana->geometria.center().y())));
        QCOMPARE(m_x->tamanoMinimo(ventana->id), QSize(900, 600));
    }

    void pantallaPequena_laVentanaCabeConSuTitulo_data()
    {
        QTest::addColumn<QString>("pantalla");
        QTest::addColumn<QString>("escala");
        // Where the program opens it, in the display's pixels: the frame expected
        // around it (title bar 40 logical pixels) fits too.
        QTest::addColumn<QRect>("esperada");
        QTest::newRow("1366x768") << QStringLiteral("1366x768x24") << QStringLiteral("1")
                                  << QRect(133, 40, 1100, 720);
        QTest::newRow("1280x720") << QStringLiteral("1280x720x24") << QStringLiteral("1")
                                  << QRect(90, 40, 1100, 676);
        // 1280x720 logical pixels at 150 %.
        QTest::newRow("1920x1080 at 1.5") << QStringLiteral("1920x1080x24") << QStringLiteral("1.5")
                                          << QRect(135, 60, 1650, 1014);
    }
    void pantallaPequena_laVentanaCabeConSuTitulo()
    {
        QFETCH(QString, pantalla);
        QFETCH(QString, escala);
        QFETCH(QRect, esperada);
        XvfbPropio xvfb(pantalla);
        if (xvfb.display().isEmpty())
            QSKIP("Xvfb is not available");
        PantallaX otra(xvfb.display());
        QVERIFY(otra.abierta());

        Programa programa(programaCompilado);
        programa.setDisplay(QString::fromLatin1(xvfb.display()));
        programa.setEntorno(QStringLiteral("QT_SCALE_FACTOR"), escala);
        PASO(programa.iniciar());
        std::optional<VentanaX> ventana;
        QTRY_VERIFY_WITH_TIMEOUT((ventana = otra.ventanaPrincipal(programa.pid())), espera);
        QCOMPARE(ventana->geometria, esperada);
        // The minimum still holds where the screen has room for it.
        const double factor = escala.toDouble();
        QCOMPARE(otra.tamanoMinimo(ventana->id), QSize(qRound(900 * factor), qRound(600 * factor)));
    }

    void oculta_sinVentana_elIconoLaMuestra_data()
    {
        QTest::addColumn<QStringList>("argumentos");
        QTest::addColumn<int>("clics");
        const QString oculta = QStringLiteral("--oculta");
        QTest::newRow("click") << QStringList({oculta}) << 1;
        // The flag counts anywhere among the arguments.
        QTest::newRow("double click")
            << QStringList({QStringLiteral("primero"), oculta, QStringLiteral("--otro")}) << 2;
    }
    void oculta_sinVentana_elIconoLaMuestra()
    {
        QFETCH(QStringList, argumentos);
        QFETCH(int, clics);
        Programa programa(programaCompilado);
        m_x->vigilarMapas();
        PASO(arrancarOculto(programa, argumentos));

        QVERIFY(!m_x->ventanaPrincipal(programa.pid()));
        for (const VentanaX &v : m_x->mapeadas())
            QVERIFY2(v.pid != programa.pid() || v.geometria.width() < 900, describir(v));
        QCOMPARE(programa.lineasBandeja(),
            QStringList({QStringLiteral("tray: create -> true"),
                QStringLiteral("tray: assets/icono.png -> true"),
                QStringLiteral("tray: setVisible=true isVisible=true")}));

        PASO(clicEnElIcono(programa, 1, clics));
        QTRY_VERIFY_WITH_TIMEOUT(m_x->ventanaPrincipal(programa.pid()), espera);
        QVERIFY(programa.corriendo());
    }

    void segundaCopia_terminaYLaPrimeraSeMuestra_data()
    {
        QTest::addColumn<QStringList>("argumentos");
        QTest::newRow("no arguments") << QStringList();
        QTest::newRow("--oculta") << QStringList({QStringLiteral("--oculta")});
    }
    void segundaCopia_terminaYLaPrimeraSeMuestra()
    {
        QFETCH(QStringList, argumentos);
        Programa primera(programaCompilado);
        PASO(arrancarOculto(primera));
        QVERIFY(!m_x->ventanaPrincipal(primera.pid()));

        m_x->vigilarMapas();
        Programa segunda(programaCompilado);
        PASO(segunda.iniciar(argumentos));
        const qint64 pidSegunda = segunda.pid();
        // Windows are read as their maps are seen, while their owner still lives.
        QTRY_VERIFY_WITH_TIMEOUT((m_x->mapeadas(), !segunda.corriendo()), espera);
        QCOMPARE(segunda.proceso().exitStatus(), QProcess::NormalExit);
        QCOMPARE(segunda.proceso().exitCode(), 0);

        std::optional<VentanaX> ventana;
        QTRY_VERIFY_WITH_TIMEOUT((ventana = m_x->ventanaPrincipal(primera.pid())), espera);
        // Shown, and given the focus.
        QTRY_VERIFY_WITH_TIMEOUT(m_x->tieneFoco(ventana->id), espera);
        // Nothing but the first copy mapped a window meanwhile: the later copy never
        // showed one, not even for a moment (a window gone before it could be read
        // counts against it too), and it never reached the tray.
        for (const VentanaX &v : m_x->mapeadas()) {
            QVERIFY2(v.pid != pidSegunda, describir(v));
            QVERIFY2(v.pid == primera.pid(), describir(v));
        }
        QVERIFY(segunda.log().isEmpty());
        QVERIFY(primera.corriendo());
    }

    void datosAlPuerto_muestranLaVentana_data()
    {
        QTest::addColumn<QByteArray>("datos");
        QTest::newRow("mostrar") << QByteArray("mostrar");
        QTest::newRow("other text") << QByteArray("hola\r\n");
        QTest::newRow("one byte") << QByteArray("\0", 1);
        QTest::newRow("binary garbage") << basura(3000);
        QTest::newRow("4 MiB") << basura(4 * 1024 * 1024);
    }
    void datosAlPuerto_muestranLaVentana()
    {
        QFETCH(QByteArray, datos);
        Programa programa(programaCompilado);
        PASO(arrancarOculto(programa));
        QVERIFY(enviar(datos));
        QTRY_VERIFY_WITH_TIMEOUT(m_x->ventanaPrincipal(programa.pid()), espera);
        // Still listening after whatever it was given.
        QVERIFY(programa.corriendo());
        QVERIFY(enviar("mostrar"));
        QVERIFY(programa.corriendo());
    }

    void conexionSinDatos_noMuestraYSeCierra()
    {
        Programa programa(programaCompilado);
        PASO(arrancarOculto(programa));

        // A peer that never sends. The program takes it and closes its sending
        // direction at once (a QTcpSocket then ends by itself); it never writes.
        QTcpSocket muda;
        muda.connectToHost(QHostAddress(QHostAddress::LocalHost), puertoGuardia);
        QVERIFY(muda.waitForConnected(espera));
        QTRY_VERIFY_WITH_TIMEOUT(muda.state() == QAbstractSocket::UnconnectedState, espera);
        QVERIFY(muda.readAll().isEmpty());
        // A second one as a marker: once the program has taken it, it has long dealt
        // with the first.
        QTcpSocket marca;
        marca.connectToHost(QHostAddress(QHostAddress::LocalHost), puertoGuardia);
        QVERIFY(marca.waitForConnected(espera));
        QTRY_VERIFY_WITH_TIMEOUT(marca.state() == QAbstractSocket::UnconnectedState, espera);

        QVERIFY(!m_x->ventanaPrincipal(programa.pid()));
        QVERIFY(enviar("mostrar"));
        QTRY_VERIFY_WITH_TIMEOUT(m_x->ventanaPrincipal(programa.pid()), espera);
    }

    void puertoOcupado_enviaMostrarYTermina()
    {
        QTcpServer ocupante;
        QVERIFY2(ocupante.listen(QHostAddress(QHostAddress::LocalHost), puertoGuardia),
            qPrintable(ocupante.errorString()));
        QByteArray recibido;
        bool cerrado = false;
        connect(&ocupante, &QTcpServer::newConnection, this, [&] {
            QTcpSocket *conexion = ocupante.nextPendingConnection();
            connect(conexion, &QTcpSocket::readyRead, this,
                [&recibido, conexion] { recibido += conexion->readAll(); });
            connect(conexion, &QTcpSocket::disconnected, this, [&cerrado] { cerrado = true; });
        });

        m_x->vigilarMapas();
        Programa programa(programaCompilado);
        PASO(programa.iniciar());
        const qint64 pid = programa.pid();
        QTRY_VERIFY_WITH_TIMEOUT((m_x->mapeadas(), !programa.corriendo()), espera);
        QCOMPARE(programa.proceso().exitStatus(), QProcess::NormalExit);
        QCOMPARE(programa.proceso().exitCode(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(cerrado, espera);
        QCOMPARE(recibido, QByteArray("mostrar"));
        for (const VentanaX &v : m_x->mapeadas())
            QVERIFY2(v.pid != pid && v.pid != -1, describir(v));
        QVERIFY(programa.log().isEmpty());
    }

    void puertoTomadoSinRespuesta_terminaIgual()
    {
        // A holder of the port that never accepts: its queue is full, so connecting
        // to it does not succeed. The program gives up on the message and ends.
        const int oyente = ::socket(AF_INET, SOCK_STREAM, 0);
        QVERIFY(oyente >= 0);
        auto cerrarOyente = qScopeGuard([oyente] { ::close(oyente); });
        const int si = 1;
        ::setsockopt(oyente, SOL_SOCKET, SO_REUSEADDR, &si, sizeof(si));
        sockaddr_in direccion{};
        direccion.sin_family = AF_INET;
        direccion.sin_port = htons(puertoGuardia);
        direccion.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        auto *dir = reinterpret_cast<sockaddr *>(&direccion);
        QVERIFY(::bind(oyente, dir, sizeof(direccion)) == 0);
        QVERIFY(::listen(oyente, 0) == 0);
        std::vector<int> relleno;
        auto cerrarRelleno = qScopeGuard([&relleno] {
            for (int fd : relleno)
                ::close(fd);
        });
        for (int i = 0; i < 3; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            ::connect(fd, dir, sizeof(direccion));
            relleno.push_back(fd);
        }

        Programa programa(programaCompilado);
        PASO(programa.iniciar({QStringLiteral("--oculta")}));
        QTRY_VERIFY_WITH_TIMEOUT(!programa.corriendo(), espera);
        QCOMPARE(programa.proceso().exitStatus(), QProcess::NormalExit);
        QCOMPARE(programa.proceso().exitCode(), 0);
        QVERIFY(programa.log().isEmpty());
    }

    void cerrarLaVentana_laOcultaYElProgramaSigue()
    {
        Programa programa(programaCompilado);
        PASO(programa.iniciar());
        std::optional<VentanaX> ventana;
        QTRY_VERIFY_WITH_TIMEOUT((ventana = m_x->ventanaPrincipal(programa.pid())), espera);
        QTRY_VERIFY_WITH_TIMEOUT(programa.arrancado(), espera);

        m_x->pedirCierre(ventana->id);
        QTRY_VERIFY_WITH_TIMEOUT(!m_x->ventanaPrincipal(programa.pid()), espera);
        QVERIFY(programa.corriendo());
        QVERIFY(m_x->iconoBandeja(programa.pid()));

        // Reachable again through the tray and the guard.
        QVERIFY(enviar("mostrar"));
        QTRY_VERIFY_WITH_TIMEOUT(m_x->ventanaPrincipal(programa.pid()), espera);
    }

    void salir_conEmpleado_informaLaSalidaAntesDeTerminar()
    {
        LocalServer servidor;
        QVERIFY(servidor.listen());
        rutasEmpleado(servidor);
        Programa programa(programaCompilado);
        bool corriaAlRecibirla = false;
        bool iconoAlRecibirla = false;
        servidor.route("POST", "/api/v1/empleado/leave", [&](const Request &) {
            corriaAlRecibirla = programa.corriendo();
            iconoAlRecibirla = m_x->iconoBandeja(programa.pid()).has_value();
            Reply respuesta = Reply::json(200, "{}");
            respuesta.delay = 500ms; // the program waits for the answer
            return respuesta;
        });
        programa.preferencias(servidor.url(), QStringLiteral("token-de-prueba"));
        PASO(arrancarOculto(programa));
        // Signed in once the employee's data has been asked for.
        QTRY_VERIFY_WITH_TIMEOUT(!servidor.requests("GET", "/api/v1/empleado").isEmpty(), espera);

        PASO(salirDesdeLaBandeja(programa));
        QTRY_VERIFY_WITH_TIMEOUT(!programa.corriendo(), espera);
        QCOMPARE(programa.proceso().exitStatus(), QProcess::NormalExit);
        QCOMPARE(programa.proceso().exitCode(), 0);
        const auto salidas = servidor.requests("POST", "/api/v1/empleado/leave");
        QCOMPARE(salidas.size(), 1);
        QCOMPARE(salidas.first().header("Authorization"), QByteArray("Bearer token-de-prueba"));
        QVERIFY(corriaAlRecibirla);
        QVERIFY(iconoAlRecibirla);
    }

    void salir_enElLogin_terminaEnSeguida()
    {
        LocalServer servidor;
        QVERIFY(servidor.listen());
        Programa programa(programaCompilado);
        programa.preferencias(servidor.url());
        PASO(arrancarOculto(programa));

        PASO(salirDesdeLaBandeja(programa));
        QTRY_VERIFY_WITH_TIMEOUT(!programa.corriendo(), espera);
        QCOMPARE(programa.proceso().exitStatus(), QProcess::NormalExit);
        QCOMPARE(programa.proceso().exitCode(), 0);
        QVERIFY(servidor.requests("POST", "/api/v1/empleado/leave").isEmpty());
    }

    void sinBandeja_arrancaIgual()
    {
        // A display of its own, without a tray.
        XvfbPropio xvfb;
        if (xvfb.display().isEmpty())
            QSKIP("Xvfb is not available");
        const QByteArray display = xvfb.display();
        // Declared after the display's server: Xlib ends the process when a display
        // it holds goes away, so it lets go first.
        PantallaX otra(display);
        QVERIFY(otra.abierta());

        Programa programa(programaCompilado);
        programa.setDisplay(QString::fromLatin1(display));
        PASO(programa.iniciar());
        QTRY_VERIFY_WITH_TIMEOUT(programa.arrancado(), espera);
        QCOMPARE(programa.lineasBandeja(), QStringList({QStringLiteral("tray: create -> false")}));
        QTRY_VERIFY_WITH_TIMEOUT(otra.ventanaPrincipal(programa.pid()), espera);
        QVERIFY(programa.corriendo());

        // Without a tray, closing minimises: hidden, the window could only come back
        // through a second start. It stays where the task list shows it, and the
        // guard still works.
        const auto ventana = otra.ventanaPrincipal(programa.pid());
        QVERIFY(ventana);
        QVERIFY(!otra.pidioMinimizar(ventana->id));
        otra.pedirCierre(ventana->id);
        QTRY_VERIFY_WITH_TIMEOUT(otra.pidioMinimizar(ventana->id), espera);
        QVERIFY(otra.ventanaPrincipal(programa.pid()));
        QVERIFY(programa.corriendo());
        QVERIFY(enviar("mostrar"));
        QTRY_VERIFY_WITH_TIMEOUT(!otra.pidioMinimizar(ventana->id), espera);
        QVERIFY(otra.ventanaPrincipal(programa.pid()));
        QVERIFY(otra.tieneFoco(ventana->id));
    }
};

QTEST_GUILESS_MAIN(TestEscritorio)
#include "tst_escritorio.moc"
