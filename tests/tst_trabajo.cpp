// Periodic work and the employee's actions of the session state.
#include "app_state_prueba.h"
#include "pusher_server.h"

#include <QSignalSpy>
#include <QTimer>
#include <nlohmann/json.hpp>

using namespace corvana;
using namespace corvana::test;

namespace {

// The key has to equal the one given to PusherServer in the tests, "clave", or the channel could
// not connect to it.
const QByteArray conTiempoReal = R"({"key":"clave","channel":"private-panel"})";
// Type 2 differs from the type 1 that a fresh session starts with, so a test can tell from
// stateTypeId alone whether this answer was taken over.
const QByteArray enPausa
    = R"({"state":{"state_type_id":2,"name":"Pausa","color":"#FFAA00","started_at":1700000500}})";

} // namespace

// Drives an AppState against a local HTTP server and judges it from outside: by the requests that
// reached the server, the signals emitted and the state left behind. Most tests sign in through
// sesion(), then replace single routes to shape the next answer, so the order of sign-in and
// route() matters.
class TestTrabajo : public PruebaEstado
{
    Q_OBJECT

private:
    // Signed in as a user of the given kind.
    AppState &sesion(bool empleado, bool panel, const QByteArray &tiempoReal = "null",
        Periodos periodos = periodosLargos())
    {
        // The routes must exist before login() asks for them. Long periods are the default so that
        // no timer ticks during a test and exact request counts hold; tests about the ticking pass
        // periodosCortos().
        rutasSesion(*m_server, usuarioJson(empleado, panel, tiempoReal));
        AppState &e = nuevo(std::nullopt, periodos);
        e.cambiarServidor(m_server->url());
        // QVERIFY would return without a value, which a function returning a reference cannot do.
        // qFail() records the failure but does not stop the caller, which carries on with the
        // session as it is.
        if (lanza(e.login(QStringLiteral("ana"), QStringLiteral("secreta"))))
            QTest::qFail("el inicio de sesión falló", __FILE__, __LINE__);
        return e;
    }

    // Counts everything since the server started, including what the sign-in fetched. Tests that
    // care about later requests subtract a count taken beforehand.
    int peticiones(const QByteArray &metodo, const QByteArray &ruta) const
    {
        return int(m_server->requests(metodo, ruta).size());
    }

    // Restricted to direct children, so that timers held by child objects such as the real-time
    // channel do not add to the session's own.
    static int timers(const AppState &e)
    {
        return int(e.findChildren<QTimer *>(Qt::FindDirectChildrenOnly).size());
    }

private Q_SLOTS:
    void initTestCase() { prepararPrograma(); }
    void init() { prepararPrueba(); }
    void cleanup() { terminarPrueba(); }

    // The channel needs three things at once: the panel permission, a key and a channel name. The
    // rows take them away one at a time, and the employee flag neither grants nor prevents it.
    void quienTieneQueTimers_data()
    {
        QTest::addColumn<bool>("empleado");
        QTest::addColumn<bool>("panel");
        QTest::addColumn<QByteArray>("tiempoReal");
        QTest::addColumn<bool>("conCanal");
        QTest::newRow("employee") << true << false << QByteArray("null") << false;
        QTest::newRow("panel with realtime") << false << true << conTiempoReal << true;
        QTest::newRow("panel with only a key")
            << false << true << QByteArray(R"({"key":"k"})") << false;
        QTest::newRow("panel with only a channel")
            << false << true << QByteArray(R"({"channel":"private-panel"})") << false;
        QTest::newRow("neither employee nor panel") << false << false << conTiempoReal << false;
        QTest::newRow("employee with panel") << true << true << conTiempoReal << true;
    }

