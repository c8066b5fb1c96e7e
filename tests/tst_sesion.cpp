// Session state: restoring, signing in and out, the server URL, late answers.
#include "actualizador.h"
#include "app_state_prueba.h"
#include "config.h"

#include <QSignalSpy>
#include <QUuid>

using namespace corvana;
using namespace corvana::test;

class TestSesion : public PruebaEstado
{
    Q_OBJECT

private:
    void entrar(AppState &e)
    {
        e.cambiarServidor(m_server->url());
        QVERIFY(!lanza(e.login(QStringLiteral("ana"), QStringLiteral("secreta"))));
        QVERIFY(e.usuario());
    }

    // The URL of a port on which nothing listens.
    static QString servidorCaido()
    {
        LocalServer s;
        if (!s.listen())
            return {};
        return s.url();
    }

    static QCoro::Task<> empezar(AppState &e, const QString &operacion)
    {
        if (operacion == QLatin1String("init"))
            return e.init();
        if (operacion == QLatin1String("login"))
            return e.login(QStringLiteral("ana"), QStringLiteral("secreta"));
        if (operacion == QLatin1String("logout"))
            return e.logout();
        if (operacion == QLatin1String("latir"))
            return e.latir();
        if (operacion == QLatin1String("refrescarPanel"))
            return e.refrescarPanel();
        if (operacion == QLatin1String("cambiarEstado"))
            return e.cambiarEstado(2);
        return e.extender(30);
    }

    QByteArray autorizacion(const QByteArray &metodo, const QByteArray &ruta) const
    {
        const auto r = m_server->requests(metodo, ruta);
        return r.isEmpty() ? QByteArray("<sin petición>") : r.last().header("Authorization");
    }

    // Makes the route of an operation answer late (after 300 ms) with a body that
    // would change the session if it landed; returns the route.
    QPair<QByteArray, QByteArray> respuestaLenta(const QString &operacion)
    {
        static const QHash<QString, QPair<QByteArray, QByteArray>> rutas{
            {QStringLiteral("init"), {"GET", "/api/v1/yo"}},
            {QStringLiteral("login"), {"POST", "/api/v1/login"}},
            {QStringLiteral("logout"), {"POST", "/api/v1/logout"}},
            {QStringLiteral("latir"), {"GET", "/api/v1/empleado/heartbeat"}},
            {QStringLiteral("refrescarPanel"), {"GET", "/api/v1/panel"}},
            {QStringLiteral("cambiarEstado"), {"POST", "/api/v1/empleado/estado"}},
            {QStringLiteral("extender"), {"POST", "/api/v1/empleado/extender"}},
        };
        const auto ruta = rutas.value(operacion);
        QByteArray cuerpo = R"({"reset":true})";
        if (ruta.second == "/api/v1/login")
            cuerpo = R"({"token":"tok-123"})";
        else if (ruta.second == "/api/v1/yo")
            cuerpo = usuarioJson(true, true);
        else if (ruta.second == "/api/v1/panel")
            cuerpo = R"([{"id":9,"name":"Tarde","campaign":"Norte","state":null}])";
        else if (ruta.second == "/api/v1/empleado/estado")
            cuerpo = estadoTrabajando;
        m_server->route(ruta.first, ruta.second, tarde(cuerpo));
        return ruta;
    }

private Q_SLOTS:
    void initTestCase() { prepararPrograma(); }

    void init()
    {
        prepararPrueba();
        rutasSesion(*m_server, usuarioJson(true, true));
    }

    void cleanup() { terminarPrueba(); }

    void init_sinSesionGuardada_data()
    {
        QTest::addColumn<bool>("conServidor");
        QTest::newRow("primer arranque") << false;
        QTest::newRow("servidor guardado, sin token") << true;
    }

