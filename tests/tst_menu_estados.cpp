// The tray's "Cambiar estado" submenu and tooltip against a real session on the
// local server; the menu is the real QMenu the tray shows (offscreen).
#include "menu_estados.h"
#include "pantalla_prueba.h"

#include <QAction>
#include <QMenu>
#include <QSignalSpy>
#include <chrono>
#include <ctime>

using namespace corvana;
using corvana::test::Reply;
using namespace std::chrono_literals;

namespace {

// 2023-11-14 22:13:20 UTC
constexpr qint64 inicio = 1700000000;

// The ids run 1, 3, 2, so a position in the submenu is not an id: index 1 is Almuerzo with id 3,
// index 2 is Pausa with id 2. The tests pick entries by position and check ids in the request
// body.
const QByteArray estadosTres = R"([{"id":1,"name":"Trabajando","color":"#00AA00"},)"
                               R"({"id":3,"name":"Almuerzo","color":"#FFAA00"},)"
                               R"({"id":2,"name":"Pausa","color":"#FFAA00"}])";

// The state is null here, so the one shown after signing in has to come from the /empleado reply.
QByteArray usuario(bool empleado)
{
    return QByteArray(R"({"id":5,"name":"Ana","roles":[],"is_employee":)")
        + (empleado ? "true" : "false") + R"(,"can_view_panel":false,"state":null})";
}

// The name is pasted into the JSON without escaping, so callers pass text that is already valid
// inside a JSON string.
QByteArray enEstado(int id, const char *nombre, qint64 desde)
{
    return QByteArray(R"({"state":{"state_type_id":)") + QByteArray::number(id) + R"(,"name":")"
        + nombre + R"(","color":"#00AA00","started_at":)" + QByteArray::number(desde) + "}}";
}

QStringList textos(const QMenu &menu)
{
    QStringList r;
    for (const QAction *a : menu.actions())
        r << a->text();
    return r;
}

// One flag for each entry in menu order; comparing the whole list also catches a second entry left
// checked.
QList<bool> marcas(const QMenu &menu)
{
    QList<bool> r;
    for (const QAction *a : menu.actions())
        r << a->isChecked();
    return r;
}

} // namespace

class TestMenuEstados : public corvana::test::PruebaPantalla
{
    Q_OBJECT

    std::unique_ptr<MenuEstados> m_estados;
    // Declared after m_estados, so it would also be destroyed first; cleanup() keeps that same
    // order explicitly.
    std::unique_ptr<QMenu> m_menu;

    // Routes the replies before signing in, then fills a fresh menu the way the tray would.
    void abrir(bool empleado = true, const QByteArray &estados = estadosTres)
    {
        m_servidor->route("GET", "/api/v1/estados", Reply::json(200, estados));
        m_servidor->route(
            "GET", "/api/v1/empleado", Reply::json(200, enEstado(1, "Trabajando", inicio)));
        // 600 seconds after the start is 22:23:20, which the tooltip shows as 22:23.
        m_servidor->route("POST", "/api/v1/empleado/estado",
            Reply::json(200, enEstado(2, "Pausa", inicio + 600)));
        QVERIFY(entrar(usuario(empleado)));
        m_estados = std::make_unique<MenuEstados>(*m_estado);
        m_menu = std::make_unique<QMenu>();
        m_estados->llenar(*m_menu);
    }

    QMenu *sub() const { return m_estados->submenu(); }

    // Counts the state changes that reached the server, so a test can also prove that none was
    // sent.
    int cambios() const
    {
        return int(m_servidor->requests("POST", "/api/v1/empleado/estado").size());
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The expected texts hold clock times, such as 22:13 for 1700000000, so the local zone
        // must be UTC before one is formatted; tzset() makes the C library read the new value.
        qputenv("TZ", "UTC");
        tzset();
        prepararPrograma();
    }
    void init() { prepararPrueba(); }
    void cleanup()
    {
        // MenuEstados was built over *m_estado, so the menu and then it are released before the
        // base class tears down the session.
        m_menu.reset();
        m_estados.reset();
        terminarPrueba();
    }

