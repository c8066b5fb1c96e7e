// Session state: restoring, signing in and out, the server URL, late answers.
#include "actualizador.h"
#include "app_state_prueba.h"
#include "config.h"
#include "pusher_server.h"
#include "registro_prueba.h"

#include <QNetworkInformation>
#include <QSignalSpy>
#include <QUuid>

using namespace corvana;
using namespace corvana::test;

Q_DECLARE_METATYPE(corvana::Llavero::Respuesta)
Q_DECLARE_METATYPE(corvana::Conectividad::Estado)

namespace {

// A network source the test switches by hand.
class ConectividadManual : public Conectividad
{
public:
    explicit ConectividadManual(Estado estado)
        : m_estado(estado)
    { }
    Estado estado() const override { return m_estado; }
    // The new value is in place before the signal goes out, so a slot that asks estado() sees it.
    // The signal is sent even when the value has not changed; init_esperaLaRed uses that to report
    // SinRed twice and check that a change alone does not end the wait.
    void poner(Estado estado)
    {
        m_estado = estado;
        Q_EMIT cambiada();
    }

private:
    Estado m_estado;
};

} // namespace

// Qt Test runs the private slots: init() and cleanup() surround each test row, and a slot ending
// in `_data` fills the table for the slot of the same name. Names such as init_sinSesionGuardada
// are tests of AppState::init(), not fixture hooks. The helpers stay in the plain private section
// because as slots they would be run as tests.
class TestSesion : public PruebaEstado
{
    Q_OBJECT

private:
    // Signs in from a clean start and requires a user at the end. cambiarServidor() notifies once
    // by itself, so a spy created before this call counts one more than the sign-in alone. The
    // checks return only from this helper, not from the test that called it.
    void entrar(AppState &e)
    {
        e.cambiarServidor(m_server->url());
        QVERIFY(!lanza(e.login(QStringLiteral("ana"), QStringLiteral("secreta"))));
        QVERIFY(e.usuario());
    }

    // Nothing of a session is left: no token, user, data or stored entry.
    void sinRastroDeSesion(const AppState &e) const
    {
        QCOMPARE(e.token(), std::nullopt);
        QCOMPARE(e.usuario(), std::nullopt);
        QVERIFY(e.estados().isEmpty());
        QVERIFY(e.panel().isEmpty());
        QCOMPARE(m_llavero->valor, std::nullopt);
    }

    // A server again at the address of one that went away, answering as before.
    void servidorDeVuelta(quint16 puerto)
    {
        // Assigning the new server destroys any previous one before listen() asks for the port, so
        // the two do not compete for it. Using the same port matters: the AppState under test
        // still holds the old URL, so a stray request would reach this server and show up in its
        // list.
        m_server = std::make_unique<LocalServer>();
        QVERIFY(m_server->listen(puerto));
        rutasSesion(*m_server, usuarioJson(true, true));
    }

    // The URL of a port on which nothing listens.
    static QString servidorCaido()
    {
        // listen() picks a port and the URL is read while it is open; the local server is then
        // destroyed on return, which closes the port. The caller gets a well-formed address where
        // the connection is refused.
        LocalServer s;
        if (!s.listen())
            return {};
        return s.url();
    }

    // Not a coroutine itself: it hands back the task of the chosen call, which has already started
    // running when it is returned. The names must match the keys in respuestaLenta(), and any name
    // not tested for here ends up in extender().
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

    // Gives the header of the latest matching request. The placeholder keeps "no request was made"
    // apart from "a request without the header": login_correcto expects an empty value for
    // "/login", and that check would pass with no request at all if both cases returned an empty
    // array.
    QByteArray autorizacion(const QByteArray &metodo, const QByteArray &ruta) const
    {
        const auto r = m_server->requests(metodo, ruta);
        return r.isEmpty() ? QByteArray("<sin petición>") : r.last().header("Authorization");
    }

    // A body for a route that would change the session if it landed.
    static QByteArray cuerpoDe(const QByteArray &ruta)
    {
        // The fallback, an empty JSON list, serves "/estados" and "/panel", whose answers are
        // lists. The other routes need an object with real content, or the sign-in would stop on a
        // malformed body instead of on the logout that a test wants to observe.
        if (ruta == "/api/v1/login")
            return R"({"token":"tok-123"})";
        if (ruta == "/api/v1/yo")
            return usuarioJson(true, true);
        if (ruta == "/api/v1/empleado")
            return estadoTrabajando;
        return "[]";
    }

    // A session (short periods) whose sign-in has sent `metodo ruta` and waits for its
    // late answer; *fin is raised when the sign-in ends.
    AppState &loginEnEspera(const QByteArray &metodo, const QByteArray &ruta, bool *fin)
    {
        // The slow route has to be in place before login() starts, since the call may send its
        // first request straight away. `fin` is written when the task ends, after this helper has
        // returned, so it must belong to the caller and outlive the sign-in.
        AppState &e = nuevo(std::nullopt, periodosCortos());
        e.cambiarServidor(m_server->url());
        m_server->route(metodo, ruta, tarde(cuerpoDe(ruta)));
        seguir(e.login(QStringLiteral("ana"), QStringLiteral("secreta")), fin);
        // Waits for the request to be received, not for its answer, so the caller gets control
        // inside the delay. qFail() marks the test as failed without leaving the function, which
        // still has a reference to return.
        if (!QTest::qWaitFor([&] { return !m_server->requests(metodo, ruta).isEmpty(); }))
            QTest::qFail("the sign-in did not reach the slow route", __FILE__, __LINE__);
        return e;
    }

