/*
 * Drives the signed-in shell and its root window with mouse, keyboard and accessibility events,
 * and checks selection, focus, painting and the requests that reach a local HTTP server. A test
 * scripts the server's replies, signs in on the shared app state and only then builds the widget
 * under test, which reads that state. Signing in through entrarComo registers the empty replies
 * again, so a test whose first load needs other data calls rutasVacias, overrides single routes
 * and then calls entrar itself. The update state is shared by the whole process, so cleanup resets
 * it between tests. Choosing another entry replaces both the navigation and the screen, so
 * pointers to either are looked up again after a change.
 */
#include "acerca_page.h"
#include "actualizador.h"
#include "app_state.h"
#include "barra_superior.h"
#include "empleado_controles.h"
#include "empleado_page.h"
#include "esta_computadora_page.h"
#include "estilo_prueba.h"
#include "insignias.h"
#include "llavero.h"
#include "local_server.h"
#include "login_page.h"
#include "main.h"
#include "panel_lienzo.h"
#include "panel_page.h"
#include "pantalla_prueba.h"
#include "shell.h"
#include "teclado_prueba.h"
#include "textos.h"
#include "theme.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QCoroTask>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>

using namespace corvana;
using corvana::test::LocalServer;
using corvana::test::Reply;

namespace {

// What a signed-in shell loads besides the user: nothing to show.
void rutasVacias(LocalServer &servidor)
{
    // These are defaults. A test that needs other data registers the same method and path again
    // after this call and relies on the later reply being the one served.
    servidor.route("GET", "/api/v1/estados", Reply::json(200, "[]"));
    servidor.route("GET", "/api/v1/empleado", Reply::json(200, R"({"state":null})"));
    servidor.route("GET", "/api/v1/panel", Reply::json(200, "[]"));
    servidor.route("GET", "/api/v1/app/novedades", Reply::json(200, "{}"));
    servidor.route("POST", "/api/v1/logout", Reply::json(200, "{}"));
}

// Something to stop at on the employee and about screens.
const QByteArray dosEstados = R"([{"id":1,"name":"Trabajando","color":"#00AA00"},)"
                              R"({"id":2,"name":"Pausa","color":"#FFAA00"}])";
// Each list holds one item, so the about screen gains exactly two Tab stops: "Cambiar de estado"
// from the manual and "Versión 9.9.9" from the versions. The tests below expect these names.
const QByteArray unaFilaDeCada
    = R"({"manual":[{"titulo":"Cambiar de estado","pasos":["Pulsa uno."]}],)"
      R"("versiones":[{"v":"9.9.9","fecha":"2026-03-01","cambios":["a"]}]})";

// The JSON of the signed-in user. The extra text is pasted in unchanged before the closing brace,
// so it must be empty or start with a comma: ,"is_employee":true becomes one more member of the
// object.
QByteArray usuario(const QByteArray &extra)
{
    return R"({"id":7,"name":"Ana María López","roles":["admin","supervisor"])" + extra + "}";
}

// Both constants start with a comma because usuario() appends them to an open object. Tests also
// compare a row's value with them to choose a branch, so a row for these users must hold exactly
// the same bytes.
const QByteArray empleado = ",\"is_employee\":true";
const QByteArray supervisor = ",\"is_employee\":false,\"can_view_panel\":true";
// Three people in two campaigns, so that the live panel has cards to measure and to reach with
// Tab. None of them has a state.
const QByteArray tresFilas = "[{\"id\":1,\"name\":\"Luis\",\"campaign\":\"Norte\",\"state\":null},"
                             "{\"id\":2,\"name\":\"Eva\",\"campaign\":\"Norte\",\"state\":null},"
                             "{\"id\":3,\"name\":\"Sol\",\"campaign\":\"Sur\",\"state\":null}]";

// Labels in the order of the list, so that a comparison checks the order as well as the names.
QStringList etiquetas(const QList<Opcion *> &opciones)
{
    QStringList r;
    for (const Opcion *o : opciones)
        r << o->etiqueta();
    return r;
}

// Finds an entry by its label in the navigation that the shell has now. The result is good only
// until another entry is chosen, because the navigation is then built anew; look it up again
// afterwards.
Opcion *opcion(const HomeShell &shell, const QString &etiqueta)
{
    for (Opcion *o : shell.lateral()->opciones())
        if (o->etiqueta() == etiqueta)
            return o;
    // Ends the whole test program, so callers may use the result without checking it for null.
    qFatal("no entry %s", qPrintable(etiqueta));
}

} // namespace

// The server, the app state and the helpers to sign in and show a widget come from the base class.
// The shells are locals of the test methods, so they are destroyed before cleanup() runs.
class TestShell : public test::PruebaPantalla
{
    Q_OBJECT

    // Signs in as the user that `yo` describes.
    bool entrarComo(const QByteArray &yo)
    {
        // Registered first, because signing in already loads data. This also replaces what a test
        // had set for these paths before the call.
        rutasVacias(*m_servidor);
        return entrar(yo);
    }

private Q_SLOTS:
    void initTestCase() { prepararPrograma(); }
    void init() { prepararPrueba(); }

    // Qt Test also runs this after a failed test, so one failure does not leave its state to the
    // next test.
    void cleanup()
    {
        terminarPrueba();
        // Without this, the last row of puntoDeActualizacion would leave an available update
        // behind, and the next test, which starts by checking that there is no dot, would fail.
        Actualizador::estado().setValor(std::nullopt);
    }

