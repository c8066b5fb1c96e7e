#include "actualizador.h"
#include "estilo_prueba.h"
#include "local_server.h"
#include "main.h"
#include "pantalla_prueba.h"
#include "state/app_state.h"
#include "state/llavero.h"
#include "teclado_prueba.h"
#include "theme.h"
#include "ui/acerca_page.h"
#include "ui/controles.h"
#include "ui/empleado_page.h"
#include "ui/esta_computadora_page.h"
#include "ui/login_page.h"
#include "ui/panel_page.h"
#include "ui/shell.h"

#include <QAccessible>
#include <QApplication>
#include <QCoroTask>
#include <QTest>
#include <QToolButton>

using namespace corvana;
using corvana::test::LocalServer;
using corvana::test::Reply;

namespace {

// What a signed-in shell loads besides the user: nothing to show.
void rutasVacias(LocalServer &servidor)
{
    servidor.route("GET", "/api/v1/estados", Reply::json(200, "[]"));
    servidor.route("GET", "/api/v1/empleado", Reply::json(200, R"({"state":null})"));
    servidor.route("GET", "/api/v1/panel", Reply::json(200, "[]"));
    servidor.route("GET", "/api/v1/app/novedades", Reply::json(200, "{}"));
    servidor.route("POST", "/api/v1/logout", Reply::json(200, "{}"));
}

// Something to stop at on the employee and about screens.
const QByteArray dosEstados = R"([{"id":1,"name":"Trabajando","color":"#00AA00"},)"
                              R"({"id":2,"name":"Pausa","color":"#FFAA00"}])";
const QByteArray unaFilaDeCada
    = R"({"manual":[{"titulo":"Cambiar de estado","pasos":["Pulsa uno."]}],)"
      R"("versiones":[{"v":"9.9.9","fecha":"2026-03-01","cambios":["a"]}]})";

QByteArray usuario(const QByteArray &extra)
{
    return R"({"id":7,"name":"Ana María López","roles":["admin","supervisor"])" + extra + "}";
}

QStringList etiquetas(const QList<Opcion *> &opciones)
{
    QStringList r;
    for (const Opcion *o : opciones)
        r << o->etiqueta();
    return r;
}

Opcion *opcion(const HomeShell &shell, const QString &etiqueta)
{
    for (Opcion *o : shell.lateral()->opciones())
        if (o->etiqueta() == etiqueta)
            return o;
    qFatal("no entry %s", qPrintable(etiqueta));
}

} // namespace

class TestShell : public test::PruebaPantalla
{
    Q_OBJECT

    // Signs in as the user that `yo` describes.
    bool entrarComo(const QByteArray &yo)
    {
        rutasVacias(*m_servidor);
        return entrar(yo);
    }

private Q_SLOTS:
    void initTestCase() { prepararPrograma(); }
    void init() { prepararPrueba(); }