    // Makes the route of an operation answer late (after 300 ms) with a body that
    // would change the session if it landed; returns the route.
    // A late answer to the operation's call: a success, or a refusal (503).
    QPair<QByteArray, QByteArray> respuestaLenta(const QString &operacion, bool rechazo = false)
    {
        // One entry for each operation that empezar() knows, with the method and path whose answer
        // is delayed. A name not in the table would give an empty pair, and the wait for its
        // request would then never be met.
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
        // Stays as the body for logout, latir and extender; the branches below replace it for the
        // other routes. For example, "latir" with `rechazo` gives GET
        // "/api/v1/empleado/heartbeat", body `{"reset":true}`, status 503.
        QByteArray cuerpo = R"({"reset":true})";
        if (ruta.second == "/api/v1/login")
            cuerpo = R"({"token":"tok-123"})";
        else if (ruta.second == "/api/v1/yo")
            cuerpo = usuarioJson(true, true);
        else if (ruta.second == "/api/v1/panel")
            cuerpo = R"([{"id":9,"name":"Tarde","campaign":"Norte","state":null}])";
        else if (ruta.second == "/api/v1/empleado/estado")
            cuerpo = estadoTrabajando;
        Reply respuesta = tarde(cuerpo);
        // Only the status changes: the refusal keeps the delay and the body, so it arrives as late
        // as the success would and takes the error path of the same call.
        if (rechazo)
            respuesta.status = 503;
        m_server->route(ruta.first, ruta.second, respuesta);
        return ruta;
    }

private Q_SLOTS:
    void initTestCase() { prepararPrograma(); }

    void init()
    {
        prepararPrueba();
        // Sets the normal answers of a session before every row. A test that needs a failure or a
        // delay registers its own answer for that route afterwards, inside its body.
        rutasSesion(*m_server, usuarioJson(true, true));
    }

    void cleanup() { terminarPrueba(); }

    void init_sinSesionGuardada_data()
    {
        QTest::addColumn<bool>("conServidor");
        QTest::newRow("first start") << false;
        QTest::newRow("server saved, no token") << true;
    }

    void init_sinSesionGuardada()
    {
        QFETCH(bool, conServidor);
        // A stored server is used as it was stored, not normalised again.
        const QString guardado = m_server->url() + QStringLiteral("/");
        if (conServidor)
            QSettings().setValue(QStringLiteral("servidor"), guardado);
        AppState &e = nuevo();
        // Creating the object does not read the preferences: even in the row with a saved server
        // the default is still in force here, and the saved one appears only after init().
        QCOMPARE(e.servidor(), QString(AppConfig::servidorPorDefecto));
        QVERIFY(!e.listo());
        QSignalSpy espia(&e, &AppState::cambiado);

        QVERIFY(!lanza(e.init()));

        QCOMPARE(e.servidor(), conServidor ? guardado : QString(AppConfig::servidorPorDefecto));
        QVERIFY(e.listo());
        // One notification for the whole restore, sent even though there was no session to
        // restore, since listo() has changed. With no token nothing is asked of the server,
        // whether or not its address was saved.
        QCOMPARE(espia.count(), 1);
        QCOMPARE(e.token(), std::nullopt);
        QCOMPARE(e.usuario(), std::nullopt);
        QVERIFY(m_server->requests().isEmpty());
        QVERIFY(!temporizadorActivo(e, "actualizacion"));
    }

    // Crosses both ways the store can fail with the presence of an old token in the preferences.
    // In the rows without one, init() ends with no token, no request to "/yo" and no notice; in
    // the others it signs in with "viejo", asks "/yo" once and raises the notice.
    void init_llaveroFalla_data()
    {
        QTest::addColumn<Llavero::Respuesta>("respuesta");
        QTest::addColumn<bool>("antiguo"); // a token left in the preferences too
        QTest::newRow("refuses") << Llavero::Respuesta::Rechazado << false;
        QTest::newRow("does not answer") << Llavero::Respuesta::SinRespuesta << false;
        QTest::newRow("refuses, old token") << Llavero::Respuesta::Rechazado << true;
        QTest::newRow("does not answer, old token") << Llavero::Respuesta::SinRespuesta << true;
    }

