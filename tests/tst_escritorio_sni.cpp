// The tray as most current desktops show it: a StatusNotifierItem on the session
// bus, with its menu over com.canonical.dbusmenu. The real program runs on a
// session bus of the test's own, where the test plays the desktop's watcher and
// tray host; windows are read from the real X display. Without a watcher the
// program falls back to the display's XEmbed tray, and without either it still
// starts.
#include "e2e/bandeja_sni.h"
#include "e2e/pantalla_x.h"
#include "e2e/programa.h"
#include "local_server.h"
#include "par_tcp.h"
#include "registro_prueba.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <memory>

using namespace corvana;
using namespace corvana::test;
using namespace std::chrono_literals;

namespace {

const QString programaCompilado = QStringLiteral(CORVANA_PROGRAMA);
constexpr quint16 puertoGuardia = 47632;
// ms: well past the program's own bounded waits at start (2 s for the watcher's answer,
// plus a sanitizer build's start), well short of the 25 s a blocking D-Bus call takes.
constexpr int limiteSinBloqueo = 15000;

const QStringList lineasDeBandeja
    = {QStringLiteral("tray: create -> true"), QStringLiteral("tray: assets/icono.png -> true"),
        QStringLiteral("tray: setVisible=true isVisible=true")};
const QStringList lineasSinBandeja = {QStringLiteral("tray: create -> false")};

// The menu as a list of texts, "---" for a separator.
QStringList textos(const QList<EntradaSni> &entradas)
{
    QStringList salida;
    for (const EntradaSni &entrada : entradas)
        salida.append(entrada.separador() ? QStringLiteral("---") : entrada.etiqueta());
    return salida;
}

std::optional<int> idDe(const QList<EntradaSni> &entradas, const QString &etiqueta)
{
    for (const EntradaSni &entrada : entradas) {
        if (!entrada.separador() && entrada.etiqueta() == etiqueta)
            return entrada.id;
    }
    return std::nullopt;
}

} // namespace

class TestEscritorioSni : public QObject
{
    Q_OBJECT

private:
    // The program on the private bus; its item once registered with the watcher.
    void arrancar(Programa &programa, const QStringList &args = {QStringLiteral("--oculta")})
    {
        programa.setEntorno(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_bus->direccion());
        PASO(programa.iniciar(args));
        QTRY_VERIFY_WITH_TIMEOUT(programa.arrancado(), espera);
    }
    void ponerEscritorio()
    {
        m_escritorio = std::make_unique<PanelSni>(m_bus->direccion());
        QVERIFY(m_escritorio->vigilante.activo());
        QVERIFY(m_escritorio->anfitrion.registrar());
        QVERIFY(m_escritorio->vigilante.hayAnfitrion());
    }
    // The program started hidden on a display of its own that has no tray at all, as
    // at a log-in whose panel has not come up. `pantalla` is opened on `xvfb` after
    // its server: Xlib ends the process when a display it holds goes away, so it
    // lets go first.
    void arrancarSinBandeja(XvfbPropio &xvfb, PantallaX &pantalla, Programa &programa)
    {
        QVERIFY(pantalla.abierta());
        programa.setDisplay(QString::fromLatin1(xvfb.display()));
        PASO(arrancar(programa));
        QCOMPARE(programa.lineasBandeja(), lineasSinBandeja);
    }
    // The program's item as the panel shows it: its title, its five menu entries, and
    // activating it brings the window up on `pantalla`.
    void elementoCompleto(Programa &programa, PantallaX &pantalla)
    {
        QCOMPARE(
            m_escritorio->anfitrion.tituloConsejo(elemento()), QStringLiteral("Corvana Ruviroda"));
        const auto menu = m_escritorio->anfitrion.menu(elemento());
        QVERIFY(menu);
        QCOMPARE(menu->size(), 5);
        QVERIFY(m_escritorio->anfitrion.activar(elemento()));
        QTRY_VERIFY_WITH_TIMEOUT(pantalla.ventanaPrincipal(programa.pid()), espera);
    }
    // The one item of the program, read from the watcher.
    QString elemento()
    {
        const QStringList elementos = m_escritorio->vigilante.elementos();
        return elementos.size() == 1 ? elementos.first() : QString();
    }

