// The view switcher: waiting view, login screen or home shell, from the session state.
#include "app_state_prueba.h"
#include "escritorio.h"
#include "main.h"
#include "ui/login_page.h"
#include "ui/shell.h"

#include <QApplication>

using namespace corvana;
using namespace corvana::test;

class TestRoot : public PruebaEstado
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { prepararPrograma(); }

    void init()
    {
        prepararPrueba();
        rutasSesion(*m_server, usuarioJson(true, false));
        QSettings().setValue(QStringLiteral("servidor"), m_server->url());
    }

    void cleanup() { terminarPrueba(); }

    void arranque_data()
    {
        QTest::addColumn<bool>("guardada");
        QTest::addColumn<int>("finalComoEntero");
        QTest::newRow("sesión guardada y aceptada") << true << int(Root::Vista::Inicio);
        QTest::newRow("sin sesión guardada") << false << int(Root::Vista::Login);
    }

    void arranque()
    {
        QFETCH(bool, guardada);
        QFETCH(int, finalComoEntero);
        const auto final = Root::Vista(finalComoEntero);
        // The user request waits, so the waiting view can be seen while init runs.
        m_server->route("GET", "/api/v1/yo", tarde(usuarioJson(true, false)));
        AppState &e = nuevo(guardada ? std::optional(QStringLiteral("guardado")) : std::nullopt);
        Root root(e);
        // Connected after the Root's own connection: sees each view as just chosen.
        QList<int> vistas;
        connect(&e, &AppState::cambiado, &root, [&] { vistas.append(int(root.vista())); });
        QCOMPARE(root.vista(), Root::Vista::Espera);
        QCOMPARE(root.actual()->objectName(), QStringLiteral("vistaEspera"));

        bool fin = false;
        seguir(e.init(), &fin);
        if (guardada)
            QCOMPARE(root.vista(), Root::Vista::Espera); // the user request is on its way
        QTRY_VERIFY(fin);

        // Straight from waiting to the final view, nothing in between.
        QCOMPARE(vistas, QList<int>{finalComoEntero});
        QCOMPARE(root.vista(), final);
        if (final == Root::Vista::Inicio)
            QVERIFY(qobject_cast<HomeShell *>(root.actual()));
        else
            QVERIFY(qobject_cast<LoginPage *>(root.actual()));
    }

    void tokenSinUsuario_esLogin()
    {
        AppState &e = nuevo();
        Root root(e);
        QVERIFY(!lanza(e.init()));
        QCOMPARE(root.vista(), Root::Vista::Login);
        m_server->route("GET", "/api/v1/yo", tarde(usuarioJson(true, false)));
        e.cambiarServidor(m_server->url());

        bool fin = false;
        seguir(e.login(QStringLiteral("ana"), QStringLiteral("secreta")), &fin);
        // Between the token and the user record: still signed out.
        QTRY_VERIFY(!m_server->requests("GET", "/api/v1/yo").isEmpty());
        QVERIFY(e.token());
        QVERIFY(!e.usuario());
        QCOMPARE(Root::elegir(e), Root::Vista::Login);
        QCOMPARE(root.vista(), Root::Vista::Login);
        QTRY_VERIFY(fin);
        QCOMPARE(root.vista(), Root::Vista::Inicio);
    }

    void salirYVolverAEntrar()
    {
        AppState &e = nuevo(QStringLiteral("guardado"));
        Root root(e);
        QVERIFY(!lanza(e.init()));
        QCOMPARE(root.vista(), Root::Vista::Inicio);
        QPointer<QWidget> inicio = root.actual();

        QVERIFY(!lanza(e.logout()));
        QCOMPARE(root.vista(), Root::Vista::Login);
        QVERIFY(qobject_cast<LoginPage *>(root.actual()));
        QTRY_VERIFY(!inicio); // the home shell is gone, not hidden

        QVERIFY(!lanza(e.login(QStringLiteral("ana"), QStringLiteral("secreta"))));
        QCOMPARE(root.vista(), Root::Vista::Inicio);
        QVERIFY(qobject_cast<HomeShell *>(root.actual()));
        QTRY_COMPARE(root.findChildren<LoginPage *>().size(), 0);
        QCOMPARE(root.findChildren<HomeShell *>().size(), 1);
    }

    void corvanaApp_data()
    {
        QTest::addColumn<bool>("quitarDuranteInit");
        QTest::newRow("removed once signed in") << false;
        QTest::newRow("removed while the session is restored") << true;
    }

    void corvanaApp()
    {
        // The root starts the restore without waiting for it, shows the switcher in
        // the window, and disposes of the session when it goes.
        QFETCH(bool, quitarDuranteInit);
        m_server->route("GET", "/api/v1/yo", tarde(usuarioJson(true, false)));
        auto llavero = std::make_unique<LlaveroMemoria>();
        llavero->valor = QStringLiteral("guardado");
        QWidget ventana;
        auto raiz = std::make_unique<CorvanaApp>(
            std::make_unique<AppState>(std::move(llavero), periodosLargos()), &ventana);
        QPointer<Root> root = raiz->root();
        QVERIFY(root);
        QCOMPARE(root->parentWidget(), &ventana);
        QCOMPARE(root->vista(), Root::Vista::Espera);
        QTRY_COMPARE(m_server->requests("GET", "/api/v1/yo").size(), 1);

        if (!quitarDuranteInit) {
            QTRY_COMPARE(root->vista(), Root::Vista::Inicio);
            QVERIFY(raiz->estado().latiendo());
        }
        raiz.reset();
        QVERIFY(!root);
        // The late answer, if any, lands on nothing; the quit hook finds no session.
        QTRY_COMPARE(m_server->openConnections(), 0);
        QVERIFY(!lanza(Escritorio::alSalir()));
        QVERIFY(m_server->requests("POST", "/api/v1/empleado/leave").isEmpty());
    }

    void ganchoDeSalida_informaLaSalida()
    {
        AppState &e = nuevo(QStringLiteral("guardado"));
        Root root(e);
        QVERIFY(!lanza(e.init()));
        QVERIFY(Escritorio::alSalir);
        QVERIFY(!lanza(Escritorio::alSalir()));
        QCOMPARE(m_server->requests("POST", "/api/v1/empleado/leave").size(), 1);

        // With the state gone the hook does nothing.
        m_estado.reset();
        QVERIFY(!lanza(Escritorio::alSalir()));
        QCOMPARE(m_server->requests("POST", "/api/v1/empleado/leave").size(), 1);
    }
};

QTEST_MAIN(TestRoot)
#include "tst_root.moc"