    void init_llaveroFalla()
    {
        // A store that refuses or does not answer counts as one without a session, and
        // loses nothing: its entry and a token left in the preferences stay for the
        // next start. A token from the preferences still serves this run.
        QFETCH(Llavero::Respuesta, respuesta);
        QFETCH(bool, antiguo);
        QSettings().setValue(QStringLiteral("servidor"), m_server->url());
        if (antiguo)
            QSettings().setValue(QStringLiteral("token"), QStringLiteral("viejo"));
        AppState &e = nuevo(QStringLiteral("inalcanzable"));
        m_llavero->respuesta = respuesta;

        QVERIFY(!lanza(e.init()));

        QVERIFY(e.listo());
        QCOMPARE(e.token(), antiguo ? std::optional(QStringLiteral("viejo")) : std::nullopt);
        QCOMPARE(e.usuario().has_value(), antiguo);
        QCOMPARE(m_server->requests("GET", "/api/v1/yo").size(), antiguo ? 1 : 0);
        // The entry must survive a store that failed to answer: it may hold a good session that
        // the next start can read. Compare init_sesionDescartada, where the store works and the
        // server turns the session down, and the entry is removed.
        QCOMPARE(m_llavero->valor, QStringLiteral("inalcanzable"));
        QCOMPARE(QSettings().value(QStringLiteral("token")).toString(),
            antiguo ? QStringLiteral("viejo") : QString());
        // The notice depends on there being a session that could not be stored. With no token in
        // use there is nothing to lose at the next start, so the user is not told.
        QCOMPARE(e.avisoSesionNoGuardada(), antiguo);
    }

    void init_tokenAntiguoSeMueve_data()
    {
        QTest::addColumn<QString>("enLlavero");
        QTest::addColumn<QString>("esperado");
        QTest::newRow("only in the preferences") << QString() << QStringLiteral("viejo");
        QTest::newRow("the keyring has one already")
            << QStringLiteral("nuevo") << QStringLiteral("nuevo");
    }

    // A token in the preferences moves to the keyring and is then deleted from the preferences. If
    // the keyring already has one, that one wins: with "nuevo" stored and "viejo" in the
    // preferences, "nuevo" is used and kept and "viejo" is dropped.
    void init_tokenAntiguoSeMueve()
    {
        QFETCH(QString, enLlavero);
        QFETCH(QString, esperado);
        QSettings().setValue(QStringLiteral("servidor"), m_server->url());
        QSettings().setValue(QStringLiteral("token"), QStringLiteral("viejo"));
        // An empty cell in the table stands for a keyring without an entry, which is passed as no
        // value rather than as an empty token.
        AppState &e = nuevo(enLlavero.isEmpty() ? std::nullopt : std::optional(enLlavero));

        QVERIFY(!lanza(e.init()));

        QCOMPARE(m_llavero->valor, esperado);
        QVERIFY(!QSettings().contains(QStringLiteral("token")));
        QCOMPARE(e.token(), esperado);
        QVERIFY(e.usuario());
        // Checks which token really travelled, not just the one held in memory. The header is that
        // of the latest "/yo" request.
        QCOMPARE(autorizacion("GET", "/api/v1/yo"), "Bearer " + esperado.toUtf8());
        QVERIFY(e.listo());
        QVERIFY(temporizadorActivo(e, "actualizacion"));
    }

    // Each row breaks a different point of the restore: the token check, the connection, the shape
    // of the user, or one of the lists read besides the user. The result is the same for all of
    // them, so a partly loaded session is not kept. For the row with the server down `estado` is a
    // filler that nothing reads.
    void init_sesionDescartada_data()
    {
        QTest::addColumn<QByteArray>("ruta");
        QTest::addColumn<QByteArray>("respuesta"); // empty: the server is down
        QTest::addColumn<int>("estado");
        QTest::newRow("expired token")
            << QByteArray("/api/v1/yo") << QByteArray(R"({"message":"No autenticado"})") << 401;
        QTest::newRow("server down") << QByteArray() << QByteArray() << 0;
        QTest::newRow("malformed user") << QByteArray("/api/v1/yo") << QByteArray("[1]") << 200;
        QTest::newRow("states fail")
            << QByteArray("/api/v1/estados") << QByteArray(R"({"message":"Fallo"})") << 500;
        QTest::newRow("malformed panel")
            << QByteArray("/api/v1/panel") << QByteArray(R"([{"id":1}])") << 200;
    }

    void init_sesionDescartada()
    {
        QFETCH(QByteArray, ruta);
        QFETCH(QByteArray, respuesta);
        QFETCH(int, estado);
        // The path, not the body, decides the case: without a path the saved server is an address
        // where nobody listens. Otherwise a single route is replaced and the rest keep their
        // normal answers from init().
        if (ruta.isEmpty())
            QSettings().setValue(QStringLiteral("servidor"), servidorCaido());
        else {
            QSettings().setValue(QStringLiteral("servidor"), m_server->url());
            m_server->route("GET", ruta, Reply::json(estado, respuesta));
        }
        AppState &e = nuevo(QStringLiteral("guardado"), periodosCortos());
        QSignalSpy espia(&e, &AppState::cambiado);

        QVERIFY(!lanza(e.init()));

        QVERIFY(e.listo());
        QCOMPARE(espia.count(), 1);
        PASO(sinRastroDeSesion(e));
        // A restore that fails is silent. The user did not ask for anything yet, so the object
        // becomes ready with no session and no error text, unlike a failed login().
        QCOMPARE(e.error(), std::nullopt);
        QCOMPARE(trabajo(), Trabajo{});
    }