    // Only is_employee decides the first entry. A user without it gets the live panel even when
    // can_view_panel is false, and an absent is_employee counts as false.
    void entradas_data()
    {
        QTest::addColumn<QByteArray>("extra");
        QTest::addColumn<QString>("primera");
        QTest::newRow("employee, may view the panel")
            << QByteArray(R"(,"is_employee":true,"can_view_panel":true)") << "Mi estado";
        QTest::newRow("not an employee, may view the panel")
            << QByteArray(R"(,"is_employee":false,"can_view_panel":true)") << "Panel en vivo";
        QTest::newRow("not an employee, may not view the panel")
            << QByteArray(R"(,"is_employee":false,"can_view_panel":false)") << "Panel en vivo";
        QTest::newRow("is_employee absent") << QByteArray() << "Panel en vivo";
    }

    void entradas()
    {
        QFETCH(QByteArray, extra);
        QFETCH(QString, primera);
        QVERIFY(entrarComo(usuario(extra)));
        HomeShell shell(*m_estado);

        // Index order and drawn order differ: "Acerca de" has index 1 but is drawn last, below
        // "Esta computadora" with index 2. Both orders are checked, since elegir() and
        // seleccionado() use the index.
        QStringList indices;
        for (const Item &item : shell.items())
            indices << item.etiqueta;
        QCOMPARE(indices, (QStringList{primera, "Acerca de", "Esta computadora"}));
        // Drawn top to bottom with "Acerca de" at the bottom.
        QCOMPARE(etiquetas(shell.lateral()->opciones()),
            (QStringList{primera, "Esta computadora", "Acerca de"}));
        QCOMPARE(shell.lateral()->acercaDe()->etiqueta(), QStringLiteral("Acerca de"));
        QCOMPARE(shell.seleccionado(), 0);
        QVERIFY(opcion(shell, primera)->seleccionada());
        // Screen readers hear which entry is selected: tabs, not check boxes.
        for (Opcion *o : shell.lateral()->opciones()) {
            QAccessibleInterface *a = QAccessible::queryAccessibleInterface(o);
            QCOMPARE(a->role(), QAccessible::PageTab);
            QVERIFY(a->state().selectable);
            QVERIFY(!a->state().checkable);
            // True for the first entry and false for the other two, so this also catches a shell
            // that reports more than one entry as selected.
            QCOMPARE(a->state().selected, o->etiqueta() == primera);
        }
        // The label alone does not prove that the right screen was built, so the type of the view
        // is checked too.
        if (primera == QLatin1String("Mi estado"))
            QVERIFY(qobject_cast<EmpleadoVista *>(shell.vista()));
        else
            QVERIFY(qobject_cast<PanelVista *>(shell.vista()));
    }

    // Clicks find their entry by label, while the expected numbers are positions in items(), not
    // positions on the screen: a click on the lowest entry must give 1.
    void elegir_indicesDeItems()
    {
        QVERIFY(entrarComo(usuario(R"(,"is_employee":true)")));
        HomeShell shell(*m_estado);
        QVERIFY(mostrar(&shell));
        // A QPointer turns null when its widget is deleted, which is how the test sees that the
        // old screen is gone. The checks retry because the deletion may wait for the event loop.
        QPointer<QWidget> primera = shell.vista();

        QTest::mouseClick(opcion(shell, "Acerca de"), Qt::LeftButton);
        QCOMPARE(shell.seleccionado(), 1);
        QVERIFY(qobject_cast<AcercaVista *>(shell.vista()));
        QVERIFY(opcion(shell, "Acerca de")->seleccionada());
        QVERIFY(!opcion(shell, "Mi estado")->seleccionada());
        QTRY_VERIFY(primera.isNull()); // the screen shown before is dropped

        QTest::mouseClick(opcion(shell, "Esta computadora"), Qt::LeftButton);
        QCOMPARE(shell.seleccionado(), 2);
        QVERIFY(qobject_cast<ComputadoraVista *>(shell.vista()));

        // The selected entry again: the same screen stays.
        QPointer<QWidget> actual = shell.vista();
        QTest::mouseClick(opcion(shell, "Esta computadora"), Qt::LeftButton);
        // If the screen had been deleted and rebuilt, the QPointer would be null and the
        // comparison would fail, even if the new widget had the same address.
        QCOMPARE(shell.vista(), actual.data());
        QVERIFY(opcion(shell, "Esta computadora")->seleccionada());

        // Back to the first entry: a fresh screen.
        QTest::mouseClick(opcion(shell, "Mi estado"), Qt::LeftButton);
        QCOMPARE(shell.seleccionado(), 0);
        QVERIFY(qobject_cast<EmpleadoVista *>(shell.vista()));
        // The fresh employee screen is already in place here; this waits for the computer screen
        // to be deleted.
        QTRY_VERIFY(actual.isNull());
    }