    void quienTieneQueTimers()
    {
        QFETCH(bool, empleado);
        QFETCH(bool, panel);
        QFETCH(QByteArray, tiempoReal);
        QFETCH(bool, conCanal);
        // Created before the sign-in, because the channel connects as soon as the session starts
        // its work.
        PusherServer pusher(*m_server, QStringLiteral("clave"), QStringLiteral("secreto"));
        AppState &e = sesion(empleado, panel, tiempoReal, periodosCortos());
        QVERIFY(e.usuario());

        // Nothing is sent at once: the data has just been loaded.
        QCOMPARE(peticiones("GET", "/api/v1/empleado/heartbeat"), 0);
        QCOMPARE(peticiones("GET", "/api/v1/panel"), panel ? 1 : 0);
        // Compared as one value, so work that should not be running fails the test just like work
        // that is missing. After the sign-out everything must be back at the default.
        const Trabajo esperado{true, empleado, panel, conCanal};
        QCOMPARE(trabajo(esperado, &pusher), esperado);

        QVERIFY(!lanza(e.logout()));
        QCOMPARE(trabajo({}, &pusher), Trabajo{});
        // Polled because the timer objects may still exist for a moment after logout() has
        // finished.
        QTRY_COMPARE(timers(e), 0);
    }

    void losTicksTrabajan()
    {
        AppState &e = sesion(true, true, "null", periodosCortos());
        // Two heartbeats show that the timer repeats. The panel needs three requests for the same
        // proof, since the first of them is the load made by the sign-in.
        QTRY_VERIFY(peticiones("GET", "/api/v1/empleado/heartbeat") >= 2);
        QTRY_VERIFY(peticiones("GET", "/api/v1/panel") >= 3);
        // A tick has no caller to hand it credentials, so the request must carry the token that
        // login() obtained.
        QCOMPARE(
            m_server->requests("GET", "/api/v1/empleado/heartbeat").last().header("Authorization"),
            QByteArray("Bearer tok-123"));
        QVERIFY(!lanza(e.logout()));
        QCOMPARE(trabajo(), Trabajo{});
    }

    // Only the JSON boolean true asks for a reload. The text "true", the number 1, a failed
    // request and an answer that is not an object all leave the state alone, and none of them may
    // throw.
    void latir_reset_data()
    {
        QTest::addColumn<int>("estado");
        QTest::addColumn<QByteArray>("respuesta");
        QTest::addColumn<bool>("recarga");
        QTest::newRow("reset true") << 200 << QByteArray(R"({"reset":true})") << true;
        QTest::newRow("reset false") << 200 << QByteArray(R"({"reset":false})") << false;
        QTest::newRow("no reset") << 200 << QByteArray(R"({"ok":true})") << false;
        QTest::newRow("reset as text") << 200 << QByteArray(R"({"reset":"true"})") << false;
        QTest::newRow("reset as number") << 200 << QByteArray(R"({"reset":1})") << false;
        QTest::newRow("server fails") << 500 << QByteArray(R"({"message":"x"})") << false;
        QTest::newRow("not an object") << 200 << QByteArray("[true]") << false;
    }

    void latir_reset()
    {
        QFETCH(int, estado);
        QFETCH(QByteArray, respuesta);
        QFETCH(bool, recarga);
        AppState &e = sesion(true, false);
        // Replaced only after the sign-in, so the session starts with state type 1. The employee
        // route now answers type 2, which makes a reload visible in the state as well as in the
        // request count.
        m_server->route("GET", "/api/v1/empleado/heartbeat", Reply::json(estado, respuesta));
        m_server->route("GET", "/api/v1/empleado", Reply::json(200, enPausa));
        const int antes = peticiones("GET", "/api/v1/empleado");
        QSignalSpy espia(&e, &AppState::cambiado);

        // lanza() runs the task to its end and tells whether an exception came out of it, so from
        // here on the effects of the call can be checked directly.
        QVERIFY(!lanza(e.latir()));

        QCOMPARE(peticiones("GET", "/api/v1/empleado/heartbeat"), 1);
        QCOMPARE(peticiones("GET", "/api/v1/empleado") - antes, recarga ? 1 : 0);
        QCOMPARE(espia.count(), recarga ? 1 : 0);
        QCOMPARE(e.usuario()->state->stateTypeId, recarga ? 2 : 1);
        // A failed heartbeat happens in the background and must not put a message in front of the
        // user, so error() stays empty in the 500 row as well.
        QCOMPARE(e.error(), std::nullopt);
    }