    // `restaurada` depends only on whether the server answers, not on the network: past the
    // deadline the restore is tried anyway, and only the row with the server down loses the
    // session.
    void init_esperaLaRed_data()
    {
        using E = Conectividad::Estado;
        QTest::addColumn<Conectividad::Estado>("alEmpezar");
        QTest::addColumn<bool>("llega"); // the network comes up while the restore waits
        QTest::addColumn<bool>("caido"); // the server does not answer either
        QTest::addColumn<bool>("restaurada");
        QTest::addColumn<bool>("local"); // the server is on this machine, by name or address
        QTest::newRow("no information") << E::Desconocido << false << false << true << false;
        QTest::newRow("network up") << E::ConRed << false << false << true << false;
        QTest::newRow("no network, then it comes") << E::SinRed << true << false << true << false;
        QTest::newRow("no network past the deadline")
            << E::SinRed << false << false << true << false;
        QTest::newRow("no network past the deadline, server down")
            << E::SinRed << false << true << false << false;
        QTest::newRow("no network, server on this machine")
            << E::SinRed << false << false << true << true;
    }

    void init_esperaLaRed()
    {
        // With no network reported at start the stored session waits on the waiting
        // view for the network or the bound, then is restored (or discarded) as ever.
        QFETCH(Conectividad::Estado, alEmpezar);
        QFETCH(bool, llega);
        QFETCH(bool, caido);
        QFETCH(bool, restaurada);
        QFETCH(bool, local);
        // 0.0.0.0 reaches this machine's server (the system sends it to the loopback
        // interface) without being a loopback address: to the session it is remote.
        QString servidor = caido ? servidorCaido() : m_server->url();
        // The URL of the test server names the loopback address, which would skip the wait and
        // leave nothing to test. Only the row about a server on this machine keeps it.
        if (!local)
            servidor.replace(QLatin1String("127.0.0.1"), QLatin1String("0.0.0.0"));
        QSettings().setValue(QStringLiteral("servidor"), servidor);
        Periodos periodos = periodosLargos();
        // With one hour as the bound, a restore that finishes within the test can only have been
        // released by the network coming up or by not waiting at all. The rows that must reach the
        // deadline get 100 ms instead, longer than the 50 ms pause below during which the wait
        // must still hold.
        periodos.esperaRed
            = llega || local ? std::chrono::hours(1) : std::chrono::milliseconds(100);
        AppState &e = nuevo(QStringLiteral("guardado"), periodos);
        auto conectividad = std::make_unique<ConectividadManual>(alEmpezar);
        // Ownership goes to the session in the next statement; this plain pointer is kept to
        // switch the network later and is valid as long as the session holds the source.
        ConectividadManual *red = conectividad.get();
        e.setConectividad(std::move(conectividad));

        bool fin = false;
        seguir(e.init(), &fin);
        if (alEmpezar == Conectividad::Estado::SinRed && !local) {
            QTest::qWait(50);
            QVERIFY(!fin);
            QVERIFY(!e.listo());
            // The wait comes before any request. The stored entry must also still be there, since
            // being without network is no reason to discard the session.
            QVERIFY(m_server->requests().isEmpty());
            QCOMPARE(m_llavero->valor, QStringLiteral("guardado"));
            if (llega) {
                red->poner(Conectividad::Estado::SinRed); // another change, still none
                QTest::qWait(20);
                QVERIFY(!fin);
                red->poner(Conectividad::Estado::ConRed);
            }
        }
        QTRY_VERIFY(fin);

        QVERIFY(e.listo());
        QCOMPARE(e.usuario().has_value(), restaurada);
        QCOMPARE(m_llavero->valor,
            restaurada ? std::optional(QStringLiteral("guardado")) : std::nullopt);
        QCOMPARE(e.error(), std::nullopt);
    }

    void conectividadSistema_sinInformacionDeRed()
    {
        // Where the platform has no network information, nothing waits.
        ConectividadSistema red;
        // The first question loads the backend, if the platform has one.
        const Conectividad::Estado estado = red.estado();
        // instance() is null until a backend has been loaded, so this test has to come after the
        // question above. With a backend the state depends on the machine, and there is no fixed
        // value to compare with, hence the skip.
        if (QNetworkInformation::instance())
            QSKIP("this machine has a network information backend");
        QCOMPARE(estado, Conectividad::Estado::Desconocido);
    }

    void login_correcto()
    {
        AppState &e = nuevo(std::nullopt, periodosCortos());
        e.cambiarServidor(m_server->url());
        QSignalSpy espia(&e, &AppState::cambiado);
        bool cargandoAlEmpezar = false;
        // Connected after the spy, so by the time this runs the spy has already counted the same
        // emission: a count of 1 means the first notification. It records whether cargando() was
        // already true then, which cannot be seen once the login has ended.
        connect(&e, &AppState::cambiado, this, [&] {
            if (espia.count() == 1)
                cargandoAlEmpezar = e.cargando();
        });

        QVERIFY(!lanza(e.login(QStringLiteral("ana"), QStringLiteral("secreta"))));

        // One notification at the start, with cargando() true, and one at the end. What the
        // sign-in loads in between (user, states, panel) does not notify on its own.
        QCOMPARE(espia.count(), 2);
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
        QCOMPARE(Actualizador::servidor(), m_server->url());
        // The sign-in request carries no token; those that follow carry the one just received.
        QCOMPARE(autorizacion("POST", "/api/v1/login"), QByteArray());
        QCOMPARE(autorizacion("GET", "/api/v1/yo"), QByteArray("Bearer tok-123"));
        const Trabajo empleadoConPanel{true, true, true, false};
        QCOMPARE(trabajo(empleadoConPanel), empleadoConPanel);
    }