    void elegir_unaSolaPintura()
    {
        // Another entry replaces both the navigation and the screen: the shell is
        // painted once for it, also when a paint was due before the click.
        QVERIFY(entrarComo(usuario(empleado)));
        HomeShell shell(*m_estado);
        // Created before the shell is shown, so that the first paint is seen and the test can wait
        // for it.
        test::PinturasCompletas pinturas(&shell);
        QVERIFY(mostrar(&shell));
        QTRY_VERIFY(pinturas.cuenta > 0);
        test::asentarPinturas();
        test::PinturaPendiente pendiente(&shell);
        QPointer<QWidget> vista = shell.vista();
        QPointer<QWidget> lateral = shell.lateral();
        // Set to zero only after the first paints have settled and directly before the click, so
        // that the final count belongs to the click alone.
        pinturas.cuenta = 0;

        QTest::mouseClick(opcion(shell, "Acerca de"), Qt::LeftButton);
        // Waits for both old widgets to be deleted, since their removal could itself cause a paint
        // that has to be counted.
        QTRY_VERIFY(!vista && !lateral);
        QTRY_VERIFY(pinturas.cuenta > 0);
        pendiente.parar();
        // A second paint could come late. Without this wait the count might read 1 too early and
        // the test would pass wrongly.
        test::asentarPinturas();
        QCOMPARE(pinturas.cuenta, 1);
    }

    // The user has three entries, so the valid indices are 0 to 2. Index 7 is pulled down to 2 and
    // -3 up to 0, and the screen and the marked entry follow the corrected index.
    void seleccionado_seAcota()
    {
        QVERIFY(entrarComo(usuario(QByteArray())));
        HomeShell shell(*m_estado);
        shell.elegir(7);
        QCOMPARE(shell.seleccionado(), 2);
        QVERIFY(qobject_cast<ComputadoraVista *>(shell.vista()));
        QVERIFY(opcion(shell, "Esta computadora")->seleccionada());
        shell.elegir(-3);
        QCOMPARE(shell.seleccionado(), 0);
        QVERIFY(qobject_cast<PanelVista *>(shell.vista()));
    }

    // Having no update state at all and having one that says "not available" are separate cases
    // with the same result: no dot.
    void puntoDeActualizacion_data()
    {
        QTest::addColumn<bool>("hay");
        QTest::addColumn<bool>("disponible");
        QTest::newRow("no update state") << false << false;
        QTest::newRow("update not available") << true << false;
        QTest::newRow("update available") << true << true;
    }

    void puntoDeActualizacion()
    {
        QFETCH(bool, hay);
        QFETCH(bool, disponible);
        // Set before the shell is built, so this covers the value read at construction; the next
        // test covers a change while the shell is open.
        if (hay)
            Actualizador::estado().setValor(Actualizacion{disponible, QStringLiteral("9.9.9")});
        QVERIFY(entrarComo(usuario(R"(,"is_employee":true)")));
        HomeShell shell(*m_estado);
        // In the row without an update state, disponible is false too, so one comparison serves
        // the three rows.
        QCOMPARE(shell.lateral()->acercaDe()->punto(), disponible);
        for (const Opcion *o : shell.lateral()->opciones())
            if (o != shell.lateral()->acercaDe())
                QVERIFY(!o->punto());
    }

    // Keeps the raw pointers from before the change and compares them afterwards: the dot must
    // appear on the existing entry, with neither the navigation nor the screen replaced.
    void puntoDeActualizacion_apareceSinReconstruir()
    {
        QVERIFY(entrarComo(usuario(R"(,"is_employee":true)")));
        HomeShell shell(*m_estado);
        Lateral *lateral = shell.lateral();
        Opcion *acerca = lateral->acercaDe();
        QWidget *vista = shell.vista();
        QVERIFY(!acerca->punto());

        Actualizador::estado().setValor(Actualizacion{true, QStringLiteral("9.9.9")});
        // No event loop runs between the change and this check, so the entry has to be updated
        // synchronously.
        QVERIFY(acerca->punto());
        QCOMPARE(shell.lateral(), lateral);
        QCOMPARE(shell.vista(), vista);

        Actualizador::estado().setValor(Actualizacion{false, QStringLiteral("9.9.9")});
        QVERIFY(!acerca->punto());
    }

    // The result is the upper-case first letter of the first two words, one letter when there is
    // one word, and "?" when there is none.
    void iniciales_data()
    {
        QTest::addColumn<QString>("nombre");
        QTest::addColumn<QString>("esperado");
        QTest::newRow("three words: first two") << "ana maría lópez"
                                                << "AM";
        QTest::newRow("one word with blanks around") << "  luis  "
                                                     << "L";
        QTest::newRow("empty") << ""
                               << "?";
        QTest::newRow("blank") << " \t "
                               << "?";
        QTest::newRow("any run of white space") << "\tana\n  gil"
                                                << "AG";
        // The leading no-break space starts no word. The text splits into "ana", "lópez" and
        // "gil", and the first two give "AL".
        QTest::newRow("no-break and ideographic spaces")
            << QString::fromUtf8("\u00A0ana\u00A0lópez\u3000gil") << "AL";
        QTest::newRow("accented first letter") << "élida ñuñez"
                                               << "ÉÑ";
    }

    void iniciales()
    {
        QFETCH(QString, nombre);
        QFETCH(QString, esperado);
        QCOMPARE(corvana::iniciales(nombre), esperado);
    }

    // The first letter of each role becomes upper case, the rest stays as it came, and the roles
    // are joined with " · ".
    void lineaRoles_data()
    {
        QTest::addColumn<QStringList>("roles");
        QTest::addColumn<QString>("esperado");
        QTest::newRow("two roles")
            << QStringList{"admin", "supervisor"} << QString::fromUtf8("Admin · Supervisor");
        QTest::newRow("no roles") << QStringList{} << "";
        QTest::newRow("rest of the text unchanged")
            << QStringList{"jefe de SALA"} << "Jefe de SALA";
        // The empty role keeps its place, so the line starts with the separator. Dropping empty
        // roles would give "Rrhh" instead.
        QTest::newRow("empty role stays empty")
            << QStringList{"", "rrhh"} << QString::fromUtf8(" · Rrhh");
    }