    void tiempoReal_stateChangedRecargaElPanel()
    {
        PusherServer pusher(*m_server, QStringLiteral("clave"), QStringLiteral("secreto"));
        AppState &e = sesion(false, true, conTiempoReal);
        // An event triggered before the subscription is complete would reach nobody, and the wait
        // for the new rows would then time out.
        QTRY_VERIFY(pusher.lastConnection() > 0
            && pusher.subscriptions(pusher.lastConnection())
                   .contains(QStringLiteral("private-panel")));
        m_server->route("GET", "/api/v1/panel",
            Reply::json(200,
                R"([{"id":7,"name":"Luis","state":null},)"
                R"({"id":8,"name":"Marta","state":null}])"));
        QSignalSpy espia(&e, &AppState::cambiado);

        // The event names only a user and carries no row. Marta can therefore reach the panel only
        // through a new request, which makes the total two: one from the sign-in and one from the
        // event.
        pusher.trigger(QStringLiteral("private-panel"), QStringLiteral("state.changed"),
            nlohmann::ordered_json{{"user_id", 8}});

        QTRY_COMPARE(e.panel().size(), 2);
        QCOMPARE(e.panel().at(1).name, QStringLiteral("Marta"));
        QVERIFY(espia.count() >= 1);
        QCOMPARE(peticiones("GET", "/api/v1/panel"), 2); // the timer did not tick
    }

    void tiempoReal_rechazado_panelSigueYNuevoInicioReanuda()
    {
        // The real-time service refuses the application: the channel stops for good,
        // the 10 s reload carries on, and the next sign-in tries the channel again.
        PusherServer pusher(*m_server, QStringLiteral("clave"), QStringLiteral("secreto"));
        // Set before the sign-in, since the first connection is made during it and must already
        // meet the refusal.
        pusher.setCloseOnConnect(
            PusherServer::Close{4001, QStringLiteral("Application does not exist"), true});
        AppState &e = sesion(false, true, conTiempoReal, periodosCortos());
        QTRY_COMPARE(pusher.connectionsAccepted(), 1);
        QTRY_COMPARE(pusher.openConnections(), 0);
        // Several reconnection delays pass without a new connection.
        const Trabajo sinCanal{true, false, true, false};
        QCOMPARE(trabajo(sinCanal, &pusher), sinCanal);
        // Counting from here and asking for two more reloads shows that the timer goes on after
        // the refusal, not merely that it ran before it.
        const int recargas = peticiones("GET", "/api/v1/panel");
        QTRY_VERIFY(peticiones("GET", "/api/v1/panel") >= recargas + 2);
        QCOMPARE(pusher.connectionsAccepted(), 1);

        // Lifting the refusal alone brings no connection, because the channel has stopped; the new
        // login() starts another one. It is number 2, as the refused connection was number 1.
        pusher.setCloseOnConnect(std::nullopt);
        QVERIFY(!lanza(e.login(QStringLiteral("ana"), QStringLiteral("secreta"))));
        QTRY_VERIFY(pusher.lastConnection() == 2
            && pusher.subscriptions(2).contains(QStringLiteral("private-panel")));
    }

    void refrescarPanel_fallaYConservaFilas()
    {
        AppState &e = sesion(false, true);
        m_server->route("GET", "/api/v1/panel", Reply::json(500, R"({"message":"caído"})"));
        QSignalSpy espia(&e, &AppState::cambiado);
        QVERIFY(!lanza(e.refrescarPanel()));
        // The one row comes from the sign-in. Old rows are kept on a failure, since an emptied
        // panel would look as if nobody were there.
        QCOMPARE(e.panel().size(), 1);
        QCOMPARE(espia.count(), 0);
        QCOMPARE(e.error(), std::nullopt);
    }