    void init_sinSesionGuardada()
    {
        QFETCH(bool, conServidor);
        // A stored server is used as it was stored, not normalised again.
        const QString guardado = m_server->url() + QStringLiteral("/");
        if (conServidor)
            QSettings().setValue(QStringLiteral("servidor"), guardado);
        AppState &e = nuevo();
        QCOMPARE(e.servidor(), QString(AppConfig::servidorPorDefecto));
        QVERIFY(!e.listo());
        QSignalSpy spy(&e, &AppState::cambiado);

        QVERIFY(!lanza(e.init()));

        QCOMPARE(e.servidor(), conServidor ? guardado : QString(AppConfig::servidorPorDefecto));
        QVERIFY(e.listo());
        QCOMPARE(spy.count(), 1);
        QCOMPARE(e.token(), std::nullopt);
        QCOMPARE(e.usuario(), std::nullopt);
        QVERIFY(m_server->requests().isEmpty());
        QVERIFY(!e.buscandoActualizaciones());
    }

    void init_llaveroIlegible_sinSesion()
    {
        // A store that cannot be read counts as one without a token.
        QSettings().setValue(QStringLiteral("servidor"), m_server->url());
        AppState &e = nuevo(QStringLiteral("inalcanzable"));
        m_llavero->rechazar = true;
        QVERIFY(!lanza(e.init()));
        QVERIFY(e.listo());
        QCOMPARE(e.token(), std::nullopt);
        QVERIFY(m_server->requests().isEmpty());
    }

    void init_tokenAntiguoSeMueve_data()
    {
        QTest::addColumn<QString>("enLlavero");
        QTest::addColumn<QString>("esperado");
        QTest::newRow("solo en preferencias") << QString() << QStringLiteral("viejo");
        QTest::newRow("el llavero ya tiene uno")
            << QStringLiteral("nuevo") << QStringLiteral("nuevo");
    }

    void init_tokenAntiguoSeMueve()
    {
        QFETCH(QString, enLlavero);
        QFETCH(QString, esperado);
        QSettings().setValue(QStringLiteral("servidor"), m_server->url());
        QSettings().setValue(QStringLiteral("token"), QStringLiteral("viejo"));
        AppState &e = nuevo(enLlavero.isEmpty() ? std::nullopt : std::optional(enLlavero));

        QVERIFY(!lanza(e.init()));

        QCOMPARE(m_llavero->valor, esperado);
        QVERIFY(!QSettings().contains(QStringLiteral("token")));
        QCOMPARE(e.token(), esperado);
        QVERIFY(e.usuario());
        QCOMPARE(autorizacion("GET", "/api/v1/yo"), "Bearer " + esperado.toUtf8());
        QVERIFY(e.listo());
        QVERIFY(e.buscandoActualizaciones());
    }

    void init_sesionDescartada_data()
    {
        QTest::addColumn<QByteArray>("ruta");
        QTest::addColumn<QByteArray>("respuesta"); // empty: the server is down
        QTest::addColumn<int>("estado");
        QTest::newRow("token caducado")
            << QByteArray("/api/v1/yo") << QByteArray(R"({"message":"No autenticado"})") << 401;
        QTest::newRow("servidor caído") << QByteArray() << QByteArray() << 0;
        QTest::newRow("usuario mal formado")
            << QByteArray("/api/v1/yo") << QByteArray("[1]") << 200;
        QTest::newRow("estados fallan")
            << QByteArray("/api/v1/estados") << QByteArray(R"({"message":"Fallo"})") << 500;
        QTest::newRow("panel mal formado")
            << QByteArray("/api/v1/panel") << QByteArray(R"([{"id":1}])") << 200;
    }

    void init_sesionDescartada()
    {
        QFETCH(QByteArray, ruta);
        QFETCH(QByteArray, respuesta);
        QFETCH(int, estado);
        if (ruta.isEmpty())
            QSettings().setValue(QStringLiteral("servidor"), servidorCaido());
        else {
            QSettings().setValue(QStringLiteral("servidor"), m_server->url());
            m_server->route("GET", ruta, Reply::json(estado, respuesta));
        }
        AppState &e = nuevo(QStringLiteral("guardado"));
        QSignalSpy spy(&e, &AppState::cambiado);

        QVERIFY(!lanza(e.init()));

        QVERIFY(e.listo());
        QCOMPARE(spy.count(), 1);
        QCOMPARE(m_llavero->valor, std::nullopt);
        QCOMPARE(e.token(), std::nullopt);
        QCOMPARE(e.usuario(), std::nullopt);
        QVERIFY(e.estados().isEmpty());
        QVERIFY(e.panel().isEmpty());
        QCOMPARE(e.error(), std::nullopt);
        QVERIFY(!e.buscandoActualizaciones());
        QVERIFY(!e.latiendo());
    }