    void lineaRoles()
    {
        QFETCH(QStringList, roles);
        QFETCH(QString, esperado);
        QCOMPARE(corvana::lineaRoles(roles), esperado);
    }

    // The name comes from the server and may contain markup. It has to be shown character by
    // character, so the label is checked for its text and for the plain text format.
    void pie_muestraAlUsuarioComoTextoPlano()
    {
        QVERIFY(entrarComo(R"({"id":7,"name":"<b>Ana</b> Gil","roles":["admin","supervisor"]})"));
        HomeShell shell(*m_estado);
        auto *avatar = shell.findChild<Avatar *>(QStringLiteral("pieAvatar"));
        auto *nombre = shell.findChild<TextoRecortado *>(QStringLiteral("pieNombre"));
        auto *roles = shell.findChild<TextoRecortado *>(QStringLiteral("pieRoles"));
        QVERIFY(avatar && nombre && roles);
        // The words are "<b>Ana</b>" and "Gil". Their first characters are "<" and "G", because
        // the tags count as ordinary text.
        QCOMPARE(avatar->texto(), QStringLiteral("<G"));
        QCOMPARE(nombre->texto(), QStringLiteral("<b>Ana</b> Gil"));
        QCOMPARE(nombre->textFormat(), Qt::PlainText);
        QCOMPARE(roles->texto(), QString::fromUtf8("Admin · Supervisor"));
        auto *salir = shell.findChild<QToolButton *>(QStringLiteral("cerrarSesion"));
        QVERIFY(salir);
        QCOMPARE(salir->toolTip(), QStringLiteral("Cerrar sesión"));
        QCOMPARE(salir->accessibleName(), QStringLiteral("Cerrar sesión"));
    }

    void nombreLargo_seRecorta()
    {
        // The replacement works only while the name here is the same as in usuario(). If they
        // differ, the short name stays and the check for the ellipsis fails.
        QVERIFY(entrarComo(usuario(QByteArray())
                               .replace("Ana María López",
                                   "Ana María de los Ángeles Fernández de Córdoba y Montenegro")));
        HomeShell shell(*m_estado);
        QVERIFY(mostrar(&shell));
        auto *nombre = shell.findChild<TextoRecortado *>(QStringLiteral("pieNombre"));
        // U+2026 is the ellipsis, the sign that the visible text was cut at its end.
        QVERIFY(nombre->textoVisible().endsWith(QChar(0x2026)));
        QVERIFY(nombre->width() < 238);
    }

    // Choosing an entry from the keyboard keeps the focus on it although the
    // navigation is built anew.
    void teclado()
    {
        QVERIFY(entrarComo(usuario(R"(,"is_employee":true)")));
        HomeShell shell(*m_estado);
        QVERIFY(mostrar(&shell));
        // Keyboard focus exists only in an active window; until then QApplication::focusWidget()
        // may be null.
        QVERIFY(QTest::qWaitForWindowActive(&shell));
        Opcion *computadora = opcion(shell, "Esta computadora");
        computadora->setFocus(Qt::TabFocusReason);
        QTest::keyClick(computadora, Qt::Key_Space);
        QCOMPARE(shell.seleccionado(), 2);
        // The entry is looked up again because the pointer from before the key press belongs to
        // the navigation that was replaced.
        QCOMPARE(QApplication::focusWidget(), opcion(shell, "Esta computadora"));
        QVERIFY(opcion(shell, "Esta computadora")->seleccionada());
    }

    // The last column lists the accessible names of the stops inside the screen, in Tab order,
    // without those of the navigation.
    void pantallas_data()
    {
        QTest::addColumn<QByteArray>("extra");
        QTest::addColumn<QString>("entrada");
        QTest::addColumn<QStringList>("enPantalla");
        const QByteArray empleado = R"(,"is_employee":true)";
        QTest::newRow("Mi estado")
            << empleado << "Mi estado" << QStringList{"Sigo trabajando", "Trabajando", "Pausa"};
        QTest::newRow("Panel en vivo")
            << QByteArray(R"(,"is_employee":false,"can_view_panel":true)") << "Panel en vivo"
            << QStringList{"Actualizar"};
        // With an empty list, the Tab after "Cerrar sesión" must lead straight back to the first
        // entry.
        QTest::newRow("Esta computadora: nothing to stop at")
            << empleado << "Esta computadora" << QStringList{};
        QTest::newRow("Acerca de")
            << empleado << "Acerca de" << QStringList{"Cambiar de estado", "Versión 9.9.9"};
    }