    // Background calls that fail mark the session "sin conexión" (told by its own
    // signal, not cambiado), the next success clears it, and so does the sign-out.
    void sinConexion_data()
    {
        QTest::addColumn<bool>("empleado");
        QTest::addColumn<QByteArray>("ruta");
        QTest::addColumn<QByteArray>("bien");
        QTest::newRow("heartbeat")
            << true << QByteArray("/api/v1/empleado/heartbeat") << QByteArray(R"({"ok":true})");
        QTest::newRow("panel reload") << false << QByteArray("/api/v1/panel") << QByteArray("[]");
    }

    void sinConexion()
    {
        QFETCH(bool, empleado);
        QFETCH(QByteArray, ruta);
        QFETCH(QByteArray, bien);
        // The flags are opposite, so each session does just one kind of background work and the
        // other cannot clear or set the connection mark.
        AppState &e = sesion(empleado, !empleado);
        auto trabajar = [&e, empleado] { return lanza(empleado ? e.latir() : e.refrescarPanel()); };
        QSignalSpy conexion(&e, &AppState::conexionCambiada);
        QVERIFY(!e.sinConexion());

        m_server->route("GET", ruta, Reply::json(503, "{}"));
        QSignalSpy cambios(&e, &AppState::cambiado);
        QVERIFY(!trabajar());
        QVERIFY(e.sinConexion());
        // The signal tells of changes only: the first failure raises the count to 1, the second
        // leaves it there, and the success brings it to 2.
        QCOMPARE(conexion.count(), 1);
        QCOMPARE(cambios.count(), 0);
        QVERIFY(!trabajar()); // still failing: no new notice
        QCOMPARE(conexion.count(), 1);

        m_server->route("GET", ruta, Reply::json(200, bien));
        QVERIFY(!trabajar());
        QVERIFY(!e.sinConexion());
        QCOMPARE(conexion.count(), 2);

        m_server->route("GET", ruta, Reply::json(503, "{}"));
        QVERIFY(!trabajar());
        QVERIFY(e.sinConexion());
        QVERIFY(!lanza(e.logout()));
        QVERIFY(!e.sinConexion());
    }

    // The first answer is slow and arrives after the second: its older rows must not
    // replace the newer ones.
    void refrescarPanel_respuestaAdelantadaGana()
    {
        AppState &e = sesion(false, true);
        int llamadas = 0;
        // The counter is captured by reference and decides the answer: call 1 gets the old row
        // after 400 ms, call 2 the new row at once. It has to outlive both requests, which the
        // waits below make sure of.
        m_server->route("GET", "/api/v1/panel", [&llamadas](const Request &) {
            Reply r = ++llamadas == 1
                ? Reply::json(200, R"([{"id":1,"name":"Vieja","state":null}])")
                : Reply::json(200, R"([{"id":2,"name":"Nueva","state":null}])");
            if (llamadas == 1)
                r.delay = std::chrono::milliseconds(400);
            return r;
        });
        bool primera = false;
        bool segunda = false;
        seguir(e.refrescarPanel(), &primera);
        // Without this wait both requests could be under way together and reach the server in
        // either order, giving the slow answer to the wrong call.
        QTRY_COMPARE(llamadas, 1);
        seguir(e.refrescarPanel(), &segunda);
        QTRY_VERIFY(segunda);
        QCOMPARE(e.panel().value(0).name, QStringLiteral("Nueva"));
        // The late answer has to arrive before the last check means anything. At that point the
        // session must notice that a newer request has already been answered, and drop the old
        // row.
        QTRY_VERIFY(primera);
        QCOMPARE(e.panel().size(), 1);
        QCOMPARE(e.panel().value(0).name, QStringLiteral("Nueva"));
    }

    void refrescarPanel_soloParaQuienLoVe()
    {
        // The check is made on the client: a user without the panel causes no request at all,
        // rather than one that the server would turn down.
        AppState &e = sesion(true, false);
        QVERIFY(!lanza(e.refrescarPanel()));
        QCOMPARE(peticiones("GET", "/api/v1/panel"), 0);
    }

