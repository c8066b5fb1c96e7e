// The real program under a headless Wayland compositor (sway) of the test's own, with
// Qt's Wayland platform and no X display: the window maps with its title and fits a
// 1920x1080 screen at 150 %, a second start shows the first copy's window and ends
// with 0, a covered window comes to the front for a second start or the tray with
// the launcher's activation token, the tray works over StatusNotifier ("Salir"
// reports the leave), and without any tray the program never runs invisible.
#include "e2e/bandeja_sni.h"
#include "e2e/pantalla_wayland.h"
#include "e2e/programa.h"
#include "local_server.h"
#include "registro_prueba.h"

#include <QFile>
#include <QProcess>
#include <QTest>
#include <memory>

using namespace corvana;
using namespace corvana::test;
using namespace std::chrono_literals;

namespace {

const QString programaCompilado = QStringLiteral(CORVANA_PROGRAMA);

} // namespace

class TestEscritorioWayland : public QObject
{
    Q_OBJECT

private:
    // The program on this test's compositor and bus.
    void preparar(Programa &programa)
    {
        m_sway->preparar(programa);
        programa.setEntorno(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_bus->direccion());
    }
    void ponerBandeja()
    {
        m_panel = std::make_unique<PanelSni>(m_bus->direccion());
        QVERIFY(m_panel->vigilante.activo());
        QVERIFY(m_panel->anfitrion.registrar());
    }
    QString elemento()
    {
        const QStringList elementos = m_panel ? m_panel->vigilante.elementos() : QStringList();
        return elementos.size() == 1 ? elementos.first() : QString();
    }
    // A fresh activation token of the compositor, as a launcher gets one.
    QByteArray token()
    {
        QProcess cliente;
        cliente.setProcessEnvironment(m_sway->entorno());
        cliente.start(QStringLiteral(CORVANA_TOKEN_WAYLAND), {});
        if (!cliente.waitForFinished(espera) || cliente.exitCode() != 0)
            return {};
        return cliente.readAllStandardOutput().trimmed();
    }
    // Another window over the program's, with the focus: a terminal.
    void cubrir(QProcess &otra, qint64 pid)
    {
        otra.setProcessEnvironment(m_sway->entorno());
        morirConLaPrueba(otra);
        otra.start(QStringLiteral("foot"), {QStringLiteral("--title=otra")});
        QVERIFY2(otra.waitForStarted(espera), qPrintable(otra.errorString()));
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                const auto encima = m_sway->ventanasDe(otra.processId());
                return !encima.isEmpty() && encima.first().enfocada;
            }(),
            espera);
        const auto ventana = m_sway->ventanaPrincipal(pid);
        QVERIFY(ventana);
        QVERIFY(!ventana->enfocada);
        // Right over it.
        QVERIFY(m_sway->comando(QStringLiteral("[pid=%1] move position %2 %3")
                                    .arg(otra.processId())
                                    .arg(ventana->marco.x())
                                    .arg(ventana->marco.y())));
    }

    std::unique_ptr<SwayPropio> m_sway;
    std::unique_ptr<BusPrivado> m_bus;
    std::unique_ptr<PanelSni> m_panel;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(QFile::exists(programaCompilado), qPrintable(programaCompilado));
        // A 1920x1080 screen at 150 %: 1280x720 logical pixels.
        m_sway = std::make_unique<SwayPropio>(QSize(1920, 1080), 1.5);
        if (!m_sway->activo())
            QSKIP("sway did not start");
        QCOMPARE(m_sway->salida(), QRect(0, 0, 1280, 720));
    }
    void init()
    {
        m_bus = std::make_unique<BusPrivado>();
        QVERIFY2(!m_bus->direccion().isEmpty(), "dbus-daemon did not start");
    }
    void cleanup()
    {
        m_panel.reset();
        m_bus.reset();
    }

    void ventana_tituloYTamanoQueCaben()
    {
        Programa programa(programaCompilado);
        PASO(preparar(programa));
        PASO(programa.iniciar());
        std::optional<VentanaWayland> ventana;
        QTRY_VERIFY_WITH_TIMEOUT((ventana = m_sway->ventanaPrincipal(programa.pid())), espera);
        // 1100x720 does not fit with a title bar: as tall as fits, title bar included.
        QCOMPARE(ventana->ventana.size(), QSize(1100, 640));
        const QRect salida = m_sway->salida();
        const auto texto = [](const QRect &r) {
            return QStringLiteral("%1,%2 %3x%4")
                .arg(r.x())
                .arg(r.y())
                .arg(r.width())
                .arg(r.height());
        };
        // Where the compositor puts it is its own choice (sway centres the window's own
        // area and puts its title bar above): title bar, window and borders are all on
        // the screen.
        QVERIFY2(salida.contains(ventana->titulo | ventana->marco),
            qPrintable(texto(ventana->marco) + QLatin1Char(' ') + texto(ventana->titulo)));
    }

    void segundaCopia_muestraLaPrimeraYTermina()
    {
        PASO(ponerBandeja());
        Programa primera(programaCompilado);
        PASO(preparar(primera));
        PASO(primera.iniciar({QStringLiteral("--oculta")}));
        QTRY_VERIFY_WITH_TIMEOUT(!elemento().isEmpty(), espera);
        QVERIFY(!m_sway->ventanaPrincipal(primera.pid()));

        Programa segunda(programaCompilado);
        PASO(preparar(segunda));
        PASO(segunda.iniciar());
        QTRY_VERIFY_WITH_TIMEOUT(!segunda.corriendo(), espera);
        QCOMPARE(segunda.proceso().exitStatus(), QProcess::NormalExit);
        QCOMPARE(segunda.proceso().exitCode(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(m_sway->ventanaPrincipal(primera.pid()), espera);
        QVERIFY(m_sway->ventanasDe(segunda.pid()).isEmpty());
        QVERIFY(primera.corriendo());
    }

    void bandejaSni_activarMuestraLaVentana()
    {
        PASO(ponerBandeja());
        Programa programa(programaCompilado);
        PASO(preparar(programa));
        PASO(programa.iniciar({QStringLiteral("--oculta")}));
        QTRY_VERIFY_WITH_TIMEOUT(!elemento().isEmpty(), espera);
        QCOMPARE(programa.lineasBandeja().value(0), QStringLiteral("tray: create -> true"));
        QVERIFY(!m_sway->ventanaPrincipal(programa.pid()));
        QVERIFY(m_panel->anfitrion.activar(elemento()));
        QTRY_VERIFY_WITH_TIMEOUT(m_sway->ventanaPrincipal(programa.pid()), espera);
    }

    void salir_informaLaSalidaYTerminaConCero()
    {
        LocalServer servidor;
        QVERIFY(servidor.listen());
        rutasEmpleado(servidor);
        Programa programa(programaCompilado);
        bool corriaAlRecibirla = false;
        servidor.route("POST", "/api/v1/empleado/leave", [&](const Request &) {
            corriaAlRecibirla = programa.corriendo();
            Reply respuesta = Reply::json(200, "{}");
            respuesta.delay = 300ms; // the program waits for the answer
            return respuesta;
        });
        // No credential store on this bus: an earlier version's stored token signs in.
        programa.preferencias(servidor.url(), QStringLiteral("token-de-prueba"));
        PASO(ponerBandeja());
        PASO(preparar(programa));
        PASO(programa.iniciar({QStringLiteral("--oculta")}));
        QTRY_VERIFY_WITH_TIMEOUT(!elemento().isEmpty(), espera);
        QTRY_VERIFY_WITH_TIMEOUT(!servidor.requests("GET", "/api/v1/empleado").isEmpty(), espera);

        const auto menu = m_panel->anfitrion.menu(elemento());
        QVERIFY(menu);
        std::optional<int> salir;
        for (const EntradaSni &entrada : *menu) {
            if (!entrada.separador() && entrada.etiqueta() == QLatin1String("Salir"))
                salir = entrada.id;
        }
        QVERIFY(salir);
        QVERIFY(m_panel->anfitrion.clic(elemento(), *salir));
        QTRY_VERIFY_WITH_TIMEOUT(!programa.corriendo(), espera);
        QCOMPARE(programa.proceso().exitStatus(), QProcess::NormalExit);
        QCOMPARE(programa.proceso().exitCode(), 0);
        const auto salidas = servidor.requests("POST", "/api/v1/empleado/leave");
        QCOMPARE(salidas.size(), 1);
        QCOMPARE(salidas.first().header("Authorization"), QByteArray("Bearer token-de-prueba"));
        QVERIFY(corriaAlRecibirla);
    }

    void ventanaCubierta_vuelveAlFrenteConElToken_data()
    {
        QTest::addColumn<bool>("desdeLaBandeja");
        QTest::newRow("second start") << false;
        QTest::newRow("tray") << true;
    }
    void ventanaCubierta_vuelveAlFrenteConElToken()
    {
        QFETCH(bool, desdeLaBandeja);
        PASO(ponerBandeja());
        Programa programa(programaCompilado);
        PASO(preparar(programa));
        PASO(programa.iniciar());
        QTRY_VERIFY_WITH_TIMEOUT(m_sway->ventanaPrincipal(programa.pid()), espera);
        QTRY_VERIFY_WITH_TIMEOUT(!elemento().isEmpty(), espera);
        QProcess otra;
        PASO(cubrir(otra, programa.pid()));

        const QByteArray activacion = token();
        QVERIFY(!activacion.isEmpty());
        if (desdeLaBandeja) {
            // What a panel does on a click: its token first, then Activate.
            QVERIFY(
                m_panel->anfitrion.activarConToken(elemento(), QString::fromLatin1(activacion)));
        } else {
            Programa segunda(programaCompilado);
            PASO(preparar(segunda));
            segunda.setEntorno(
                QStringLiteral("XDG_ACTIVATION_TOKEN"), QString::fromLatin1(activacion));
            PASO(segunda.iniciar());
            QTRY_VERIFY_WITH_TIMEOUT(!segunda.corriendo(), espera);
            QCOMPARE(segunda.proceso().exitCode(), 0);
        }
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                const auto ventana = m_sway->ventanaPrincipal(programa.pid());
                return ventana && ventana->enfocada;
            }(),
            espera);
        otra.kill();
        otra.waitForFinished(espera);
    }

    void sinBandeja_ocultaMuestraLaVentanaYCerrarNoLaEsconde()
    {
        // No watcher, no host on the bus, and Wayland has no XEmbed tray.
        Programa programa(programaCompilado);
        PASO(preparar(programa));
        PASO(programa.iniciar({QStringLiteral("--oculta")}));
        QTRY_VERIFY_WITH_TIMEOUT(programa.arrancado(), espera);
        QCOMPARE(programa.lineasBandeja(), QStringList({QStringLiteral("tray: create -> false")}));
        // After the grace period for a late panel, the window comes anyway.
        std::optional<VentanaWayland> ventana;
        QTRY_VERIFY_WITH_TIMEOUT((ventana = m_sway->ventanaPrincipal(programa.pid())), espera);

        // The close button minimises (sway keeps no minimised windows: it stays).
        QVERIFY(m_sway->comando(QStringLiteral("[pid=%1] kill").arg(programa.pid())));
        QTest::qWait(500);
        QVERIFY(m_sway->ventanaPrincipal(programa.pid()));
        QVERIFY(programa.corriendo());
    }
};

QTEST_GUILESS_MAIN(TestEscritorioWayland)
#include "tst_escritorio_wayland.moc"