    void login_correcto()
    {
        AppState &e = nuevo();
        e.cambiarServidor(m_server->url());
        QSignalSpy spy(&e, &AppState::cambiado);
        bool cargandoAlEmpezar = false;
        connect(&e, &AppState::cambiado, this, [&] {
            if (spy.count() == 1)
                cargandoAlEmpezar = e.cargando();
        });

        QVERIFY(!lanza(e.login(QStringLiteral("ana"), QStringLiteral("secreta"))));

        QCOMPARE(spy.count(), 2);
        QVERIFY(cargandoAlEmpezar);
        QVERIFY(!e.cargando());
        QCOMPARE(e.error(), std::nullopt);
        QCOMPARE(e.token(), QString::fromLatin1(tokenServidor));
        QCOMPARE(m_llavero->valor, QString::fromLatin1(tokenServidor));
        QCOMPARE(QSettings().value(QStringLiteral("servidor")).toString(), m_server->url());
        QCOMPARE(e.usuario()->name, QStringLiteral("Ana Pérez"));
        QCOMPARE(e.usuario()->state->stateTypeId, 1);
        QCOMPARE(e.estados().size(), 2);
        QCOMPARE(e.panel().size(), 1);
        QVERIFY(e.latiendo());
        QVERIFY(e.refrescandoPanel());
        QCOMPARE(Actualizador::servidor(), m_server->url());
        QCOMPARE(autorizacion("POST", "/api/v1/login"), QByteArray());
        QCOMPARE(autorizacion("GET", "/api/v1/yo"), QByteArray("Bearer tok-123"));
    }

    void login_llaveroRechaza_sesionEnMemoria()
    {
        AppState &e = nuevo();
        m_llavero->rechazar = true;
        entrar(e);
        QCOMPARE(e.token(), QString::fromLatin1(tokenServidor));
        QCOMPARE(m_llavero->valor, std::nullopt);
        QCOMPARE(e.error(), std::nullopt);
        QVERIFY(e.latiendo());
    }

    void login_sinTokenDeTexto_data()
    {
        QTest::addColumn<QByteArray>("respuesta");
        QTest::newRow("sin token") << QByteArray(R"({"ok":true})");
        QTest::newRow("token numérico") << QByteArray(R"({"token":5})");
        QTest::newRow("token null") << QByteArray(R"({"token":null})");
    }

    void login_sinTokenDeTexto()
    {
        QFETCH(QByteArray, respuesta);
        m_server->route("POST", "/api/v1/login", Reply::json(200, respuesta));
        AppState &e = nuevo();
        e.cambiarServidor(m_server->url());
        QSignalSpy spy(&e, &AppState::cambiado);

        QVERIFY(lanza(e.login(QStringLiteral("ana"), QStringLiteral("secreta"))));

        QCOMPARE(spy.count(), 2);
        QVERIFY(!e.cargando());
        QCOMPARE(e.error(), std::nullopt);
        QCOMPARE(e.token(), std::nullopt);
        QCOMPARE(m_llavero->valor, std::nullopt);
        QVERIFY(!QSettings().contains(QStringLiteral("servidor")));
        QVERIFY(m_server->requests("GET", "/api/v1/yo").isEmpty());
    }