    void soloParaUnEmpleado_data()
    {
        QTest::addColumn<bool>("empleado");
        QTest::newRow("employee") << true;
        QTest::newRow("not an employee") << false;
    }

    void soloParaUnEmpleado()
    {
        QFETCH(bool, empleado);
        abrir(empleado);
        QCOMPARE(m_estados->aplica(), empleado);
        // Someone who is not an employee has a null submenu, not an empty one.
        QCOMPARE(bool(sub()), empleado);
        QCOMPARE(m_menu->actions().size(), empleado ? 1 : 0);
        QCOMPARE(m_estados->consejo(),
            empleado ? QStringLiteral("Corvana Ruviroda\nTrabajando desde las 22:13")
                     : QStringLiteral("Corvana Ruviroda"));
        // The checks below dereference sub(), which is null in this case.
        if (!empleado)
            return;
        QCOMPARE(m_menu->actions().first()->text(), QStringLiteral("Cambiar estado"));
        QCOMPARE(textos(*sub()), (QStringList{"Trabajando", "Almuerzo", "Pausa"}));
        QCOMPARE(marcas(*sub()), (QList<bool>{true, false, false}));
    }

    // Signing in or out as an employee asks for a new tray menu; the tooltip follows
    // the state, and only when it changes.
    void sesionYEstado_rehacenMenuYConsejo()
    {
        abrir();
        QSignalSpy rehacer(m_estados.get(), &MenuEstados::rehacer);
        QSignalSpy consejo(m_estados.get(), &MenuEstados::consejoCambiado);
        // Emitted with nothing changed: neither signal may follow.
        Q_EMIT m_estado->cambiado();
        QCOMPARE(rehacer.count(), 0);
        QCOMPARE(consejo.count(), 0);

        // Index 2 is Pausa. The reply arrives through the event loop, hence the waiting
        // comparison.
        sub()->actions().at(2)->trigger();
        QTRY_COMPARE(consejo.count(), 1);
        QCOMPARE(consejo.first().first().toString(),
            QStringLiteral("Corvana Ruviroda\nPausa desde las 22:23"));
        QCOMPARE(rehacer.count(), 0);

        QVERIFY(!test::lanza(m_estado->logout()));
        QCOMPARE(rehacer.count(), 1);
        QCOMPARE(consejo.last().first().toString(), QStringLiteral("Corvana Ruviroda"));
    }

    // Choosing an entry runs the window's state change: busy while it runs, checked
    // when the server confirms; the current one sends nothing.
    void elegir_cambiaElEstado()
    {
        abrir();
        Reply tarde = Reply::json(200, enEstado(2, "Pausa", inicio + 600));
        // The delay keeps the request in flight long enough to observe the busy entry.
        tarde.delay = 300ms;
        m_servidor->route("POST", "/api/v1/empleado/estado", tarde);
        // Index 0 is the current state, Trabajando.
        sub()->actions().at(0)->trigger();
        QCoreApplication::processEvents();
        QCOMPARE(cambios(), 0);
        QCOMPARE(marcas(*sub()), (QList<bool>{true, false, false}));

        // The same pointer is read before, during and after the change, so the entry must be
        // updated in place.
        QAction *pausa = sub()->actions().at(2);
        pausa->trigger();
        QVERIFY(!pausa->isEnabled());
        QCOMPARE(pausa->text(), QStringLiteral("Pausa (cambiando…)"));
        // Triggering a checkable action can move its mark by itself; the mark must stay on the
        // confirmed state until the reply.
        QCOMPARE(marcas(*sub()), (QList<bool>{true, false, false}));
        pausa->trigger(); // disabled: nothing more is sent
        QTRY_VERIFY(pausa->isEnabled());
        QCOMPARE(pausa->text(), QStringLiteral("Pausa"));
        QCOMPARE(marcas(*sub()), (QList<bool>{false, false, true}));
        QCOMPARE(cambios(), 1);
        QCOMPARE(m_servidor->requests("POST", "/api/v1/empleado/estado").first().body,
            QByteArray(R"({"state_type_id":2})"));
    }