    void cleanup()
    {
        terminarPrueba();
        Actualizador::estado().setValor(std::nullopt);
    }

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
        // Screen readers hear which entry is selected.
        for (Opcion *o : shell.lateral()->opciones())
            QCOMPARE(QAccessible::queryAccessibleInterface(o)->state().checked,
                o->etiqueta() == primera);
        if (primera == QLatin1String("Mi estado"))
            QVERIFY(qobject_cast<EmpleadoVista *>(shell.vista()));
        else
            QVERIFY(qobject_cast<PanelVista *>(shell.vista()));
    }

    void elegir_indicesDeItems()
    {
        QVERIFY(entrarComo(usuario(R"(,"is_employee":true)")));
        HomeShell shell(*m_estado);
        QVERIFY(mostrar(&shell));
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
        QCOMPARE(shell.vista(), actual.data());
        QVERIFY(opcion(shell, "Esta computadora")->isChecked());

        // Back to the first entry: a fresh screen.
        QTest::mouseClick(opcion(shell, "Mi estado"), Qt::LeftButton);
        QCOMPARE(shell.seleccionado(), 0);
        QVERIFY(qobject_cast<EmpleadoVista *>(shell.vista()));
        QTRY_VERIFY(actual.isNull());
    }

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
        if (hay)
            Actualizador::estado().setValor(Actualizacion{disponible, QStringLiteral("9.9.9")});
        QVERIFY(entrarComo(usuario(R"(,"is_employee":true)")));
        HomeShell shell(*m_estado);
        QCOMPARE(shell.lateral()->acercaDe()->punto(), disponible);
        for (const Opcion *o : shell.lateral()->opciones())
            if (o != shell.lateral()->acercaDe())
                QVERIFY(!o->punto());
    }

    void puntoDeActualizacion_apareceSinReconstruir()
    {
        QVERIFY(entrarComo(usuario(R"(,"is_employee":true)")));
        HomeShell shell(*m_estado);
        Lateral *lateral = shell.lateral();
        Opcion *acerca = lateral->acercaDe();
        QWidget *vista = shell.vista();
        QVERIFY(!acerca->punto());

        Actualizador::estado().setValor(Actualizacion{true, QStringLiteral("9.9.9")});
        QVERIFY(acerca->punto());
        QCOMPARE(shell.lateral(), lateral);
        QCOMPARE(shell.vista(), vista);

        Actualizador::estado().setValor(Actualizacion{false, QStringLiteral("9.9.9")});
        QVERIFY(!acerca->punto());
    }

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

    void lineaRoles_data()
    {
        QTest::addColumn<QStringList>("roles");
        QTest::addColumn<QString>("esperado");
        QTest::newRow("two roles")
            << QStringList{"admin", "supervisor"} << QString::fromUtf8("Admin · Supervisor");
        QTest::newRow("no roles") << QStringList{} << "";
        QTest::newRow("rest of the text unchanged")
            << QStringList{"jefe de SALA"} << "Jefe de SALA";
        QTest::newRow("empty role stays empty")
            << QStringList{"", "rrhh"} << QString::fromUtf8(" · Rrhh");
    }

    void lineaRoles()
    {
        QFETCH(QStringList, roles);
        QFETCH(QString, esperado);
        QCOMPARE(corvana::lineaRoles(roles), esperado);
    }

    void pie_muestraAlUsuarioComoTextoPlano()
    {
        QVERIFY(entrarComo(R"({"id":7,"name":"<b>Ana</b> Gil","roles":["admin","supervisor"]})"));
        HomeShell shell(*m_estado);
        auto *avatar = shell.findChild<Avatar *>(QStringLiteral("pieAvatar"));
        auto *nombre = shell.findChild<TextoRecortado *>(QStringLiteral("pieNombre"));
        auto *roles = shell.findChild<TextoRecortado *>(QStringLiteral("pieRoles"));
        QVERIFY(avatar && nombre && roles);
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
        QVERIFY(entrarComo(usuario(QByteArray())
                               .replace("Ana María López",
                                   "Ana María de los Ángeles Fernández de Córdoba y Montenegro")));
        HomeShell shell(*m_estado);
        QVERIFY(mostrar(&shell));
        auto *nombre = shell.findChild<TextoRecortado *>(QStringLiteral("pieNombre"));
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
        QVERIFY(QTest::qWaitForWindowActive(&shell));
        Opcion *computadora = opcion(shell, "Esta computadora");
        computadora->setFocus(Qt::TabFocusReason);
        QTest::keyClick(computadora, Qt::Key_Space);
        QCOMPARE(shell.seleccionado(), 2);
        QCOMPARE(QApplication::focusWidget(), opcion(shell, "Esta computadora"));
        QVERIFY(opcion(shell, "Esta computadora")->seleccionada());
    }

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
        m_servidor->route("GET", "/api/v1/estados", Reply::json(200, dosEstados));
        m_servidor->route("GET", "/api/v1/app/novedades", Reply::json(200, unaFilaDeCada));
        QVERIFY(entrar(usuario(extra)));
        HomeShell shell(*m_estado);
        QVERIFY(mostrar(&shell));
        QVERIFY(QTest::qWaitForWindowActive(&shell));
        Opcion *elegida = opcion(shell, entrada);
        elegida->setFocus(Qt::TabFocusReason);
        QTest::keyClick(elegida, Qt::Key_Space);
        if (auto *acerca = qobject_cast<AcercaVista *>(shell.vista()))
            QTRY_VERIFY(acerca->tieneDatos());
        if (entrada == QLatin1String("Mi estado"))
            QTRY_COMPARE(shell.vista()->findChildren<QAbstractButton *>().size() >= 2, true);
        QCoreApplication::processEvents();

        QStringList navegacion;
        for (Opcion *o : shell.lateral()->opciones())
            navegacion << o->etiqueta();
        navegacion << QStringLiteral("Cerrar sesión");
        const QStringList esperado = navegacion + enPantalla + QStringList{navegacion.first()};
        QCOMPARE(test::recorridoConTab(shell.lateral()->opciones().first(), int(esperado.size())),
            esperado);

        QCOMPARE(test::conHojaPropia(&shell), QStringList());
    }

    void cerrarSesion_vuelveAlLogin()
    {
        // Restored first, so that the root shows more than its waiting view.
        QCoro::waitFor(m_estado->init());
        m_estado->cambiarServidor(m_servidor->url());
        QVERIFY(entrarComo(usuario(R"(,"is_employee":true)")));
        Root root(*m_estado);
        QCOMPARE(root.vista(), Root::Vista::Inicio);
        auto *shell = qobject_cast<HomeShell *>(root.actual());
        QVERIFY(shell);
        auto *salir = shell->findChild<QToolButton *>(QStringLiteral("cerrarSesion"));
        QTest::mouseClick(salir, Qt::LeftButton);
        // At once, not when the server answers.
        QCOMPARE(root.vista(), Root::Vista::Login);
        QVERIFY(qobject_cast<LoginPage *>(root.actual()));
        QVERIFY(!m_estado->token());
        QTRY_COMPARE(m_servidor->requests("POST", "/api/v1/logout").size(), 1);
    }
};

QTEST_MAIN(TestShell)
#include "tst_shell.moc"