    void cambiarEstado_data()
    {
        // A successful answer replaces the state completely, so null and a missing field both
        // clear it. A refusal keeps type 1 and stores the server's message.
        QTest::addColumn<int>("estado");
        QTest::addColumn<QByteArray>("respuesta");
        QTest::addColumn<int>("tipoEsperado"); // 0: no state
        QTest::addColumn<QString>("error");
        QTest::newRow("new state") << 200 << enPausa << 2 << QString();
        QTest::newRow("state null") << 200 << QByteArray(R"({"state":null})") << 0 << QString();
        QTest::newRow("state absent") << 200 << QByteArray(R"({"ok":1})") << 0 << QString();
        QTest::newRow("refused") << 422 << QByteArray(R"({"message":"No permitido"})") << 1
                                 << QStringLiteral("No permitido");
    }

    void cambiarEstado()
    {
        QFETCH(int, estado);
        QFETCH(QByteArray, respuesta);
        QFETCH(int, tipoEsperado);
        QFETCH(QString, error);
        AppState &e = sesion(true, false);
        m_server->route("POST", "/api/v1/empleado/estado", Reply::json(estado, respuesta));
        QSignalSpy espia(&e, &AppState::cambiado);

        QVERIFY(!lanza(e.cambiarEstado(2)));

        // One notice per action, whether it was accepted or refused, since both change something
        // that is shown.
        QCOMPARE(espia.count(), 1);
        QCOMPARE(e.usuario()->state ? int(e.usuario()->state->stateTypeId) : 0, tipoEsperado);
        QCOMPARE(e.error(), error.isEmpty() ? std::nullopt : std::optional(error));
        QCOMPARE(
            QString::fromUtf8(m_server->requests("POST", "/api/v1/empleado/estado").last().body),
            QStringLiteral(R"({"state_type_id":2})"));
    }

    void cambiarEstado_exitoNoBorraError()
    {
        AppState &e = sesion(true, false);
        m_server->route("POST", "/api/v1/empleado/estado", Reply::json(422, R"({"message":"No"})"));
        QVERIFY(!lanza(e.cambiarEstado(2)));
        m_server->route("POST", "/api/v1/empleado/estado", Reply::json(200, enPausa));
        QVERIFY(!lanza(e.cambiarEstado(2)));
        QCOMPARE(e.usuario()->state->stateTypeId, 2);
        // error() still holds the message of the first call: a successful action does not clear
        // it. The record in accionFallida() behaves differently and disappears on success.
        QCOMPARE(e.error(), QStringLiteral("No"));
    }

    void cambiarEstado_respuestaMalFormadaLlegaAlLlamador()
    {
        AppState &e = sesion(true, false);
        m_server->route(
            "POST", "/api/v1/empleado/estado", Reply::json(200, R"({"state":{"name":"sin id"}})"));
        // A refusal by the server is absorbed into error(), but an answer that cannot be decoded
        // is thrown to the caller. Decoding comes before the assignment, so the old state
        // survives.
        QVERIFY(lanza(e.cambiarEstado(2)));
        QCOMPARE(e.usuario()->state->stateTypeId, 1);
        QCOMPARE(e.error(), std::nullopt);
    }

    void extender_data()
    {
        QTest::addColumn<int>("estado");
        QTest::addColumn<QString>("error");
        QTest::newRow("accepted") << 200 << QString();
        QTest::newRow("refused") << 422 << QStringLiteral("Fuera de horario");
    }