    void login_llaveroFalla_data()
    {
        QTest::addColumn<Llavero::Respuesta>("respuesta");
        QTest::newRow("refuses") << Llavero::Respuesta::Rechazado;
        QTest::newRow("does not answer") << Llavero::Respuesta::SinRespuesta;
    }

    void login_llaveroFalla()
    {
        // This run stays signed in with the token in memory; the user is told once.
        QFETCH(Llavero::Respuesta, respuesta);
        AppState &e = nuevo(std::nullopt, periodosCortos());
        // Set after the object exists and left in place for the rest of the test, so the second
        // sign-in below meets the same failing store. That is what makes the last check
        // meaningful: the store fails again, yet the notice stays down.
        m_llavero->respuesta = respuesta;
        QSignalSpy espia(&e, &AppState::cambiado);
        entrar(e);
        QCOMPARE(e.token(), QString::fromLatin1(tokenServidor));
        QCOMPARE(m_llavero->valor, std::nullopt);
        QCOMPARE(e.error(), std::nullopt);
        QVERIFY(e.avisoSesionNoGuardada());
        QCOMPARE(espia.count(), 4); // the server, start of the sign-in, the notice, its end
        const Trabajo empleadoConPanel{true, true, true, false};
        QCOMPARE(trabajo(empleadoConPanel), empleadoConPanel);

        e.descartarAviso();
        QVERIFY(!e.avisoSesionNoGuardada());
        QVERIFY(!lanza(e.logout()));
        entrar(e);
        QVERIFY(!e.avisoSesionNoGuardada()); // once per run
    }

    void login_llaveroAcepta_sinAviso()
    {
        AppState &e = nuevo();
        entrar(e);
        QCOMPARE(m_llavero->valor, QString::fromLatin1(tokenServidor));
        QVERIFY(!e.avisoSesionNoGuardada());
    }

    // All three bodies arrive with status 200, so only the check on the token itself can stop the
    // sign-in. A number is not converted to text: `{"token":5}` counts as no token.
    void login_sinTokenDeTexto_data()
    {
        QTest::addColumn<QByteArray>("respuesta");
        QTest::newRow("no token") << QByteArray(R"({"ok":true})");
        QTest::newRow("numeric token") << QByteArray(R"({"token":5})");
        QTest::newRow("token null") << QByteArray(R"({"token":null})");
    }

    void login_sinTokenDeTexto()
    {
        QFETCH(QByteArray, respuesta);
        m_server->route("POST", "/api/v1/login", Reply::json(200, respuesta));
        AppState &e = nuevo();
        e.cambiarServidor(m_server->url());
        QSignalSpy espia(&e, &AppState::cambiado);

        // A reply of the wrong shape is not an API error: the exception reaches the caller and
        // error() stays unset. cargando() must still go back to false, so the end of the sign-in
        // is notified on this path too.
        QVERIFY(lanza(e.login(QStringLiteral("ana"), QStringLiteral("secreta"))));

        QCOMPARE(espia.count(), 2);
        QVERIFY(!e.cargando());
        QCOMPARE(e.error(), std::nullopt);
        QCOMPARE(e.token(), std::nullopt);
        QCOMPARE(m_llavero->valor, std::nullopt);
        // The address is saved only once "/login" has given a token, so a server that answers
        // nonsense does not replace the one in the preferences.
        QVERIFY(!QSettings().contains(QStringLiteral("servidor")));
        QVERIFY(m_server->requests("GET", "/api/v1/yo").isEmpty());
    }

    // Covers where the error text comes from: the field messages of a 422, the `message` of a 500,
    // or "Error 503" made from the status when the body is empty. `servidorGuardado` is false only
    // for the row where "/login" itself fails; from there on the address has been accepted and
    // stays saved even though the session is dropped.
    void login_falla_data()
    {
        QTest::addColumn<QByteArray>("ruta");
        QTest::addColumn<int>("estado");
        QTest::addColumn<QByteArray>("respuesta");
        QTest::addColumn<QString>("error"); // empty: not an ApiException, reaches the caller
        QTest::addColumn<bool>("servidorGuardado");
        QTest::newRow("credentials")
            << QByteArray("/api/v1/login") << 422
            << QByteArray(R"({"errors":{"username":["Datos incorrectos"]}})")
            << QStringLiteral("Datos incorrectos") << false;
        QTest::newRow("/yo fails")
            << QByteArray("/api/v1/yo") << 500 << QByteArray(R"({"message":"Fallo interno"})")
            << QStringLiteral("Fallo interno") << true;
        QTest::newRow("/yo malformed")
            << QByteArray("/api/v1/yo") << 200 << QByteArray("{}") << QString() << true;
        QTest::newRow("/empleado fails") << QByteArray("/api/v1/empleado") << 503 << QByteArray()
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

        // The two outcomes exclude each other. "/yo malformed" has an empty `error`, so the call
        // must throw and error() must be unset; "/yo fails" must not throw and leaves "Fallo
        // interno".
        QCOMPARE(lanzo, error.isEmpty());
        QCOMPARE(e.error(), error.isEmpty() ? std::nullopt : std::optional(error));
        QVERIFY(!e.cargando());
        // No half session, whatever the failure.
        QCOMPARE(e.token(), std::nullopt);
        QCOMPARE(e.usuario(), std::nullopt);
        QCOMPARE(m_llavero->valor, std::nullopt);
        QVERIFY(e.estados().isEmpty());
        QVERIFY(!temporizadorActivo(e, "actualizacion"));
        QCOMPARE(QSettings().value(QStringLiteral("servidor")).toString(),
            servidorGuardado ? m_server->url() : QString());
    }

