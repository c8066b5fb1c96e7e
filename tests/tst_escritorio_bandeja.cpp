// The tray icon and menu in-process, on the test display's real system tray: the
// menu's entries, its rebuilding on update-state changes, and a quit that a
// hanging quit hook cannot hold longer than one request's time-out.
#include "actualizador.h"
#include "app_state_prueba.h"
#include "escritorio.h"
#include "menu_estados.h"
#include "red_espera.h"
#include "tarea.h"

#include <QAction>
#include <QCoroSignal>
#include <QMenu>
#include <QTest>

using namespace corvana;
using namespace std::chrono_literals;

// The server's answer to the leave report, whenever the test sends it.
class RespuestaTardia : public QObject
{
    Q_OBJECT
Q_SIGNALS:
    void llego();
};

class TestEscritorioBandeja : public QObject
{
    Q_OBJECT

    QTemporaryDir m_prefs;

    static QStringList textos(const QMenu &menu)
    {
        QStringList r;
        for (const QAction *a : menu.actions())
            r << (a->isSeparator() ? QStringLiteral("---") : a->text());
        return r;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_prefs.isValid());
        test::preferenciasPrivadas(m_prefs);
        // The test command starts the tray just before the tests: give it time.
        if (!QTest::qWaitFor(&QSystemTrayIcon::isSystemTrayAvailable, 30000))
            QSKIP("no system tray on this display: run through tools/pruebas.sh");
        test::completar(Escritorio::bandeja());
        QVERIFY(Escritorio::icono);
        QVERIFY(Escritorio::icono->isVisible());
        QCOMPARE(Escritorio::icono->toolTip(), QStringLiteral("Corvana Ruviroda"));
        QVERIFY(!Escritorio::icono->icon().isNull());
    }

    void menu_cincoEntradasEnOrden()
    {
        QMenu *menu = Escritorio::menuActual();
        QVERIFY(menu);
        QCOMPARE(Escritorio::icono->contextMenu(), menu);
        const QList<QAction *> entradas = menu->actions();
        QStringList textos;
        for (QAction *entrada : entradas) {
            textos.append(entrada->isSeparator() ? QStringLiteral("---") : entrada->text());
            QVERIFY(!entrada->isCheckable());
            QVERIFY(entrada->isEnabled());
        }
        QCOMPARE(textos,
            QStringList({QStringLiteral("Abrir Corvana Ruviroda"), QStringLiteral("---"),
                QStringLiteral("Buscar actualizaciones"), QStringLiteral("---"),
                QStringLiteral("Salir")}));
        // "Buscar actualizaciones" has no visible effect and leaves the menu usable.
        entradas.at(2)->trigger();
        QCOMPARE(Escritorio::menuActual(), menu);
    }

    void estadoDeActualizacion_rehaceElMenu()
    {
        QPointer<QMenu> antes = Escritorio::menuActual();
        Actualizador::estado().setValor(Actualizacion{true, QStringLiteral("9.9.9")});
        QTRY_VERIFY(Escritorio::menuActual() != antes.data());
        QCOMPARE(Escritorio::icono->contextMenu(), Escritorio::menuActual());
        QCOMPARE(Escritorio::menuActual()->actions().size(), 5);
        // The replaced menu goes away.
        QTRY_VERIFY(!antes);
    }

    // A signed-in employee gets "Cambiar estado" right after "Abrir Corvana Ruviroda"
    // and the state in the tooltip; signed out, the menu is the usual five entries.
    // A menu open while it is rebuilt stays usable until it closes.
    void empleado_submenuYMenuRehechoAbierto()
    {
        test::LocalServer servidor;
        QVERIFY(servidor.listen());
        test::rutasSesion(servidor, test::usuarioJson(true, false));
        servidor.route("POST", "/api/v1/empleado/estado",
            test::Reply::json(
                200, R"({"state":{"state_type_id":2,"name":"Pausa","started_at":1700000500}})"));
        AppState estado(std::make_unique<LlaveroMemoria>());
        estado.cambiarServidor(servidor.url());
        MenuEstados estados(estado);
        Escritorio::setMenuEstados(&estados);
        // Waited for with the loop's turns, not a nested loop: in reverse order the
        // quit test before this one has already asked the loops to end.
        lanzar(estado.login(QStringLiteral("ana"), QStringLiteral("x")), "login");
        QTRY_VERIFY(estado.usuario() && !estado.cargando());
        QTRY_COMPARE(textos(*Escritorio::menuActual()),
            QStringList({QStringLiteral("Abrir Corvana Ruviroda"), QStringLiteral("Cambiar estado"),
                QStringLiteral("---"), QStringLiteral("Buscar actualizaciones"),
                QStringLiteral("---"), QStringLiteral("Salir")}));
        QVERIFY(Escritorio::icono->toolTip().startsWith(
            QStringLiteral("Corvana Ruviroda\nTrabajando desde las ")));

        // Open on screen, then rebuilt: the open one still acts on a click.
        QPointer<QMenu> abierto = Escritorio::menuActual();
        QMenu *sub = abierto->actions().at(1)->menu();
        QVERIFY(sub);
        sub->popup(QPoint(20, 20));
        QVERIFY(QTest::qWaitForWindowExposed(sub));
        Actualizador::estado().setValor(Actualizacion{true, QStringLiteral("9.9.8")});
        QTRY_VERIFY(Escritorio::menuActual() != abierto.data());
        QCoreApplication::processEvents();
        QVERIFY(abierto);
        QTest::mouseClick(
            sub, Qt::LeftButton, {}, sub->actionGeometry(sub->actions().at(1)).center());
        QTRY_COMPARE(servidor.requests("POST", "/api/v1/empleado/estado").size(), 1);
        QTRY_VERIFY(Escritorio::icono->toolTip().contains(QStringLiteral("Pausa desde las ")));

        lanzar(estado.logout(), "logout");
        QTRY_VERIFY(!estado.usuario());
        QTRY_COMPARE(Escritorio::menuActual()->actions().size(), 5);
        QCOMPARE(Escritorio::icono->toolTip(), QStringLiteral("Corvana Ruviroda"));
        Escritorio::setMenuEstados(nullptr);
        // The menu that was open goes once it has closed.
        QTRY_VERIFY(!abierto);
    }

    // Last: it takes the icon down for good.
    void salir_noEsperaMasQueUnaPeticion()
    {
        // The bound a session gives its hook: one request's time-out.
        Escritorio::plazos.salida = 300ms;
        // A hook that completes only when the test says so: a server that answers
        // long after the time-out.
        RespuestaTardia respuesta;
        bool ganchoIniciado = false;
        bool ganchoTerminado = false;
        Escritorio::alSalir = [&]() -> QCoro::Task<> {
            ganchoIniciado = true;
            co_await qCoro(&respuesta, &RespuestaTardia::llego);
            ganchoTerminado = true;
        };
        bool terminado = false;
        auto salir = [&]() -> QCoro::Task<> {
            co_await Escritorio::salir();
            terminado = true;
        };
        auto tarea = salir();
        QVERIFY(ganchoIniciado);
        // Everything stays in place while the hook runs.
        QVERIFY(Escritorio::icono->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(terminado, 10000);
        QVERIFY(!ganchoTerminado);
        QVERIFY(!Escritorio::icono->isVisible());

        // The late answer finds the quit gone and touches nothing of it.
        Q_EMIT respuesta.llego();
        QTRY_VERIFY_WITH_TIMEOUT(ganchoTerminado, 10000);
    }
};

QTEST_MAIN(TestEscritorioBandeja)
#include "tst_escritorio_bandeja.moc"