    void extender()
    {
        QFETCH(int, estado);
        QFETCH(QString, error);
        AppState &e = sesion(true, false);
        // Both rows send the same message. With status 200 it must be ignored, which shows that
        // the status decides about the error and not the presence of a text.
        m_server->route("POST", "/api/v1/empleado/extender",
            Reply::json(estado, R"({"message":"Fuera de horario"})"));
        m_server->route("GET", "/api/v1/empleado", Reply::json(200, enPausa));
        const int antes = peticiones("GET", "/api/v1/empleado");
        QSignalSpy espia(&e, &AppState::cambiado);

        QVERIFY(!lanza(e.extender(30)));

        const bool ok = error.isEmpty();
        // An accepted extension also reads the employee's state again, yet the listeners get a
        // single notice, sent for the outcome as a whole.
        QCOMPARE(espia.count(), 1);
        QCOMPARE(peticiones("GET", "/api/v1/empleado") - antes, ok ? 1 : 0);
        QCOMPARE(e.usuario()->state->stateTypeId, ok ? 2 : 1);
        QCOMPARE(e.error(), ok ? std::nullopt : std::optional(error));
        QCOMPARE(m_server->requests("POST", "/api/v1/empleado/extender").last().body,
            QByteArray(R"({"minutes":30})"));
    }

    // A refused action is kept with what was asked, numbered, until an action succeeds;
    // the busy marks follow the request.
    void accionFallida_guardaLoPedidoHastaUnExito()
    {
        AppState &e = sesion(true, false);
        QSignalSpy acciones(&e, &AppState::accionesCambiadas);
        Reply rechazo = Reply::json(503, R"({"message":"En mantenimiento"})");
        // The delay keeps the request open long enough to observe the busy mark; the task is
        // started here and awaited further down.
        rechazo.delay = std::chrono::milliseconds(100);
        m_server->route("POST", "/api/v1/empleado/estado", rechazo);
        auto tarea = e.cambiarEstado(2);
        // True before the event loop has run again, so the mark is set by the call itself. It
        // belongs to the requested type alone, which is why type 1 stays free.
        QVERIFY(e.cambiando(2));
        QVERIFY(!e.cambiando(1));
        QVERIFY(!lanza(std::move(tarea)));
        QVERIFY(!e.cambiando(2));
        // One signal when the mark is set and one when it is removed.
        QCOMPARE(acciones.count(), 2);
        QVERIFY(e.accionFallida());
        QCOMPARE(e.accionFallida()->tipo, AccionFallida::Tipo::CambioEstado);
        QCOMPARE(e.accionFallida()->valor, 2);
        // Neither the call nor the refusal contains the name, so it has to come from data the
        // session already holds.
        QCOMPARE(e.accionFallida()->nombre, QStringLiteral("Pausa"));
        QCOMPARE(e.accionFallida()->mensaje, QStringLiteral("En mantenimiento"));
        const quint64 primero = e.accionFallida()->numero;

        m_server->route(
            "POST", "/api/v1/empleado/extender", Reply::json(422, R"({"message":"No"})"));
        QVERIFY(!lanza(e.extender(60)));
        QCOMPARE(e.accionFallida()->tipo, AccionFallida::Tipo::Extension);
        QCOMPARE(e.accionFallida()->valor, 60);
        // The number grows with every failure, so a listener can tell a new failure from the one
        // it has already shown, even if the contents were equal.
        QVERIFY(e.accionFallida()->numero > primero);

        m_server->route("POST", "/api/v1/empleado/estado", Reply::json(200, enPausa));
        QVERIFY(!lanza(e.cambiarEstado(2)));
        QVERIFY(!e.accionFallida());
        QCOMPARE(e.error(), QStringLiteral("No")); // the login screen's field stays as it was
    }