    // Every content screen: Tab runs down the navigation, then through the screen's
    // controls, each with a name (the scrolling area is no stop of its own), and
    // round to the first entry. No widget carries a style sheet of its own.
    void pantallas()
    {
        QFETCH(QByteArray, extra);
        QFETCH(QString, entrada);
        QFETCH(QStringList, enPantalla);
        rutasVacias(*m_servidor);
        // These override the empty defaults, and so must come after rutasVacias and before signing
        // in.
        m_servidor->route("GET", "/api/v1/estados", Reply::json(200, dosEstados));
        m_servidor->route("GET", "/api/v1/app/novedades", Reply::json(200, unaFilaDeCada));
        QVERIFY(entrar(usuario(extra)));
        HomeShell shell(*m_estado);
        QVERIFY(mostrar(&shell));
        QVERIFY(QTest::qWaitForWindowActive(&shell));
        Opcion *elegida = opcion(shell, entrada);
        // The screen is chosen with the keyboard, as a keyboard user would, even when the entry is
        // the first one and already selected.
        elegida->setFocus(Qt::TabFocusReason);
        QTest::keyClick(elegida, Qt::Key_Space);
        // The controls of these screens appear only with the server's reply. Walking with Tab
        // before that would miss them.
        if (auto *acerca = qobject_cast<AcercaVista *>(shell.vista()))
            QTRY_VERIFY(acerca->tieneDatos());
        if (entrada == QLatin1String("Mi estado"))
            QTRY_COMPARE(shell.vista()->findChildren<QAbstractButton *>().size() >= 2, true);
        QCoreApplication::processEvents();

        QStringList navegacion;
        for (Opcion *o : shell.lateral()->opciones())
            navegacion << o->etiqueta();
        navegacion << QStringLiteral("Cerrar sesión");
        // For "Mi estado" this gives eight names: the three entries, "Cerrar sesión", "Sigo
        // trabajando", "Trabajando", "Pausa", and "Mi estado" again. The repeated first name
        // proves that the walk closes into a ring.
        const QStringList esperado = navegacion + enPantalla + QStringList{navegacion.first()};
        QCOMPARE(test::recorridoConTab(shell.lateral()->opciones().first(), int(esperado.size())),
            esperado);

        QCOMPARE(test::conHojaPropia(&shell), QStringList());
    }

    // Enter, Return and a screen reader's default action do what a click does, on
    // every kind of control of the shell.
    void activar_data()
    {
        // Five controls times three ways to press them give fifteen rows. The control column holds
        // an accessible name, except for "entrada" and "estado", which activar() finds by other
        // means.
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("como");
        for (const auto &[control, boton] :
            {std::pair<const char *, const char *>{"entrada", "navigation entry"},
                {"Cerrar sesión", "Cerrar sesión"}, {"Actualizar", "Actualizar"},
                {"Sigo trabajando", "Sigo trabajando"}, {"estado", "state button"}}) {
            for (const auto &[como, medio] :
                {std::pair<const char *, const char *>{"Return", "Return"}, {"Enter", "Enter"},
                    {"lector", "a screen reader"}}) {
                QTest::newRow(
                    qPrintable(QStringLiteral("%1 with %2")
                                   .arg(QString::fromUtf8(boton), QString::fromLatin1(medio))))
                    << QString::fromUtf8(control) << QString::fromLatin1(como);
            }
        }
    }

    void activar()
    {
        QFETCH(QString, control);
        QFETCH(QString, como);
        rutasVacias(*m_servidor);
        m_servidor->route("GET", "/api/v1/estados", Reply::json(200, dosEstados));
        m_servidor->route("POST", "/api/v1/empleado/estado",
            Reply::json(
                200, "{\"state\":{\"state_type_id\":2,\"name\":\"Pausa\",\"color\":\"#FFAA00\"}}"));
        // The reload button belongs to the live panel, so only that row signs in as a supervisor.
        // The other controls are reached as an employee.
        QVERIFY(entrar(usuario(control == QLatin1String("Actualizar") ? supervisor : empleado)));
        HomeShell shell(*m_estado);
        QVERIFY(mostrar(&shell));
        QVERIFY(QTest::qWaitForWindowActive(&shell));

        // State buttons exist only after the server's reply, so their branch retries: value(1)
        // gives null while there are fewer than two. The search by name skips hidden buttons,
        // which could carry the same name.
        QAbstractButton *boton = nullptr;
        if (control == QLatin1String("entrada"))
            boton = opcion(shell, "Esta computadora");
        else if (control == QLatin1String("estado"))
            QTRY_VERIFY((boton = shell.vista()->findChildren<BotonEstado *>().value(1)));
        else
            for (QAbstractButton *b : shell.findChildren<QAbstractButton *>())
                if (b->accessibleName() == control && b->isVisible())
                    boton = b;
        QVERIFY(boton);
        // The panel may already have been loaded before the press, so the check below looks for
        // one request more than this count and not for a fixed number.
        const qsizetype paneles = m_servidor->requests("GET", "/api/v1/panel").size();
        boton->setFocus(Qt::TabFocusReason);
        if (como == QLatin1String("lector")) {
            QAccessibleActionInterface *acciones
                = QAccessible::queryAccessibleInterface(boton)->actionInterface();
            QVERIFY(acciones);
            // Screen readers usually take the first action as the default one, so it has to be the
            // press action.
            QCOMPARE(acciones->actionNames().first(), QAccessibleActionInterface::pressAction());
            acciones->doAction(acciones->actionNames().first());
        } else {
            // Return is the main key and Enter the one on the number pad, which real events mark
            // with the keypad modifier. They are different key codes, and a control has to accept
            // both.
            QTest::keyClick(boton, como == QLatin1String("Return") ? Qt::Key_Return : Qt::Key_Enter,
                como == QLatin1String("Return") ? Qt::NoModifier : Qt::KeypadModifier);
        }

        if (control == QLatin1String("entrada")) {
            QTRY_COMPARE(shell.seleccionado(), 2);
        } else if (control == QStringLiteral("Cerrar sesión")) {
            QTRY_COMPARE(m_servidor->requests("POST", "/api/v1/logout").size(), 1);
        } else if (control == QLatin1String("Actualizar")) {
            QTRY_COMPARE(m_servidor->requests("GET", "/api/v1/panel").size(), paneles + 1);
        } else if (control == QLatin1String("estado")) {
            QTRY_COMPARE(m_servidor->requests("POST", "/api/v1/empleado/estado").size(), 1);
        } else {
            // Only "Sigo trabajando" is left here; it asks for minutes in a dialog and sends
            // nothing yet. Escape dismisses the dialog before the shell goes out of scope.
            QTRY_VERIFY(shell.findChild<DialogoMinutos *>());
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        }
    }