    void login_falla_data()
    {
        QTest::addColumn<QByteArray>("ruta");
        QTest::addColumn<int>("estado");
        QTest::addColumn<QByteArray>("respuesta");
        QTest::addColumn<QString>("error"); // empty: not an ApiException, reaches the caller
        QTest::addColumn<bool>("servidorGuardado");
        QTest::newRow("credenciales")
            << QByteArray("/api/v1/login") << 422
            << QByteArray(R"({"errors":{"username":["Datos incorrectos"]}})")
            << QStringLiteral("Datos incorrectos") << false;
        QTest::newRow("/yo falla")
            << QByteArray("/api/v1/yo") << 500 << QByteArray(R"({"message":"Fallo interno"})")
            << QStringLiteral("Fallo interno") << true;
        QTest::newRow("/yo mal formado")
            << QByteArray("/api/v1/yo") << 200 << QByteArray("{}") << QString() << true;
        QTest::newRow("/empleado falla") << QByteArray("/api/v1/empleado") << 503 << QByteArray()
                                         << QStringLiteral("Error 503") << true;
    }

    void login_falla()
    {
        QFETCH(QByteArray, ruta);
        QFETCH(int, estado);
        QFETCH(QByteArray, respuesta);
        QFETCH(QString, error);
        QFETCH(bool, servidorGuardado);
        m_server->route(
            ruta == "/api/v1/login" ? "POST" : "GET", ruta, Reply::json(estado, respuesta));
        AppState &e = nuevo();
        e.cambiarServidor(m_server->url());

        const bool lanzo = lanza(e.login(QStringLiteral("ana"), QStringLiteral("secreta")));

        QCOMPARE(lanzo, error.isEmpty());
        QCOMPARE(e.error(), error.isEmpty() ? std::nullopt : std::optional(error));
        QVERIFY(!e.cargando());
        // No half session, whatever the failure.
        QCOMPARE(e.token(), std::nullopt);
        QCOMPARE(e.usuario(), std::nullopt);
        QCOMPARE(m_llavero->valor, std::nullopt);
        QVERIFY(e.estados().isEmpty());
        QVERIFY(!e.buscandoActualizaciones());
        QCOMPARE(QSettings().value(QStringLiteral("servidor")).toString(),
            servidorGuardado ? m_server->url() : QString());
    }

    void logout_servidorCaido()
    {
        AppState &e = nuevo();
        entrar(e);
        m_server.reset();
        QSignalSpy spy(&e, &AppState::cambiado);

        QVERIFY(!lanza(e.logout()));

        QCOMPARE(spy.count(), 1);
        QCOMPARE(e.token(), std::nullopt);
        QCOMPARE(e.usuario(), std::nullopt);
        QVERIFY(e.estados().isEmpty());
        QVERIFY(e.panel().isEmpty());
        QCOMPARE(m_llavero->valor, std::nullopt);
        QVERIFY(!e.latiendo());
        QVERIFY(!e.refrescandoPanel());
        QVERIFY(!e.buscandoActualizaciones());
        QCOMPARE(e.error(), std::nullopt);
        QVERIFY(!Actualizador::servidor().isEmpty()); // signing out leaves it as it was
    }

    void logout_borraLaEntradaAntesDeLaRespuesta()
    {
        AppState &e = nuevo();
        entrar(e);
        Reply silencio;
        silencio.neverAnswer = true;
        m_server->route("POST", "/api/v1/logout", silencio);
        bool fin = false;
        seguir(e.logout(), &fin);

        QTRY_COMPARE(m_server->requests("POST", "/api/v1/logout").size(), 1);
        QCOMPARE(autorizacion("POST", "/api/v1/logout"), QByteArray("Bearer tok-123"));
        QVERIFY(!fin);
        QCOMPARE(m_llavero->valor, std::nullopt);

        m_server.reset(); // the connection drops: the call fails, the sign-out goes on
        QTRY_VERIFY(fin);
        QCOMPARE(e.token(), std::nullopt);
    }