    void logout_servidorCaido()
    {
        AppState &e = nuevo(std::nullopt, periodosCortos());
        entrar(e);
        // The port must be read before the server is destroyed, as servidorDeVuelta() needs it to
        // listen at the same address.
        const quint16 puerto = m_server->port();
        m_server.reset();
        QSignalSpy espia(&e, &AppState::cambiado);

        QVERIFY(!lanza(e.logout()));

        QCOMPARE(espia.count(), 1);
        PASO(sinRastroDeSesion(e));
        QCOMPARE(e.error(), std::nullopt);
        QVERIFY(!Actualizador::servidor().isEmpty()); // signing out leaves it as it was
        // The server comes back and gets nothing.
        PASO(servidorDeVuelta(puerto));
        QCOMPARE(trabajo(), Trabajo{});
    }

    void logout_inmediato_data() { filasLogout(); }

    void logout_inmediato()
    {
        // The session ends in the call itself, whatever the server does: the token and
        // the user leave memory, the stored entry goes, every timer and the real-time
        // channel stop. Only "/logout" still goes out with the old token, and its
        // answer changes nothing; a quit meanwhile reports no leave.
        QFETCH(QString, servidor);
        // The text has to match the row values supplied by filasLogout(), as does "se calla"
        // further down; a renamed row would silently take the other branch.
        const bool noEsta = servidor == QLatin1String("no está");
        auto pusher = std::make_unique<PusherServer>(
            *m_server, QStringLiteral("clave"), QStringLiteral("secreto"));
        // Replaces the normal user with one that carries a real-time key and channel, so that the
        // sign-in also opens the channel that the logout has to close.
        rutasSesion(
            *m_server, usuarioJson(true, true, R"({"key":"clave","channel":"private-panel"})"));
        AppState &e = nuevo(std::nullopt, periodosCortos());
        entrar(e);
        // Logging out before the subscription is complete would test a channel that was never up.
        // Both conditions are retried until the connection exists and has joined the channel.
        QTRY_VERIFY(pusher->lastConnection() > 0
            && pusher->subscriptions(pusher->lastConnection())
                   .contains(QStringLiteral("private-panel")));
        m_server->route("POST", "/api/v1/logout", respuestaLogout(servidor));
        const quint16 puerto = m_server->port();
        if (noEsta) {
            // The real-time server was built on top of `*m_server`, so it is destroyed first.
            pusher.reset();
            m_server.reset();
        } else {
            m_server->clearRequests();
        }
        // Taken as a base to compare with at the end: the sign-in has already authorised the
        // channel, and an increase would mean that the client tried to join again after the
        // logout.
        const int autorizaciones = pusher ? pusher->authRequests() : 0;
        QSignalSpy espia(&e, &AppState::cambiado);

        bool fin = false;
        // Started but not waited for: everything checked up to the next retry must already be true
        // when the call returns, before the server can have answered "/logout".
        seguir(e.logout(), &fin);

        // Before the event loop runs again.
        QCOMPARE(espia.count(), 1);
        PASO(sinRastroDeSesion(e));
        QVERIFY(!temporizadorActivo(e, "actualizacion"));
        QVERIFY(!lanza(e.marcarSalida()));

        if (noEsta) {
            QTRY_VERIFY(fin);
            // The server comes back and gets nothing, the real-time handshake included.
            PASO(servidorDeVuelta(puerto));
            QCOMPARE(trabajo(), Trabajo{});
        } else {
            QTRY_COMPARE(m_server->requests("POST", "/api/v1/logout").size(), 1);
            QCOMPARE(autorizacion("POST", "/api/v1/logout"), QByteArray("Bearer tok-123"));
            QTRY_COMPARE(pusher->openConnections(), 0);
            // Requests that ticks had started before the click may still land; after
            // them, several heartbeat and panel periods pass with nothing going out.
            QTest::qWait(100);
            m_server->clearRequests();
            QTest::qWait(5 * int(periodosCortos().panel.count()));
            // The silent server must still be holding the answer at this point, which shows that
            // the session ended without it. For the other rows `fin` may already be set.
            if (servidor == QLatin1String("se calla"))
                QVERIFY(!fin);
            QTRY_VERIFY(fin);
            // No request can equal "<ninguna>", so the first one found fails the comparison and
            // its method and path are printed, which says more than a check that the list is
            // empty.
            for (const Request &r : m_server->requests())
                QCOMPARE(r.method + ' ' + r.path, QByteArray("<ninguna>"));
            QCOMPARE(pusher->authRequests(), autorizaciones);
        }
        // Still the single notification of the call itself: the answer to "/logout", its failure
        // or its absence adds none.
        QCOMPARE(espia.count(), 1);
        QCOMPARE(e.token(), std::nullopt);
        QCOMPARE(e.error(), std::nullopt);
    }