    // Signed in, the keyboard starts on the first entry of the navigation.
    void focoTrasIngresar_data()
    {
        QTest::addColumn<QByteArray>("extra");
        QTest::addColumn<QString>("primera");
        QTest::newRow("employee") << empleado << "Mi estado";
        QTest::newRow("supervisor") << supervisor << "Panel en vivo";
    }

    // Goes through the real login page instead of entrar(), because the focus is set while the
    // root window changes from one view to the other.
    void focoTrasIngresar()
    {
        QFETCH(QByteArray, extra);
        QFETCH(QString, primera);
        // Until the restore has ended the root shows its waiting view, and the login view expected
        // below would not appear.
        test::completar(m_estado->init());
        m_estado->cambiarServidor(m_servidor->url());
        rutasVacias(*m_servidor);
        // Signing in takes two replies: the first gives a token and the second the user, whose
        // rights decide the first entry.
        m_servidor->route("POST", "/api/v1/login", Reply::json(200, "{\"token\":\"t\"}"));
        m_servidor->route("GET", "/api/v1/yo", Reply::json(200, usuario(extra)));
        Root root(*m_estado);
        QVERIFY(mostrar(&root));
        QVERIFY(QTest::qWaitForWindowActive(&root));
        QTRY_COMPARE(root.vista(), Root::Vista::Login);
        auto *clave = root.findChild<QLineEdit *>(QStringLiteral("clave"));
        clave->setFocus(Qt::TabFocusReason);
        // Return in the password field submits the form, so the keyboard focus is on a widget that
        // goes away with the login page.
        QTest::keyClick(clave, Qt::Key_Return);
        QTRY_COMPARE(root.vista(), Root::Vista::Inicio);
        auto *shell = qobject_cast<HomeShell *>(root.actual());
        QVERIFY(shell);
        QTRY_COMPARE(QApplication::focusWidget(), opcion(*shell, primera));
    }

    // The update dot is told in words on its entry.
    void puntoParaLectores()
    {
        Actualizador::estado().setValor(Actualizacion{true, QStringLiteral("9.9.9")});
        QVERIFY(entrarComo(usuario(empleado)));
        HomeShell shell(*m_estado);
        // The description must be empty on the other entries, or a screen reader would announce
        // the update there as well.
        for (Opcion *o : shell.lateral()->opciones())
            QCOMPARE(QAccessible::queryAccessibleInterface(o)->text(QAccessible::Description),
                o == shell.lateral()->acercaDe()
                    ? QStringLiteral("Hay una actualización disponible")
                    : QString());
        // The words have to go away on the existing entry too, not just when the shell is built.
        Actualizador::estado().setValor(Actualizacion{false, QStringLiteral("9.9.9")});
        QCOMPARE(QAccessible::queryAccessibleInterface(shell.lateral()->acercaDe())
                     ->text(QAccessible::Description),
            QString());
    }

    // Background work that cannot reach the server shows "Sin conexión" in the top
    // bar of whatever screen is open, until the next success; nothing else changes.
    void sinConexion_data()
    {
        // Each kind of user has its own background work: an employee sends the heartbeat and a
        // supervisor reloads the panel. The route is the one that this work requests.
        QTest::addColumn<QByteArray>("extra");
        QTest::addColumn<QString>("ruta");
        QTest::newRow("heartbeat") << empleado << "/api/v1/empleado/heartbeat";
        QTest::newRow("panel reload") << supervisor << "/api/v1/panel";
    }

    void sinConexion()
    {
        QFETCH(QByteArray, extra);
        QFETCH(QString, ruta);
        QVERIFY(entrarComo(usuario(extra)));
        HomeShell shell(*m_estado);
        // Asks the shell for its view at each call, because elegir() replaces the screen and the
        // bar with it.
        auto barra = [&shell] { return qobject_cast<MarcoVista *>(shell.vista())->barra(); };
        // Waits until the request has ended, so the checks after it need no retries.
        auto trabajar = [this, &extra] {
            test::completar(extra == empleado ? m_estado->latir() : m_estado->refrescarPanel());
        };
        QVERIFY(!barra()->sinConexion());

        // A 503 is an answer, yet it counts as not reaching the server here: the notice appears
        // and error() stays empty.
        m_servidor->route("GET", ruta.toLatin1(), Reply::json(503, "{\"message\":\"caído\"}"));
        trabajar();
        QVERIFY(m_estado->sinConexion());
        QVERIFY(barra()->sinConexion());
        QVERIFY(!m_estado->error()); // not an error message
        // This screen is built while the notice is already on, so its bar has to take the current
        // state at construction and not only follow later changes.
        shell.elegir(2);
        QVERIFY(barra()->sinConexion());
        shell.elegir(0);
        QVERIFY(barra()->sinConexion());

        // One success is enough to clear the notice. The body must fit the request: an object for
        // the heartbeat, a list for the panel.
        m_servidor->route(
            "GET", ruta.toLatin1(), Reply::json(200, extra == empleado ? "{\"ok\":true}" : "[]"));
        trabajar();
        QVERIFY(!m_estado->sinConexion());
        QVERIFY(!barra()->sinConexion());
    }