    void login_adelantado_data()
    {
        QTest::addColumn<QByteArray>("metodo");
        QTest::addColumn<QByteArray>("ruta"); // the answer the sign-in is waiting for
        QTest::addColumn<bool>("porLogin"); // overtaken by a failing sign-in, else by logout
        for (const auto &[metodo, ruta] :
            {std::pair<const char *, const char *>{"POST", "/api/v1/login"}, {"GET", "/api/v1/yo"},
                {"GET", "/api/v1/estados"}, {"GET", "/api/v1/empleado"},
                {"GET", "/api/v1/panel"}}) {
            QTest::addRow("logout durante %s", ruta)
                << QByteArray(metodo) << QByteArray(ruta) << false;
        }
        QTest::newRow("inicio fallido durante /yo")
            << QByteArray("GET") << QByteArray("/api/v1/yo") << true;
        QTest::newRow("inicio fallido durante /panel")
            << QByteArray("GET") << QByteArray("/api/v1/panel") << true;
    }

    void login_adelantado()
    {
        // A sign-in whose session ends while it waits stops there: no user, no data,
        // no timers for a session that no longer exists.
        QFETCH(QByteArray, metodo);
        QFETCH(QByteArray, ruta);
        QFETCH(bool, porLogin);
        m_server->route("POST", "/api/v1/login", [](const Request &r) {
            if (r.body.contains("\"intruso\""))
                return Reply::json(422, R"({"message":"Datos incorrectos"})");
            return Reply::json(200, R"({"token":"tok-123"})");
        });
        AppState &e = nuevo();
        e.cambiarServidor(m_server->url());
        QByteArray cuerpo = "[]";
        if (ruta == "/api/v1/login")
            cuerpo = R"({"token":"tok-123"})";
        else if (ruta == "/api/v1/yo")
            cuerpo = usuarioJson(true, true);
        else if (ruta == "/api/v1/empleado")
            cuerpo = estadoTrabajando;
        // The answer the sign-in waits for comes late; every other one at once.
        m_server->route(metodo, ruta, tarde(cuerpo));

        bool fin = false;
        seguir(e.login(QStringLiteral("ana"), QStringLiteral("secreta")), &fin);
        QTRY_VERIFY(!m_server->requests(metodo, ruta).isEmpty());
        QVERIFY(!fin);
        if (porLogin)
            QVERIFY(!lanza(e.login(QStringLiteral("intruso"), QStringLiteral("x"))));
        else
            QVERIFY(!lanza(e.logout()));
        QSignalSpy spy(&e, &AppState::cambiado);
        QTRY_VERIFY(fin);

        QCOMPARE(spy.count(), 1); // only the end of the sign-in
        QVERIFY(!e.cargando());
        QCOMPARE(e.token(), std::nullopt);
        QCOMPARE(e.usuario(), std::nullopt);
        QVERIFY(e.estados().isEmpty());
        QVERIFY(e.panel().isEmpty());
        QCOMPARE(m_llavero->valor, std::nullopt);
        QCOMPARE(e.error(),
            porLogin ? std::optional(QStringLiteral("Datos incorrectos")) : std::nullopt);
        QVERIFY(!e.buscandoActualizaciones());
        QVERIFY(!e.latiendo());
        QVERIFY(!e.refrescandoPanel());
    }

    void cambiarServidor_data()
    {
        QTest::addColumn<QString>("texto");
        QTest::addColumn<QString>("esperado");
        const QString defecto = AppConfig::servidorPorDefecto;
        QTest::newRow("vacío") << QString() << defecto;
        QTest::newRow("en blanco") << QStringLiteral("  \t") << defecto;
        QTest::newRow("host:puerto/")
            << QStringLiteral("srv.example:8443/") << QStringLiteral("https://srv.example:8443");
        QTest::newRow("http se respeta")
            << QStringLiteral(" http://srv//") << QStringLiteral("http://srv");
        QTest::newRow("ruta se conserva")
            << QStringLiteral("https://srv/base/") << QStringLiteral("https://srv/base");
    }

    void cambiarServidor()
    {
        QFETCH(QString, texto);
        QFETCH(QString, esperado);
        AppState &e = nuevo();
        QSignalSpy spy(&e, &AppState::cambiado);
        e.cambiarServidor(texto);
        QCOMPARE(e.servidor(), esperado);
        QCOMPARE(spy.count(), 1);
        QVERIFY(!QSettings().contains(QStringLiteral("servidor")));
    }