    void limpiar_detieneTodo()
    {
        // Whoever started the periodic work, a session that ends (here a failed
        // sign-in) stops it.
        AppState &e = nuevo(std::nullopt, periodosCortos());
        e.cambiarServidor(m_server->url());
        // Starts the timers with no session at all, so that whatever stops them later cannot rely
        // on the sign-in having started them.
        e.arrancarTimers();
        QVERIFY(temporizadorActivo(e, "actualizacion"));
        m_server->route("POST", "/api/v1/login", Reply::json(401, R"({"message":"No"})"));
        QVERIFY(!lanza(e.login(QStringLiteral("ana"), QStringLiteral("mala"))));
        QCOMPARE(e.error(), QStringLiteral("No"));
        QCOMPARE(trabajo(), Trabajo{});
    }

    void login_adelantado_data()
    {
        QTest::addColumn<QByteArray>("metodo");
        QTest::addColumn<QByteArray>("ruta"); // the answer the sign-in is waiting for
        for (const auto &[metodo, ruta] :
            {std::pair<const char *, const char *>{"POST", "/api/v1/login"}, {"GET", "/api/v1/yo"},
                {"GET", "/api/v1/estados"}, {"GET", "/api/v1/empleado"},
                {"GET", "/api/v1/panel"}}) {
            QTest::addRow("logout during %s", ruta) << QByteArray(metodo) << QByteArray(ruta);
        }
    }

    void login_adelantado()
    {
        // A sign-in whose session ends while it waits stops there: no user, no data,
        // no timers for a session that no longer exists.
        QFETCH(QByteArray, metodo);
        QFETCH(QByteArray, ruta);
        bool fin = false;
        AppState &e = loginEnEspera(metodo, ruta, &fin);
        QVERIFY(!fin);
        QVERIFY(!lanza(e.logout()));
        // Created after the logout, so the notification of the logout itself is not counted and
        // the only one left is that of the sign-in ending.
        QSignalSpy espia(&e, &AppState::cambiado);
        QTRY_VERIFY(fin);

        QCOMPARE(espia.count(), 1); // only the end of the sign-in
        QVERIFY(!e.cargando());
        PASO(sinRastroDeSesion(e));
        QCOMPARE(e.error(), std::nullopt);
        QCOMPARE(trabajo(), Trabajo{});
    }

    void login_segundaLlamadaIgnorada_data()
    {
        QTest::addColumn<QByteArray>("metodo");
        QTest::addColumn<QByteArray>("ruta"); // the answer the first sign-in waits for
        QTest::newRow("during /login") << QByteArray("POST") << QByteArray("/api/v1/login");
        QTest::newRow("during /yo") << QByteArray("GET") << QByteArray("/api/v1/yo");
        QTest::newRow("during /panel") << QByteArray("GET") << QByteArray("/api/v1/panel");
    }

    void login_segundaLlamadaIgnorada()
    {
        // One sign-in at a time, whatever the screen does: a second call while one runs
        // sends nothing, notifies nothing and leaves the first to finish.
        QFETCH(QByteArray, metodo);
        QFETCH(QByteArray, ruta);
        bool fin = false;
        AppState &e = loginEnEspera(metodo, ruta, &fin);
        QSignalSpy espia(&e, &AppState::cambiado);

        QVERIFY(!lanza(e.login(QStringLiteral("intruso"), QStringLiteral("x"))));

        QCOMPARE(espia.count(), 0);
        QVERIFY(e.cargando());
        QTRY_VERIFY(fin);
        QCOMPARE(m_server->requests("POST", "/api/v1/login").size(), 1);
        // With a single "/login" request recorded, the first is also the only one; its body shows
        // that it belongs to the first user and not to the ignored call.
        QVERIFY(!m_server->requests("POST", "/api/v1/login").first().body.contains("intruso"));
        QCOMPARE(e.token(), QString::fromLatin1(tokenServidor));
        QVERIFY(e.usuario());
        QVERIFY(!e.cargando());
        QCOMPARE(e.error(), std::nullopt);
    }

    void cambiarServidor_data()
    {
        QTest::addColumn<QString>("texto");
        QTest::addColumn<QString>("esperado");
        const QString defecto = AppConfig::servidorPorDefecto;
        QTest::newRow("empty") << QString() << defecto;
        QTest::newRow("blank") << QStringLiteral("  \t") << defecto;
        QTest::newRow("host:port/")
            << QStringLiteral("srv.example:8443/") << QStringLiteral("https://srv.example:8443");
        QTest::newRow("http kept")
            << QStringLiteral(" http://srv//") << QStringLiteral("http://srv");
        QTest::newRow("path kept")
            << QStringLiteral("https://srv/base/") << QStringLiteral("https://srv/base");
    }