    // Content screens start at the top bar's left edge.
    void mismoBordeIzquierdo_data()
    {
        // The number is an index into items(). Index 0 is "Mi estado" for the employee and "Panel
        // en vivo" for the supervisor.
        QTest::addColumn<QByteArray>("extra");
        QTest::addColumn<int>("entrada");
        QTest::newRow("Mi estado") << empleado << 0;
        QTest::newRow("Panel en vivo") << supervisor << 0;
        QTest::newRow("Acerca de") << empleado << 1;
        QTest::newRow("Esta computadora") << empleado << 2;
    }

    void mismoBordeIzquierdo()
    {
        QFETCH(QByteArray, extra);
        QFETCH(int, entrada);
        rutasVacias(*m_servidor);
        m_servidor->route("GET", "/api/v1/panel", Reply::json(200, tresFilas));
        QVERIFY(entrar(usuario(extra)));
        HomeShell shell(*m_estado);
        shell.elegir(entrada);
        QVERIFY(mostrar(&shell));
        // Lets the layout finish, so that the positions measured below are final.
        QCoreApplication::processEvents();
        auto *vista = qobject_cast<MarcoVista *>(shell.vista());
        // Both edges are converted to the coordinates of the view; raw x values would refer to
        // different parents and could not be compared.
        const int borde = vista->barra()
                              ->findChild<QLabel *>(QStringLiteral("topBarMarca"))
                              ->mapTo(vista, QPoint())
                              .x();
        // Stays at -1 when the screen shows no card, so that a missing card does not pass for an
        // edge at 0.
        int contenido = -1;
        if (auto *panel = qobject_cast<PanelVista *>(vista)) {
            PanelLienzo *l = panel->lienzo();
            // The panel paints its cards on one canvas, so there is no card widget to ask. The
            // rectangle of card 0 is mapped from the viewport, and it exists because the route
            // above returns rows.
            contenido = l->viewport()->mapTo(vista, l->rectTarjeta(0).topLeft()).x();
        } else if (auto *t = vista->findChild<TarjetaEstado *>()) {
            contenido = t->mapTo(vista, QPoint()).x();
        } else {
            // Other screens mark their cards with a property. The first visible one is measured,
            // as a hidden frame may have no valid position.
            for (QFrame *f : vista->findChildren<QFrame *>())
                if (f->property("rol").toString() == QLatin1String("tarjeta") && f->isVisible()) {
                    contenido = f->mapTo(vista, QPoint()).x();
                    break;
                }
        }
        QCOMPARE(contenido, borde);
    }

    // Every Tab stop draws a focus indicator: the stop looks different while it
    // has the keyboard. The live panel's cards included.
    void anilloDeFoco_data()
    {
        // The count covers one full round where the stops are known: "Mi estado" has four in the
        // navigation and three on the screen, which makes 7, and "Acerca de" has four and two,
        // which makes 6.
        QTest::addColumn<QByteArray>("extra");
        QTest::addColumn<int>("entrada");
        QTest::addColumn<int>("paradas");
        QTest::newRow("Mi estado") << empleado << 0 << 7;
        // The search, the order and the summary row come before the cards.
        QTest::newRow("Panel en vivo") << supervisor << 0 << 8;
        QTest::newRow("Acerca de") << empleado << 1 << 6;
    }

    void anilloDeFoco()
    {
        QFETCH(QByteArray, extra);
        QFETCH(int, entrada);
        QFETCH(int, paradas);
        rutasVacias(*m_servidor);
        m_servidor->route("GET", "/api/v1/estados", Reply::json(200, dosEstados));
        m_servidor->route("GET", "/api/v1/app/novedades", Reply::json(200, unaFilaDeCada));
        m_servidor->route("GET", "/api/v1/panel", Reply::json(200, tresFilas));
        QVERIFY(entrar(usuario(extra)));
        HomeShell shell(*m_estado);
        shell.elegir(entrada);
        QVERIFY(mostrar(&shell));
        QVERIFY(QTest::qWaitForWindowActive(&shell));
        if (auto *acerca = qobject_cast<AcercaVista *>(shell.vista()))
            QTRY_VERIFY(acerca->tieneDatos());
        // Still clocks, so that only the focus changes what is drawn.
        if (auto *e = qobject_cast<EmpleadoVista *>(shell.vista()))
            e->setReloj([] { return qint64(1700000000); });
        if (auto *p = qobject_cast<PanelVista *>(shell.vista()))
            p->setReloj([] { return qint64(1700000000); });
        QCoreApplication::processEvents();

        // A real Tab first: the window then knows the keyboard is in use.
        opcion(shell, shell.items().first().etiqueta)->setFocus(Qt::OtherFocusReason);
        // This moves from the first entry to the second, so the walk below starts at the second
        // stop and reaches the first entry at the end of a full round.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QStringList vistos;
        for (int i = 0; i < paradas; ++i) {
            QWidget *w = QApplication::focusWidget();
            QVERIFY(w);
            vistos << test::nombreAccesible(w);
            // The same widget is drawn twice, with the focus and after the focus has moved on.
            // Equal images mean that a keyboard user could not see where they are.
            const QImage conFoco = w->grab().toImage();
            QTest::keyClick(w, Qt::Key_Tab);
            // A widget that keeps the Tab key for itself would trap the keyboard, and the second
            // image would still show the focus.
            QVERIFY2(QApplication::focusWidget() != w, qPrintable(vistos.last()));
            const QImage sinFoco = w->grab().toImage();
            QVERIFY2(conFoco != sinFoco, qPrintable(vistos.last()));
        }
        // The cards form one stop with a name of its own. This makes sure that the walk really got
        // there and did not end among the controls before it.
        if (extra == supervisor)
            QVERIFY2(vistos.contains(QStringLiteral("Empleados en la malla")),
                qPrintable(vistos.join(QLatin1Char(','))));
    }