    // "Reintentar" repeats exactly the failed action, once however often it is asked
    // while it runs; without a failure it sends nothing.
    void reintentar_unaSolaPeticion()
    {
        AppState &e = sesion(true, false);
        QVERIFY(!lanza(e.reintentar()));
        QCOMPARE(peticiones("POST", "/api/v1/empleado/estado"), 0);
        QCOMPARE(peticiones("POST", "/api/v1/empleado/extender"), 0);

        m_server->route("POST", "/api/v1/empleado/extender", Reply::json(503, "{}"));
        QVERIFY(!lanza(e.extender(90)));
        m_server->route("POST", "/api/v1/empleado/extender", tarde("{}"));
        // Both calls are made without returning to the event loop, so the first is certainly
        // unfinished when the second comes. The total of two requests is the original failure plus
        // one retry; the second call ends without sending.
        auto primera = e.reintentar();
        auto segunda = e.reintentar();
        QVERIFY(!lanza(std::move(segunda)));
        QVERIFY(!lanza(std::move(primera)));
        QCOMPARE(peticiones("POST", "/api/v1/empleado/extender"), 2);
        // The minutes come from the stored failure, as reintentar() takes no argument.
        QCOMPARE(m_server->requests("POST", "/api/v1/empleado/extender").last().body,
            QByteArray(R"({"minutes":90})"));
        QVERIFY(!e.accionFallida());
        QCOMPARE(peticiones("POST", "/api/v1/empleado/estado"), 0);
    }

    void accionFallida_seOlvidaAlSalirODescartar()
    {
        AppState &e = sesion(true, false);
        m_server->route("POST", "/api/v1/empleado/estado", Reply::json(503, "{}"));
        QVERIFY(!lanza(e.cambiarEstado(2)));
        QSignalSpy espia(&e, &AppState::cambiado);
        // Discarding removes the record without sending anything and announces it once. The action
        // is then made to fail again, so that the sign-out has a record to clear.
        e.descartarFallo();
        QVERIFY(!e.accionFallida());
        QCOMPARE(espia.count(), 1);
        QVERIFY(!lanza(e.cambiarEstado(2)));
        QVERIFY(e.accionFallida());
        QVERIFY(!lanza(e.logout()));
        QVERIFY(!e.accionFallida());
    }

    // The workday's end follows the session: an employee's record arms it, an
    // extension reads the new one, signing out clears it.
    void jornada_sigueALaSesion()
    {
        AppState &otro = sesion(false, false);
        QCOMPARE(otro.jornada().fin(), std::nullopt);
        QVERIFY(!lanza(otro.logout()));

        AppState &e = sesion(true, false);
        QCOMPARE(e.jornada().fin(), 1700030000);
        m_server->route("POST", "/api/v1/empleado/extender", Reply::json(200, "{}"));
        QByteArray yo = usuarioJson(true, false);
        // The new end is 3600 s later, matching the 60 minutes asked for. It is placed in the user
        // record because the session takes the end from there and does not compute it.
        yo.replace("1700030000", "1700033600");
        m_server->route("GET", "/api/v1/yo", Reply::json(200, yo));
        QVERIFY(!lanza(e.extender(60)));
        QCOMPARE(e.jornada().fin(), 1700033600);
        QCOMPARE(e.usuario()->workdayEnd, 1700033600);
        QCOMPARE(e.usuario()->name, QStringLiteral("Ana Pérez"));

        // A record that cannot be read again leaves the extension and the old end.
        m_server->route("GET", "/api/v1/yo", Reply::json(503, "{}"));
        // The server accepts the extension but the record cannot be read. The end stays at
        // 1700033600 instead of becoming 1700035400, which confirms that nothing is added locally,
        // and the action still counts as successful.
        QVERIFY(!lanza(e.extender(30)));
        QVERIFY(!e.accionFallida());
        QCOMPARE(e.jornada().fin(), 1700033600);

        QVERIFY(!lanza(e.logout()));
        QCOMPARE(e.jornada().fin(), std::nullopt);
    }

    void marcarSalida_data()
    {
        QTest::addColumn<bool>("empleado");
        QTest::addColumn<bool>("conSesion");
        QTest::addColumn<int>("estado");
        QTest::addColumn<int>("esperadas");
        QTest::newRow("employee") << true << true << 200 << 1;
        QTest::newRow("the server fails") << true << true << 500 << 1;
        QTest::newRow("not an employee") << false << true << 200 << 0;
        QTest::newRow("no session") << true << false << 200 << 0;
    }