    void llaveroSistema_sesionSobreviveAlReinicio()
    {
        // The real Secret Service: what one run stores, the next run restores.
        const QString servicio = QStringLiteral("Corvana Ruviroda pruebas ")
            + QUuid::createUuid().toString(QUuid::WithoutBraces);
        {
            AppState primera(std::make_unique<LlaveroSistema>(servicio), periodosLargos());
            primera.cambiarServidor(m_server->url());
            QVERIFY(!lanza(primera.login(QStringLiteral("ana"), QStringLiteral("secreta"))));
            QVERIFY(primera.usuario());
            primera.dispose();
        }
        LlaveroSistema guardado(servicio);
        QCOMPARE(QCoro::waitFor(guardado.leer()), QString::fromLatin1(tokenServidor));

        AppState segunda(std::make_unique<LlaveroSistema>(servicio), periodosLargos());
        QVERIFY(!lanza(segunda.init()));
        QCOMPARE(segunda.token(), QString::fromLatin1(tokenServidor));
        QVERIFY(segunda.usuario());
        QCOMPARE(segunda.servidor(), m_server->url());

        QVERIFY(!lanza(segunda.logout()));
        QCOMPARE(QCoro::waitFor(guardado.leer()), std::nullopt);
    }

    void respuestaTardia_data()
    {
        QTest::addColumn<QString>("operacion");
        QTest::addColumn<bool>("borrar"); // delete the object, else dispose of it
        for (const char *op :
            {"init", "login", "logout", "latir", "refrescarPanel", "cambiarEstado", "extender"}) {
            QTest::addRow("%s, borrado", op) << QString::fromLatin1(op) << true;
            QTest::addRow("%s, desechado", op) << QString::fromLatin1(op) << false;
        }
    }

    void respuestaTardia()
    {
        QFETCH(QString, operacion);
        QFETCH(bool, borrar);
        AppState &e = nuevo(QStringLiteral("guardado"));
        if (operacion != QLatin1String("init") && operacion != QLatin1String("login"))
            entrar(e);
        QSettings().setValue(QStringLiteral("servidor"), m_server->url());
        const auto [metodo, ruta] = respuestaLenta(operacion);
        e.cambiarServidor(m_server->url());

        bool fin = false;
        seguir(empezar(e, operacion), &fin);
        QTRY_VERIFY(!m_server->requests(metodo, ruta).isEmpty());

        // The answer comes only once the object is gone.
        QSignalSpy spy(&e, &AppState::cambiado);
        if (borrar)
            m_estado.reset();
        else
            e.dispose();
        QTRY_VERIFY(fin);
        if (!borrar) {
            QCOMPARE(spy.count(), 0); // disposal dropped the listeners
            QVERIFY(!e.buscandoActualizaciones());
            QVERIFY(!e.latiendo());
        }
    }

    void respuestaTrasLogout_data()
    {
        QTest::addColumn<QString>("operacion");
        for (const char *op : {"latir", "refrescarPanel", "cambiarEstado", "extender"})
            QTest::newRow(op) << QString::fromLatin1(op);
    }

    void respuestaTrasLogout()
    {
        // Background work and actions under way when the user signs out: their answers
        // neither bring data back nor notify.
        QFETCH(QString, operacion);
        AppState &e = nuevo();
        entrar(e);
        const auto [metodo, ruta] = respuestaLenta(operacion);
        bool fin = false;
        seguir(empezar(e, operacion), &fin);
        QTRY_VERIFY(!m_server->requests(metodo, ruta).isEmpty());

        QVERIFY(!lanza(e.logout()));
        QSignalSpy spy(&e, &AppState::cambiado);
        QTRY_VERIFY(fin);

        QCOMPARE(spy.count(), 0);
        QCOMPARE(e.usuario(), std::nullopt);
        QVERIFY(e.panel().isEmpty());
        QCOMPARE(e.error(), std::nullopt);
        QVERIFY(m_server->requests("GET", "/api/v1/empleado").size() <= 1); // sign-in's own
    }
};

QTEST_GUILESS_MAIN(TestSesion)
#include "tst_sesion.moc"