    std::unique_ptr<PantallaX> m_x;
    std::unique_ptr<BusPrivado> m_bus;
    std::unique_ptr<PanelSni> m_escritorio;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(QFile::exists(programaCompilado), qPrintable(programaCompilado));
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("no X display: run through tools/pruebas.sh");
        QTRY_VERIFY_WITH_TIMEOUT((m_x = std::make_unique<PantallaX>())->abierta(), espera);
        QTRY_VERIFY2_WITH_TIMEOUT(m_x->hayBandeja(), "no system tray on the display", espera);
    }
    void init()
    {
        m_bus = std::make_unique<BusPrivado>();
        QVERIFY2(!m_bus->direccion().isEmpty(), "dbus-daemon did not start");
    }
    void cleanup()
    {
        m_escritorio.reset();
        m_bus.reset();
    }

    void elemento_tituloIconoYMenu()
    {
        PASO(ponerEscritorio());
        Programa programa(programaCompilado);
        PASO(arrancar(programa));
        QTRY_VERIFY_WITH_TIMEOUT(!elemento().isEmpty(), espera);
        const QString rutaElemento = elemento();
        QCOMPARE(programa.lineasBandeja(), lineasDeBandeja);
        // Shown by the desktop's host, not docked into the display's XEmbed tray.
        QVERIFY(!m_x->iconoBandeja(programa.pid()));
        QVERIFY(!m_x->ventanaPrincipal(programa.pid()));

        AnfitrionSni &anfitrion = m_escritorio->anfitrion;
        QCOMPARE(anfitrion.propiedad(rutaElemento, QStringLiteral("Status")).toString(),
            QStringLiteral("Active"));
        // A click activates the item (the window) and the menu opens on request: the
        // item is not a menu only.
        const QVariant soloMenu = anfitrion.propiedad(rutaElemento, QStringLiteral("ItemIsMenu"));
        QVERIFY(soloMenu.isValid());
        QVERIFY(!soloMenu.toBool());
        QCOMPARE(anfitrion.propiedad(rutaElemento, QStringLiteral("Title")).toString(),
            QStringLiteral("Corvana Ruviroda"));
        QCOMPARE(anfitrion.tituloConsejo(rutaElemento), QStringLiteral("Corvana Ruviroda"));
        // The icon travels as images (the asset has no theme name).
        const QList<QImage> imagenes = anfitrion.imagenes(rutaElemento);
        QVERIFY(!imagenes.isEmpty());
        QVERIFY(!imagenes.first().isNull());
        QCOMPARE(imagenes.first().width(), imagenes.first().height());
        // Not a blank square: the icon's pixels arrived.
        const QImage grande = imagenes.first();
        QVERIFY(grande.pixel(grande.width() / 2, grande.height() / 2) != grande.pixel(0, 0)
            || grande.pixel(grande.width() / 2, 0) != grande.pixel(0, 0));

        const auto menu = anfitrion.menu(rutaElemento);
        QVERIFY(menu);
        QCOMPARE(textos(*menu),
            QStringList({QStringLiteral("Abrir Corvana Ruviroda"), QStringLiteral("---"),
                QStringLiteral("Buscar actualizaciones"), QStringLiteral("---"),
                QStringLiteral("Salir")}));
        for (const EntradaSni &entrada : *menu) {
            QVERIFY(entrada.habilitada());
            QVERIFY(entrada.visible());
            QVERIFY(entrada.hijos.isEmpty());
            // Normal entries: neither check nor radio.
            QVERIFY(!entrada.propiedades.contains(QStringLiteral("toggle-type")));
        }
        // "Buscar actualizaciones" has no visible reaction, and the program goes on.
        QVERIFY(
            anfitrion.clic(rutaElemento, *idDe(*menu, QStringLiteral("Buscar actualizaciones"))));
        QCOMPARE(textos(*anfitrion.menu(rutaElemento)), textos(*menu));
        QVERIFY(programa.corriendo());
    }

    void mostrar_data()
    {
        QTest::addColumn<QString>("como");
        QTest::newRow("activating the item") << QString();
        QTest::newRow("menu entry") << QStringLiteral("Abrir Corvana Ruviroda");
    }
    void mostrar()
    {
        QFETCH(QString, como);
        PASO(ponerEscritorio());
        Programa programa(programaCompilado);
        PASO(arrancar(programa));
        QTRY_VERIFY_WITH_TIMEOUT(!elemento().isEmpty(), espera);
        QVERIFY(!m_x->ventanaPrincipal(programa.pid()));

        AnfitrionSni &anfitrion = m_escritorio->anfitrion;
        if (como.isEmpty()) {
            QVERIFY(anfitrion.activar(elemento()));
        } else {
            const auto menu = anfitrion.menu(elemento());
            QVERIFY(menu);
            const auto id = idDe(*menu, como);
            QVERIFY(id);
            QVERIFY(anfitrion.clic(elemento(), *id));
        }
        std::optional<VentanaX> ventana;
        QTRY_VERIFY_WITH_TIMEOUT((ventana = m_x->ventanaPrincipal(programa.pid())), espera);
        QCOMPARE(ventana->nombre, QStringLiteral("Corvana Ruviroda"));
        QVERIFY(programa.corriendo());
    }

    // A covered window comes to the front with the keyboard focus, for a second start
    // as for the tray's Activate (on X11 no token is needed).
    void ventanaCubierta_vuelveAlFrente_data()
    {
        QTest::addColumn<bool>("desdeLaBandeja");
        QTest::newRow("second start") << false;
        QTest::newRow("tray") << true;
    }
    void ventanaCubierta_vuelveAlFrente()
    {
        QFETCH(bool, desdeLaBandeja);
        PASO(ponerEscritorio());
        Programa programa(programaCompilado);
        PASO(arrancar(programa, {}));
        std::optional<VentanaX> ventana;
        QTRY_VERIFY_WITH_TIMEOUT((ventana = m_x->ventanaPrincipal(programa.pid())), espera);
        QTRY_VERIFY_WITH_TIMEOUT(!elemento().isEmpty(), espera);
        const unsigned long otra = m_x->cubrir(*ventana);
        QVERIFY(otra);
        auto quitar = qScopeGuard([&] { m_x->quitarCubierta(otra); });
        QTRY_VERIFY(m_x->tieneFoco(otra));
        QVERIFY(m_x->encimaDe(otra, ventana->id));

        if (desdeLaBandeja) {
            QVERIFY(m_escritorio->anfitrion.activar(elemento()));
        } else {
            Programa segunda(programaCompilado);
            segunda.setEntorno(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_bus->direccion());
            PASO(segunda.iniciar());
            QTRY_VERIFY_WITH_TIMEOUT(!segunda.corriendo(), espera);
            QCOMPARE(segunda.proceso().exitCode(), 0);
        }
        QTRY_VERIFY_WITH_TIMEOUT(m_x->encimaDe(ventana->id, otra), espera);
        QTRY_VERIFY_WITH_TIMEOUT(m_x->tieneFoco(ventana->id), espera);
    }

    void salir_informaLaSalidaYTerminaConCero()
    {
        LocalServer servidor;
        QVERIFY(servidor.listen());
        rutasEmpleado(servidor);
        Programa programa(programaCompilado);
        bool elementoAlRecibirla = false;
        servidor.route("POST", "/api/v1/empleado/leave", [&](const Request &) {
            elementoAlRecibirla = !elemento().isEmpty();
            Reply respuesta = Reply::json(200, "{}");
            respuesta.delay = 300ms; // the program waits for the answer
            return respuesta;
        });
        // There is no credential store on this bus: the stored token of an earlier
        // version still signs in, for this run.
        programa.preferencias(servidor.url(), QStringLiteral("token-de-prueba"));
        PASO(ponerEscritorio());
        PASO(arrancar(programa));
        QTRY_VERIFY_WITH_TIMEOUT(!elemento().isEmpty(), espera);
        QTRY_VERIFY_WITH_TIMEOUT(!servidor.requests("GET", "/api/v1/empleado").isEmpty(), espera);

        const QString rutaElemento = elemento();
        QSignalSpy baja(&m_escritorio->vigilante, &VigilanteSni::StatusNotifierItemUnregistered);
        const auto menu = m_escritorio->anfitrion.menu(rutaElemento);
        QVERIFY(menu);
        const auto salir = idDe(*menu, QStringLiteral("Salir"));
        QVERIFY(salir);
        QVERIFY(m_escritorio->anfitrion.clic(rutaElemento, *salir));
        QTRY_VERIFY_WITH_TIMEOUT(!programa.corriendo(), espera);
        QCOMPARE(programa.proceso().exitStatus(), QProcess::NormalExit);
        QCOMPARE(programa.proceso().exitCode(), 0);
        const auto salidas = servidor.requests("POST", "/api/v1/empleado/leave");
        QCOMPARE(salidas.size(), 1);
        QCOMPARE(salidas.first().header("Authorization"), QByteArray("Bearer token-de-prueba"));
        // Reported while the icon was still there; the item is gone with the program.
        QVERIFY(elementoAlRecibirla);
        QTRY_VERIFY_WITH_TIMEOUT(m_escritorio->vigilante.elementos().isEmpty(), espera);
        QCOMPARE(baja.size(), 1);
        QCOMPARE(programa.lineasBandeja(), lineasDeBandeja);
    }

    // A signed-in employee changes state from the panel's menu: "Cambiar estado"
    // right after "Abrir Corvana Ruviroda", the types in the server's order, the
    // current one checked, the tooltip naming it. Entries read before a change still
    // act after it.
    void empleado_cambiaDeEstadoDesdeElMenu()
    {
        LocalServer servidor;
        QVERIFY(servidor.listen());
        rutasEmpleado(servidor);
        servidor.route("GET", "/api/v1/estados",
            Reply::json(200,
                "[{\"id\":1,\"name\":\"Trabajando\",\"color\":\"#00AA00\"},"
                "{\"id\":2,\"name\":\"Almuerzo\",\"color\":\"#FFAA00\"}]"));
        servidor.route("GET", "/api/v1/empleado",
            Reply::json(200,
                "{\"state\":{\"state_type_id\":1,\"name\":\"Trabajando\",\"started_at\":1700000000}"
                "}"));
        servidor.route("POST", "/api/v1/empleado/estado",
            Reply::json(200,
                "{\"state\":{\"state_type_id\":2,\"name\":\"Almuerzo\",\"started_at\":1700000600}"
                "}"));
        Programa programa(programaCompilado);
        programa.preferencias(servidor.url(), QStringLiteral("token-de-prueba"));
        PASO(ponerEscritorio());
        PASO(arrancar(programa));
        QTRY_VERIFY_WITH_TIMEOUT(!elemento().isEmpty(), espera);
        AnfitrionSni &anfitrion = m_escritorio->anfitrion;
        const QString rutaElemento = elemento();
        const QStringList esperado
            = {QStringLiteral("Abrir Corvana Ruviroda"), QStringLiteral("Cambiar estado"),
                QStringLiteral("---"), QStringLiteral("Buscar actualizaciones"),
                QStringLiteral("---"), QStringLiteral("Salir")};
        std::optional<QList<EntradaSni>> menu;
        QTRY_VERIFY_WITH_TIMEOUT(
            (menu = anfitrion.menu(rutaElemento)) && textos(*menu) == esperado, espera);
        const QList<EntradaSni> tipos = menu->at(1).hijos;
        QCOMPARE(textos(tipos), (QStringList{"Trabajando", "Almuerzo"}));
        QCOMPARE(tipos.at(0).propiedades.value(QStringLiteral("toggle-state")).toInt(), 1);
        QCOMPARE(tipos.at(1).propiedades.value(QStringLiteral("toggle-state")).toInt(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(
            anfitrion.tituloConsejo(rutaElemento)
                .value_or(QString())
                .startsWith(QStringLiteral("Corvana Ruviroda\nTrabajando desde las ")),
            espera);

        QVERIFY(anfitrion.clic(rutaElemento, tipos.at(1).id));
        QTRY_COMPARE_WITH_TIMEOUT(
            servidor.requests("POST", "/api/v1/empleado/estado").size(), 1, espera);
        QCOMPARE(servidor.requests("POST", "/api/v1/empleado/estado").first().body,
            QByteArray("{\"state_type_id\":2}"));
        QTRY_VERIFY_WITH_TIMEOUT(anfitrion.tituloConsejo(rutaElemento)
                                     .value_or(QString())
                                     .contains(QStringLiteral("Almuerzo desde las ")),
            espera);
        QTRY_VERIFY_WITH_TIMEOUT(anfitrion.menu(rutaElemento)
                                     ->at(1)
                                     .hijos.at(1)
                                     .propiedades.value(QStringLiteral("toggle-state"))
                                     .toInt()
                == 1,
            espera);

        // The entry read before the change is still the same entry.
        QVERIFY(anfitrion.clic(rutaElemento, tipos.at(0).id));
        QTRY_COMPARE_WITH_TIMEOUT(
            servidor.requests("POST", "/api/v1/empleado/estado").size(), 2, espera);
        QCOMPARE(servidor.requests("POST", "/api/v1/empleado/estado").last().body,
            QByteArray("{\"state_type_id\":1}"));
        QVERIFY(programa.corriendo());
    }

    void vigilanteSeVaYVuelve_elElementoSeRegistraDeNuevo()
    {
        PASO(ponerEscritorio());
        Programa programa(programaCompilado);
        PASO(arrancar(programa));
        QTRY_VERIFY_WITH_TIMEOUT(!elemento().isEmpty(), espera);
        const QString antes = elemento();

        // The desktop's panel restarts: watcher and host leave the bus, then return.
        m_escritorio.reset();
        PASO(ponerEscritorio());
        QTRY_VERIFY_WITH_TIMEOUT(!elemento().isEmpty(), espera);
        QCOMPARE(elemento(), antes);
        QVERIFY(programa.corriendo());
        // The same icon, menu and actions as before.
        PASO(elementoCompleto(programa, *m_x));
        // Still the one set-up of the start.
        QCOMPARE(programa.lineasBandeja(), lineasDeBandeja);
    }

    void sinAnfitrionSni_usaLaBandejaXEmbed_data()
    {
        QTest::addColumn<bool>("vigilante");
        QTest::newRow("no watcher") << false;
        // A watcher nobody shows items for: a desktop without a tray host.
        QTest::newRow("watcher without host") << true;
    }
    void sinAnfitrionSni_usaLaBandejaXEmbed()
    {
        QFETCH(bool, vigilante);
        std::unique_ptr<VigilanteSni> solo;
        if (vigilante) {
            solo = std::make_unique<VigilanteSni>(m_bus->direccion());
            QVERIFY(solo->activo());
        }
        Programa programa(programaCompilado);
        PASO(arrancar(programa));
        QCOMPARE(programa.lineasBandeja(), lineasDeBandeja);
        QTRY_VERIFY_WITH_TIMEOUT(m_x->iconoBandeja(programa.pid()), espera);
        if (solo)
            QCOMPARE(solo->registros(), 0);
    }

    // A watcher that holds its name and never answers (a desktop service that hangs):
    // the program starts and keeps its event loop, on a display with an XEmbed tray
    // and on one with no tray at all. Its own question to the watcher is bounded at
    // 2 s; a blocking call would wait D-Bus's 25 s.
    void vigilanteMudo_noDetieneElPrograma_data()
    {
        QTest::addColumn<bool>("xembed");
        QTest::newRow("XEmbed tray on the display") << true;
        QTest::newRow("no tray on the display") << false;
    }
    void vigilanteMudo_noDetieneElPrograma()
    {
        QFETCH(bool, xembed);
        auto mudo = std::make_unique<VigilanteMudo>(m_bus->direccion());
        QVERIFY(mudo->activo());
        std::unique_ptr<XvfbPropio> xvfb;
        std::unique_ptr<PantallaX> propia;
        PantallaX *pantalla = m_x.get();
        Programa programa(programaCompilado);
        if (!xembed) {
            xvfb = std::make_unique<XvfbPropio>();
            if (xvfb->display().isEmpty())
                QSKIP("Xvfb is not available");
            propia = std::make_unique<PantallaX>(xvfb->display());
            pantalla = propia.get();
            QVERIFY(pantalla->abierta());
            programa.setDisplay(QString::fromLatin1(xvfb->display()));
        }
        programa.setEntorno(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_bus->direccion());
        QElapsedTimer reloj;
        reloj.start();
        PASO(programa.iniciar({QStringLiteral("--oculta")}));
        QTRY_VERIFY_WITH_TIMEOUT(programa.arrancado(), limiteSinBloqueo);
        QTRY_VERIFY(mudo->preguntas() > 0);
        QCOMPARE(programa.lineasBandeja(), lineasSinBandeja);
        // The loop answers: another start's message brings the window up.
        QVERIFY(enviarA(puertoGuardia, "mostrar"));
        QTRY_VERIFY_WITH_TIMEOUT(pantalla->ventanaPrincipal(programa.pid()),
            int(std::max<qint64>(limiteSinBloqueo - reloj.elapsed(), 1000)));
        QVERIFY(programa.corriendo());
        if (!xembed)
            return;
        // Once the hung watcher is gone, the display's tray takes the icon.
        mudo.reset();
        QTRY_VERIFY_WITH_TIMEOUT(pantalla->iconoBandeja(programa.pid()), espera);
        QCOMPARE(programa.lineasBandeja(), lineasSinBandeja + lineasDeBandeja);
    }

    void bandejaQueLlegaDespues_elElementoSeRegistraEntonces()
    {
        // At log-in the desktop's panel may come up after the program: at its start
        // there is no StatusNotifier watcher on the bus and no XEmbed tray on the display.
        XvfbPropio xvfb;
        if (xvfb.display().isEmpty())
            QSKIP("Xvfb is not available");
        PantallaX otra(xvfb.display());
        Programa programa(programaCompilado);
        PASO(arrancarSinBandeja(xvfb, otra, programa));

        // The panel comes up: the item registers with it, set up as at a normal start.
        PASO(ponerEscritorio());
        QTRY_VERIFY_WITH_TIMEOUT(!elemento().isEmpty(), espera);
        QTRY_COMPARE_WITH_TIMEOUT(
            programa.lineasBandeja(), lineasSinBandeja + lineasDeBandeja, espera);
        PASO(elementoCompleto(programa, otra));
    }

    void ningunaBandeja_arrancaYOtraCopiaMuestraLaVentana()
    {
        XvfbPropio xvfb;
        if (xvfb.display().isEmpty())
            QSKIP("Xvfb is not available");
        PantallaX otra(xvfb.display());
        Programa programa(programaCompilado);
        PASO(arrancarSinBandeja(xvfb, otra, programa));
        QVERIFY(!otra.ventanaPrincipal(programa.pid()));

        // Starting the program again is the way back to its window.
        Programa segunda(programaCompilado);
        segunda.setDisplay(QString::fromLatin1(xvfb.display()));
        segunda.setEntorno(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_bus->direccion());
        PASO(segunda.iniciar());
        QTRY_VERIFY_WITH_TIMEOUT(!segunda.corriendo(), espera);
        QCOMPARE(segunda.proceso().exitStatus(), QProcess::NormalExit);
        QCOMPARE(segunda.proceso().exitCode(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(otra.ventanaPrincipal(programa.pid()), espera);
        QVERIFY(programa.corriendo());
    }
};

QTEST_GUILESS_MAIN(TestEscritorioSni)
#include "tst_escritorio_sni.moc"