    // The request goes out only for a signed-in employee. Marking the exit neither signs out nor
    // emits cambiado, and a server failure passes without an exception, so a caller that is
    // shutting down is not held up by it.
    void marcarSalida()
    {
        QFETCH(bool, empleado);
        QFETCH(bool, conSesion);
        QFETCH(int, estado);
        QFETCH(int, esperadas);
        AppState &e = sesion(empleado, true);
        if (!conSesion)
            QVERIFY(!lanza(e.logout()));
        m_server->route("POST", "/api/v1/empleado/leave", Reply::json(estado, {}));
        QSignalSpy espia(&e, &AppState::cambiado);

        QVERIFY(!lanza(e.marcarSalida()));

        QCOMPARE(peticiones("POST", "/api/v1/empleado/leave"), esperadas);
        QCOMPARE(espia.count(), 0);
        QCOMPARE(e.usuario().has_value(), conSesion);
    }

    void arrancarTimers_reemplaza()
    {
        PusherServer pusher(*m_server, QStringLiteral("clave"), QStringLiteral("secreto"));
        AppState &e = sesion(true, true, conTiempoReal, periodosCortos());
        // The first connection must be up before the restart; otherwise the count of two accepted
        // connections below could not be relied on.
        QTRY_COMPARE(pusher.openConnections(), 1);
        const auto canales = [&e] { return e.findChildren<TiempoReal *>().size(); };
        QCOMPARE(canales(), 1);

        e.arrancarTimers();

        // The old channel goes, a new one connects; one set of timers keeps working.
        QTRY_COMPARE(pusher.connectionsAccepted(), 2);
        QTRY_COMPARE(pusher.openConnections(), 1);
        QTRY_COMPARE(canales(), 1);
        // A second set added to the first would make six. The old objects may linger briefly,
        // hence the polling.
        QTRY_COMPARE(timers(e), 3);
        const Trabajo todo{true, true, true, true};
        QCOMPARE(trabajo(todo, &pusher), todo);
    }

    void conEstado_copiaTodoMenosElEstado()
    {
        AppState &e = sesion(true, true, conTiempoReal);
        const Usuario original = *e.usuario();
        const EstadoActual pausa{2, QStringLiteral("Pausa"), QStringLiteral("#FFAA00"), 1700000500};
        Usuario copia = AppState::conEstado(original, pausa);
        QCOMPARE(copia.state, pausa);
        QCOMPARE(AppState::conEstado(original, std::nullopt).state, std::nullopt);
        // Putting the original state back lets one comparison cover all other fields, including
        // any added to the type's equality later.
        copia.state = original.state;
        QCOMPARE(copia, original);
    }

    void novedades_sinCambios()
    {
        AppState &e = sesion(false, false);
        // The list mixes a text with a number, which has to come out as the text "2", and the
        // unknown key "z" must be ignored.
        m_server->route("GET", "/api/v1/app/novedades",
            Reply::json(200,
                R"({"acerca_de":{"nombre":"Corvana"},"versiones":[{"v":"1.2","fecha":"hoy",)"
                R"("cambios":["uno",2]}],"z":1})"));
        QSignalSpy espia(&e, &AppState::cambiado);
        const Novedades leidas = completar(e.novedades());
        QCOMPARE(leidas.acercaDe.nombre, QStringLiteral("Corvana"));
        QCOMPARE(leidas.versiones.size(), 1);
        QCOMPARE(leidas.versiones[0].cambios, QStringList({"uno", "2"}));
        // The news goes to the caller alone. It is not part of the session, so listeners must not
        // be told of a change.
        QCOMPARE(espia.count(), 0);

        // An answer that is not an object is a decoding failure, not empty news.
        m_server->route("GET", "/api/v1/app/novedades", Reply::json(200, "[]"));
        QCOMPARE(nombre(esperar(e.novedades()).desenlace.tipo),
            nombre(test::Desenlace::Tipo::Decodificacion));
        QCOMPARE(espia.count(), 0);
    }
};

QTEST_GUILESS_MAIN(TestTrabajo)
#include "tst_trabajo.moc"
