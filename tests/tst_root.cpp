// The view switcher: waiting view, login screen or home shell, from the session state.
#include "app_state_prueba.h"
#include "aviso_sesion.h"
#include "empleado_controles.h"
#include "escritorio.h"
#include "login_page.h"
#include "main.h"
#include "pantalla_prueba.h"
#include "shell.h"
#include "theme.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

Q_DECLARE_METATYPE(corvana::Llavero::Respuesta)

using namespace corvana;
using namespace corvana::test;

class TestRoot : public PruebaEstado
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        prepararPrograma();
        // As the program does: the look and the accessibility behaviour come with it.
        torvikTheme(*qApp);
    }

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
        QTest::newRow("saved session accepted") << true << int(Root::Vista::Inicio);
        QTest::newRow("no saved session") << false << int(Root::Vista::Login);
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

    // "Sigo trabajando" chosen on the desktop's notification: the home shell goes to
    // "Mi estado" and opens the minutes dialog, once however often it is chosen.
    void sigoTrabajando_abreElDialogoDeMinutos()
    {
        AppState &e = nuevo(QStringLiteral("guardado"));
        QWidget ventana;
        auto *root = new Root(e, &ventana);
        QVERIFY(!lanza(e.init()));
        QVERIFY(PruebaPantalla::mostrar(&ventana));
        root->resize(ventana.size());
        auto *shell = qobject_cast<HomeShell *>(root->actual());
        QVERIFY(shell);
        shell->elegir(shell->items().size() - 1);
        QVERIFY(shell->seleccionado() != 0);

        root->sigoTrabajando();
        root->sigoTrabajando();
        QCOMPARE(shell->seleccionado(), 0);
        QList<DialogoMinutos *> dialogos;
        for (DialogoMinutos *d : ventana.findChildren<DialogoMinutos *>()) {
            if (d->isVisible())
                dialogos << d;
        }
        QCOMPARE(dialogos.size(), 1);
        QTest::keyClick(dialogos.first()->botones().at(0), Qt::Key_Return);
        QTRY_COMPARE(m_server->requests("POST", "/api/v1/empleado/extender").size(), 1);
    }

    void salirDesdeElShell_inmediato_data() { filasLogout(); }

    void salirDesdeElShell_inmediato()
    {
        // "Cerrar sesión" replaces the home shell by the login screen within the click,
        // and the server's answer, whenever it comes, changes nothing on screen.
        QFETCH(QString, servidor);
        AppState &e = nuevo(QStringLiteral("guardado"));
        Root root(e);
        QVERIFY(!lanza(e.init()));
        QCOMPARE(root.vista(), Root::Vista::Inicio);
        m_server->route("POST", "/api/v1/logout", respuestaLogout(servidor));
        if (servidor == QLatin1String("no está"))
            m_server.reset();
        auto *boton = root.actual()->findChild<QToolButton *>(QStringLiteral("cerrarSesion"));
        QVERIFY(boton);
        QList<int> vistas;
        connect(&e, &AppState::cambiado, &root, [&] { vistas.append(int(root.vista())); });

        boton->click();

        QCOMPARE(root.vista(), Root::Vista::Login);
        QVERIFY(qobject_cast<LoginPage *>(root.actual()));
        QCOMPARE(vistas, QList<int>{int(Root::Vista::Login)});
        if (m_server) {
            QTRY_COMPARE(m_server->requests("POST", "/api/v1/logout").size(), 1);
            QTRY_COMPARE(m_server->openConnections(), 0); // answered, or cut at the end
        }
        QCOMPARE(vistas, QList<int>{int(Root::Vista::Login)});
        QCOMPARE(root.vista(), Root::Vista::Login);
        QCOMPARE(e.error(), std::nullopt);
    }

    void avisoSesionNoGuardada_data()
    {
        QTest::addColumn<Llavero::Respuesta>("respuesta");
        QTest::newRow("the keyring stores") << Llavero::Respuesta::Hecho;
        QTest::newRow("the keyring refuses") << Llavero::Respuesta::Rechazado;
        QTest::newRow("the keyring does not answer") << Llavero::Respuesta::SinRespuesta;
    }

    void avisoSesionNoGuardada()
    {
        // Told once, above the home shell, with the role screen readers announce when
        // it appears; not a sign-in error and not in the way.
        QFETCH(Llavero::Respuesta, respuesta);
        const bool falla = respuesta != Llavero::Respuesta::Hecho;
        AppState &e = nuevo();
        m_llavero->respuesta = respuesta;
        Root root(e);
        root.resize(1100, 720);
        root.show();
        QVERIFY(!lanza(e.init()));
        QCOMPARE(root.aviso(), nullptr);
        e.cambiarServidor(m_server->url());
        QVERIFY(!lanza(e.login(QStringLiteral("ana"), QStringLiteral("secreta"))));
        QCOMPARE(root.vista(), Root::Vista::Inicio);
        QCOMPARE(e.error(), std::nullopt);
        if (!falla) {
            QCOMPARE(root.aviso(), nullptr);
            return;
        }

        AvisoSesion *aviso = root.aviso();
        QVERIFY(aviso);
        QVERIFY(aviso->isVisible());
        QTRY_VERIFY(aviso->geometry().bottom() < root.actual()->geometry().top());
        QVERIFY(!aviso->isAncestorOf(QApplication::focusWidget()));
        QAccessibleInterface *accesible = QAccessible::queryAccessibleInterface(aviso);
        QVERIFY(accesible);
        QCOMPARE(accesible->role(), QAccessible::AlertMessage);
        QCOMPARE(accesible->text(QAccessible::Name), AvisoSesion::texto());
        QVERIFY(AvisoSesion::texto().contains(
            QStringLiteral("no se pudo guardar la sesión"), Qt::CaseInsensitive));

        auto *entendido = aviso->findChild<QPushButton *>(QStringLiteral("avisoSesionEntendido"));
        QVERIFY(entendido);
        entendido->click();
        QCOMPARE(root.aviso(), nullptr);
        QVERIFY(!e.avisoSesionNoGuardada());
        QCOMPARE(root.vista(), Root::Vista::Inicio);

        // Once per run: a later sign-in with the same store says nothing again.
        QVERIFY(!lanza(e.logout()));
        QVERIFY(!lanza(e.login(QStringLiteral("ana"), QStringLiteral("secreta"))));
        QCOMPARE(root.aviso(), nullptr);
    }

    void cambioDeVista_unaSolaPintura_data()
    {
        QTest::addColumn<int>("desdeComoEntero");
        QTest::addColumn<int>("haciaComoEntero");
        QTest::newRow("waiting -> sign-in") << int(Root::Vista::Espera) << int(Root::Vista::Login);
        QTest::newRow("home -> sign-in (sign out)")
            << int(Root::Vista::Inicio) << int(Root::Vista::Login);
        QTest::newRow("sign-in -> home (sign in)")
            << int(Root::Vista::Login) << int(Root::Vista::Inicio);
    }

    void cambioDeVista_unaSolaPintura()
    {
        // The new view is painted once: neither its widgets, shown after a paint was
        // already due, nor the old view going away ask for a second full paint.
        QFETCH(int, desdeComoEntero);
        QFETCH(int, haciaComoEntero);
        const auto desde = Root::Vista(desdeComoEntero);
        const auto hacia = Root::Vista(haciaComoEntero);
        AppState &e = nuevo(desde == Root::Vista::Inicio ? std::optional(QStringLiteral("guardado"))
                                                         : std::nullopt);
        Root root(e);
        if (desde != Root::Vista::Espera)
            QVERIFY(!lanza(e.init()));
        QCOMPARE(root.vista(), desde);
        PinturasCompletas pinturas(&root);
        QVERIFY(PruebaPantalla::mostrar(&root));
        QTRY_VERIFY(pinturas.cuenta > 0);
        asentarPinturas();

        PinturaPendiente pendiente(&root);
        QPointer<QWidget> anterior = root.actual();
        pinturas.cuenta = 0;
        bool fin = false;
        if (hacia == Root::Vista::Inicio)
            seguir(e.login(QStringLiteral("ana"), QStringLiteral("secreta")), &fin);
        else if (desde == Root::Vista::Inicio)
            seguir(e.logout(), &fin);
        else
            seguir(e.init(), &fin);
        QTRY_VERIFY(fin);
        QCOMPARE(root.vista(), hacia);
        QTRY_VERIFY(!anterior);
        QTRY_VERIFY(pinturas.cuenta > 0);
        pendiente.parar();
        asentarPinturas();
        QCOMPARE(pinturas.cuenta, 1);
    }

    void corvanaApp_unaSolaPintura()
    {
        // The root comes into a window that was just shown: the window's first frame
        // shows it, and no second one follows for it.
        m_server->route(
            "GET", "/api/v1/yo", tarde(usuarioJson(true, false), std::chrono::seconds(10)));
        auto llavero = std::make_unique<LlaveroMemoria>();
        llavero->valor = QStringLiteral("guardado");
        QWidget ventana;
        PinturasCompletas pinturas(&ventana);
        ventana.resize(1100, 720);
        ventana.show();
        CorvanaApp raiz(std::make_unique<AppState>(std::move(llavero), periodosCortos()), &ventana);
        QVERIFY(QTest::qWaitForWindowExposed(&ventana));
        QTRY_VERIFY(pinturas.cuenta > 0);
        asentarPinturas();
        QCOMPARE(pinturas.cuenta, 1);
        QCOMPARE(raiz.root()->vista(), Root::Vista::Espera);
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
            std::make_unique<AppState>(std::move(llavero), periodosCortos()), &ventana);
        QPointer<Root> root = raiz->root();
        QVERIFY(root);
        QCOMPARE(root->parentWidget(), &ventana);
        QCOMPARE(root->vista(), Root::Vista::Espera);
        QTRY_COMPARE(m_server->requests("GET", "/api/v1/yo").size(), 1);

        if (!quitarDuranteInit) {
            QTRY_COMPARE(root->vista(), Root::Vista::Inicio);
            // The session works: its heartbeats reach the server.
            QTRY_VERIFY(!m_server->requests("GET", "/api/v1/empleado/heartbeat").isEmpty());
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