    void cambiarServidor()
    {
        QFETCH(QString, texto);
        QFETCH(QString, esperado);
        AppState &e = nuevo();
        QSignalSpy espia(&e, &AppState::cambiado);
        e.cambiarServidor(texto);
        QCOMPARE(e.servidor(), esperado);
        QCOMPARE(espia.count(), 1);
        // Changing the address affects only this run. It reaches the preferences later, when a
        // sign-in gets its token.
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
            // Disposing of the session is not signing out: the stored entry and the saved server
            // stay, and the block ends so that the first object is gone before the second one
            // starts.
            primera.dispose();
        }
        // A separate handle on the same service reads the entry directly, so the check does not
        // depend on what either AppState believes it has stored.
        LlaveroSistema guardado(servicio);
        QCOMPARE(completar(guardado.leer()).token, QString::fromLatin1(tokenServidor));

        AppState segunda(std::make_unique<LlaveroSistema>(servicio), periodosLargos());
        QVERIFY(!lanza(segunda.init()));
        QCOMPARE(segunda.token(), QString::fromLatin1(tokenServidor));
        QVERIFY(segunda.usuario());
        QCOMPARE(segunda.servidor(), m_server->url());

        QVERIFY(!lanza(segunda.logout()));
        const Llavero::Lectura leido = completar(guardado.leer());
        // Both values are needed: a keyring that refused would also give no token. Hecho together
        // with no token means that it answered and the entry is really gone.
        QCOMPARE(leido.respuesta, Llavero::Respuesta::Hecho);
        QCOMPARE(leido.token, std::nullopt);
    }

    void respuestaTardia_data()
    {
        QTest::addColumn<QString>("operacion");
        QTest::addColumn<bool>("borrar"); // delete the object, else dispose of it
        QTest::addColumn<bool>("rechazo"); // the late answer refuses
        // Seven operations, each deleted or disposed of, each with a success or a refusal: 28
        // rows. The refused ones matter because an error path could also touch the object after it
        // has gone.
        for (const char *op :
            {"init", "login", "logout", "latir", "refrescarPanel", "cambiarEstado", "extender"}) {
            for (const bool rechazo : {false, true}) {
                const char *fin = rechazo ? ", refused" : "";
                QTest::addRow("%s, deleted%s", op, fin)
                    << QString::fromLatin1(op) << true << rechazo;
                QTest::addRow("%s, disposed of%s", op, fin)
                    << QString::fromLatin1(op) << false << rechazo;
            }
        }
    }

    void respuestaTardia()
    {
        QFETCH(QString, operacion);
        QFETCH(bool, borrar);
        QFETCH(bool, rechazo);
        AppState &e = nuevo(QStringLiteral("guardado"), periodosCortos());
        // init and login start without a session; the other operations need one to act on.
        if (operacion != QLatin1String("init") && operacion != QLatin1String("login"))
            entrar(e);
        // For init, which takes the address from the preferences; the explicit change below serves
        // login, which uses the current one.
        QSettings().setValue(QStringLiteral("servidor"), m_server->url());
        // Only after signing in: the sign-in also uses routes such as "/login" and "/panel", and
        // an early delay or refusal would hit it instead of the operation under test.
        const auto [metodo, ruta] = respuestaLenta(operacion, rechazo);
        e.cambiarServidor(m_server->url());

        bool fin = false;
        seguir(empezar(e, operacion), &fin);
        QTRY_VERIFY(!m_server->requests(metodo, ruta).isEmpty());

        // The answer comes only once the object is gone.
        QSignalSpy espia(&e, &AppState::cambiado);
        // Destroys the object that `e` refers to, so `e` must not be used from here on in this
        // case. What is left to check is that the pending task still runs to its end without it.
        if (borrar)
            m_estado.reset();
        else
            e.dispose();
        QTRY_VERIFY(fin);
        // With the object deleted there is no state to ask. After a disposal it still exists, and
        // must have neither notified nor left any periodic work running.
        if (!borrar) {
            QCOMPARE(espia.count(), 0); // disposal dropped the listeners
            QCOMPARE(trabajo(), Trabajo{});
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
        // Placed after entrar() so the sign-in gets quick, normal answers and only the operation
        // started next is slow.
        const auto [metodo, ruta] = respuestaLenta(operacion);
        bool fin = false;
        seguir(empezar(e, operacion), &fin);
        QTRY_VERIFY(!m_server->requests(metodo, ruta).isEmpty());

        QVERIFY(!lanza(e.logout()));
        // The logout notifies on its own, so the spy starts after it; any count now would come
        // from the late answer.
        QSignalSpy espia(&e, &AppState::cambiado);
        QTRY_VERIFY(fin);

        QCOMPARE(espia.count(), 0);
        QCOMPARE(e.usuario(), std::nullopt);
        QVERIFY(e.panel().isEmpty());
        QCOMPARE(e.error(), std::nullopt);
        // The late answer to latir and extender says `"reset":true`. After the logout it must not
        // lead to another read of "/empleado".
        QVERIFY(m_server->requests("GET", "/api/v1/empleado").size() <= 1); // sign-in's own
    }
};

// The tests need an event loop for the network and the timers but no windows, so the main uses
// QCoreApplication. The moc output is included below because the class with Q_OBJECT is defined in
// this source file and not in a header.
QTEST_GUILESS_MAIN(TestSesion)
#include "tst_sesion.moc"