    // Names with emoji, right-to-left script, combining marks or 1,000 characters
    // keep the shell within the window's minimum size and are cut, not spilled.
    void nombresDificiles_data()
    {
        QTest::addColumn<QString>("nombre");
        QTest::newRow("emoji") << QString::fromUtf8("Zoë 👩🏽‍💻 Núñez "
                                                    "🚀🚀🚀🚀🚀🚀🚀🚀🚀🚀🚀🚀🚀🚀🚀🚀🚀🚀");
        QTest::newRow("right to left")
            << QString::fromUtf8("محمد عبد الرحمن بن عبد العزيز آل سعود الفيصل الكبير جدا");
        QTest::newRow("combining marks")
            << QString::fromUtf8("Z̷̢a̵̛l̶̨g̸̡o̷̧ ̶C̸o̷m̵b̶i̸n̷a̸d̶o̵ ̷y̸ ̵m̶u̷y̸ ̶l̸a̷r̸g̶o̷ ̵d̸e̶ ̵v̷e̸r̶d̷a̸d̶");
        // "Larguísimo " has 11 characters, so 91 copies give 1001, and the cut leaves exactly
        // 1000.
        QTest::newRow("1,000 characters") << QStringLiteral("Larguísimo ").repeated(91).left(1000);
    }

    void nombresDificiles()
    {
        QFETCH(QString, nombre);
        rutasVacias(*m_servidor);
        QString n = nombre;
        // The name is pasted into JSON by hand, where a double quote would end the string. New
        // rows must also hold no backslash or control character.
        n.replace(QLatin1Char('"'), QLatin1Char('\''));
        const QByteArray json = n.toUtf8();
        m_servidor->route("GET", "/api/v1/panel",
            Reply::json(200,
                "[{\"id\":1,\"name\":\"" + json + "\",\"campaign\":\"" + json
                    + "\",\"state\":{\"state_type_id\":1,\"name\":\"" + json
                    + "\",\"color\":\"#00AA00\",\"started_at\":1}}]"));
        // The same text is used as name, role and position here, and as name, campaign and state
        // in the panel, so the footer and the cards are both put to the test.
        QVERIFY(entrar("{\"id\":7,\"name\":\"" + json + "\",\"roles\":[\"" + json
            + "\"],\"is_employee\":false,\"can_view_panel\":true,\"position\":\"" + json + "\"}"));
        HomeShell shell(*m_estado);
        QVERIFY(mostrar(&shell));
        QCoreApplication::processEvents();
        QVERIFY(shell.minimumSizeHint().width() <= 900);
        for (TextoRecortado *t : shell.findChildren<TextoRecortado *>()) {
            if (!t->isVisible())
                continue;
            // The measure is what is really drawn, not the full text. One pixel of slack allows
            // for rounding.
            QVERIFY2(t->fontMetrics().horizontalAdvance(t->textoVisible())
                    <= t->contentsRect().width() + 1,
                qPrintable(t->objectName()));
            // A cut text must still be readable in full in the tool tip. It is looked for in
            // escaped form, because tool tips can interpret markup.
            if (t->textoVisible() != t->texto())
                QVERIFY(t->toolTip().contains(t->texto().toHtmlEscaped()));
        }
        // Rendering the shell makes it paint these texts once, including those drawn without a
        // label.
        const QImage imagen = shell.grab().toImage();
        QVERIFY(!imagen.isNull());
    }

    void cerrarSesion_vuelveAlLogin()
    {
        // Restored first, so that the root shows more than its waiting view.
        test::completar(m_estado->init());
        m_estado->cambiarServidor(m_servidor->url());
        QVERIFY(entrarComo(usuario(R"(,"is_employee":true)")));
        Root root(*m_estado);
        // The state already holds a user, so the root opens on the shell without passing through
        // the login page.
        QCOMPARE(root.vista(), Root::Vista::Inicio);
        auto *shell = qobject_cast<HomeShell *>(root.actual());
        QVERIFY(shell);
        auto *salir = shell->findChild<QToolButton *>(QStringLiteral("cerrarSesion"));
        // Signing out replaces the shell, so neither the shell nor the button may be used after
        // this click.
        QTest::mouseClick(salir, Qt::LeftButton);
        // At once, not when the server answers.
        QCOMPARE(root.vista(), Root::Vista::Login);
        QVERIFY(qobject_cast<LoginPage *>(root.actual()));
        QVERIFY(!m_estado->token());
        // The token is dropped locally first and the server is told afterwards, so the request may
        // still be on its way and needs a retry.
        QTRY_COMPARE(m_servidor->requests("POST", "/api/v1/logout").size(), 1);
    }
};

// Provides the application object that widgets need and runs the private slots as tests. The
// include after it is required because a class with Q_OBJECT is defined in a source file and not
// in a header.
QTEST_MAIN(TestShell)
#include "tst_shell.moc"