    // The menu open on screen while the state changes keeps its entries: the click
    // that follows still acts.
    void menuAbiertoMientrasCambia_noPierdeElClic()
    {
        abrir();
        sub()->popup(QPoint(10, 10));
        QVERIFY(QTest::qWaitForWindowExposed(sub()));
        // Kept as pointers, so the comparison below is about identity: new actions with equal
        // texts would fail it.
        const QList<QAction *> antes = sub()->actions();

        // Another state confirmed meanwhile (a change made in the window).
        QVERIFY(!test::lanza(m_estado->cambiarEstado(2)));
        QCOMPARE(sub()->actions(), antes);
        QCOMPARE(marcas(*sub()), (QList<bool>{false, false, true}));
        QVERIFY(sub()->isVisible());

        // Rerouted only after the first change was confirmed with Pausa, so the click gets
        // Almuerzo.
        m_servidor->route("POST", "/api/v1/empleado/estado",
            Reply::json(200, enEstado(3, "Almuerzo", inicio + 900)));
        // A real click at the entry's position goes through the open menu's own mouse handling,
        // unlike trigger().
        QTest::mouseClick(sub(), Qt::LeftButton, {}, sub()->actionGeometry(antes.at(1)).center());
        // One request from cambiarEstado(2) and one from the click.
        QTRY_COMPARE(cambios(), 2);
        QTRY_COMPARE(marcas(*sub()), (QList<bool>{false, true, false}));
    }

    // Names from the server never make an entry longer than one short line, nor a
    // mnemonic of "&".
    void etiqueta_data()
    {
        QTest::addColumn<QString>("nombre");
        QTest::addColumn<QString>("esperado");
        // 47 characters plus the ellipsis make 48 in all.
        QTest::newRow("1,000 characters")
            << QString(1000, QLatin1Char('a')) << QString(47, QLatin1Char('a')) + QChar(0x2026);
        // The inner line break becomes one space, while the trailing controls leave nothing
        // behind.
        QTest::newRow("line breaks and controls")
            << QStringLiteral("Pau\nsa\r\t\u0007") << QStringLiteral("Pau sa");
        // Qt takes a single "&" in an action's text as the mnemonic mark and shows "&&" as one
        // "&".
        QTest::newRow("ampersand") << QStringLiteral("R&D") << QStringLiteral("R&&D");
    }

    void etiqueta()
    {
        QFETCH(QString, nombre);
        QFETCH(QString, esperado);
        QCOMPARE(MenuEstados::etiqueta(nombre), esperado);
    }

    void nombreLargoEnElConsejo()
    {
        m_servidor->route("GET", "/api/v1/estados", Reply::json(200, estadosTres));
        // The "\\n" in front of it reaches the JSON as an escape, so the decoded name holds a real
        // line break.
        const QByteArray largo(1000, 'x');
        m_servidor->route("GET", "/api/v1/empleado",
            Reply::json(200, enEstado(1, ("L\\n" + largo).constData(), inicio)));
        QVERIFY(entrar(usuario(true)));
        MenuEstados estados(*m_estado);
        const QString consejo = estados.consejo();
        // The only break left is the one between the title and the state.
        QCOMPARE(consejo.count(QLatin1Char('\n')), 1);
        // The title, the break and " desde las 22:13" take 33 characters, which leaves at most 66
        // for the name.
        QVERIFY(consejo.size() < 100);
        QVERIFY(consejo.endsWith(QStringLiteral("… desde las 22:13")));
    }
};

// QMenu needs a QApplication, which this main creates.
QTEST_MAIN(TestMenuEstados)
#include "tst_menu_estados.moc"
