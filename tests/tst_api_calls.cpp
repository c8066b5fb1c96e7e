/*
 * Drives ApiClient calls by name against a local HTTP server and checks both the request that goes
 * out and how each prepared answer ends. A data row names a call; llamar makes the real call, and
 * rutaDe gives the method and path the server should see, so a name must be known to both before a
 * row can use it. The resumen overloads wait for the task and reduce its result to an outcome plus
 * text, which lets calls with different value types share one table. The last two tests skip that
 * reduction and look at the decoded values, because they are about order.
 */
#include "api_client.h"
#include "local_server.h"
#include "red_espera.h"

#include <QTest>
#include <functional>
#include <nlohmann/json.hpp>

using namespace corvana;
using corvana::test::Desenlace;
using corvana::test::esperar;
using corvana::test::LocalServer;
using corvana::test::Reply;

// Lets the outcome type be a column of respuestas_data; it has to stand at global scope, ahead of
// the first use in addColumn and QFETCH.
Q_DECLARE_METATYPE(corvana::test::Desenlace::Tipo)

namespace {

// Runs one call by name and reports how it ended; the value, when there is one, as JSON text.
struct Llamada
{
    Desenlace desenlace;
    // Stays empty after a failure and for calls that yield no value, so only the outcome tells
    // those two apart.
    QByteArray valor;
};

// The text function runs only on success. Callers name T themselves, as in resumen<Json>, because
// it cannot be deduced when a lambda or a plain function has to convert to std::function.
template <typename T>
Llamada resumen(QCoro::Task<T> tarea, std::function<QByteArray(const T &)> comoTexto = {})
{
    auto r = esperar(std::move(tarea));
    Llamada l{r.desenlace, {}};
    if (r.ok() && comoTexto)
        l.valor = comoTexto(*r.valor);
    return l;
}

// Tasks without a value need their own overload: the template would form a reference to void.
Llamada resumen(QCoro::Task<> tarea)
{
    return {esperar(std::move(tarea)).desenlace, {}};
}

// dump() without arguments prints compact JSON, so expected texts in the tables are written
// without blanks.
QByteArray texto(const Json &valor)
{
    return QByteArray::fromStdString(valor.dump());
}

// The arguments are fixed here and the bodies in enElCable_data mirror them: 3 becomes
// {"state_type_id":3} and 90 becomes {"minutes":90}. Change both together. A name that matches no
// branch ends the program through qFatal instead of passing as an empty result.
Llamada llamar(const ApiClient &c, const QByteArray &nombre)
{
    if (nombre == "login")
        return resumen<Json>(c.login("ana", " clave con blancos "), texto);
    if (nombre == "logout")
        return resumen(c.logout());
    if (nombre == "me")
        return resumen<Usuario>(c.me(), [](const Usuario &u) { return u.name.toUtf8(); });
    if (nombre == "estados")
        return resumen<QList<TipoEstado>>(c.estados(), [](const QList<TipoEstado> &l) {
            // Ids 1 and 2 would give "1 2 " and, trimmed, "1 2"; an empty list gives an empty
            // text.
            QByteArray ids;
            for (const auto &t : l)
                ids += QByteArray::number(t.id) + ' ';
            return ids.trimmed();
        });
    if (nombre == "panel")
        return resumen<QList<EmpleadoPanel>>(c.panel(), [](const QList<EmpleadoPanel> &l) {
            QByteArray nombres;
            for (const auto &f : l)
                nombres += f.name.toUtf8() + ' ';
            return nombres.trimmed();
        });
    if (nombre == "actual")
        return resumen<Json>(c.actual(), texto);
    if (nombre == "heartbeat")
        return resumen<Json>(c.heartbeat(), texto);
    if (nombre == "cambiarEstado")
        return resumen<Json>(c.cambiarEstado(3), texto);
    if (nombre == "extender")
        return resumen<Json>(c.extender(90), texto);
    if (nombre == "leave")
        return resumen(c.leave());
    if (nombre == "novedades")
        return resumen<Json>(c.novedades(), texto);
    if (nombre == "broadcastAuth")
        return resumen<Json>(c.broadcastAuth("123.456", "private-panel.7"), texto);
    qFatal("unknown call %s", nombre.constData());
}

struct Ruta
{
    QByteArray metodo;
    QByteArray ruta;
};

// Written out apart from the client, so a path that changes there makes a comparison fail here. A
// name that is not in the table gives a Ruta with both members empty.
Ruta rutaDe(const QByteArray &nombre)
{
    static const QHash<QByteArray, Ruta> rutas{
        {"login", {"POST", "/api/v1/login"}},
        {"logout", {"POST", "/api/v1/logout"}},
        {"me", {"GET", "/api/v1/yo"}},
        {"estados", {"GET", "/api/v1/estados"}},
        {"panel", {"GET", "/api/v1/panel"}},
        {"actual", {"GET", "/api/v1/empleado"}},
        {"heartbeat", {"GET", "/api/v1/empleado/heartbeat"}},
        {"cambiarEstado", {"POST", "/api/v1/empleado/estado"}},
        {"extender", {"POST", "/api/v1/empleado/extender"}},
        {"leave", {"POST", "/api/v1/empleado/leave"}},
        {"novedades", {"GET", "/api/v1/app/novedades"}},
        {"broadcastAuth", {"POST", "/api/broadcasting/auth"}},
    };
    return rutas.value(nombre);
}

} // namespace

class TestApiCalls : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls init and cleanup around every data row, so each row has a server with no
    // earlier requests or routes.
    void init();
    void cleanup();

    void enElCable_data();
    void enElCable();
    void respuestas_data();
    void respuestas();
    void respuestaConservaElOrdenDeMiembros();
    void registrosEnElOrdenDelServidor();

private:
    std::unique_ptr<LocalServer> m_server;
};

void TestApiCalls::init()
{
    m_server = std::make_unique<LocalServer>();
    QVERIFY(m_server->listen());
}

void TestApiCalls::cleanup()
{
    m_server.reset();
}

void TestApiCalls::enElCable_data()
{
    QTest::addColumn<QByteArray>("llamada");
    // The exact bytes expected as the request body; an empty one also holds for the POSTs that
    // send no data, logout and leave.
    QTest::addColumn<QByteArray>("cuerpo");
    QTest::addColumn<bool>("conToken");

    // The client in enElCable does have a token in this row too, so the row shows that login
    // leaves it out. The blanks around the password must arrive untrimmed.
    QTest::newRow("login never sends the token")
        << QByteArray("login")
        << QByteArray(
               R"({"username":"ana","password":" clave con blancos ","device_name":"desktop"})")
        << false;
    QTest::newRow("logout") << QByteArray("logout") << QByteArray() << true;
    QTest::newRow("me") << QByteArray("me") << QByteArray() << true;
    QTest::newRow("estados") << QByteArray("estados") << QByteArray() << true;
    QTest::newRow("panel") << QByteArray("panel") << QByteArray() << true;
    QTest::newRow("actual") << QByteArray("actual") << QByteArray() << true;
    QTest::newRow("heartbeat is a GET") << QByteArray("heartbeat") << QByteArray() << true;
    QTest::newRow("cambiarEstado sends an integer")
        << QByteArray("cambiarEstado") << QByteArray(R"({"state_type_id":3})") << true;
    QTest::newRow("extender") << QByteArray("extender") << QByteArray(R"({"minutes":90})") << true;
    QTest::newRow("leave") << QByteArray("leave") << QByteArray() << true;
    QTest::newRow("novedades") << QByteArray("novedades") << QByteArray() << true;
    QTest::newRow("broadcastAuth outside /api/v1")
        << QByteArray("broadcastAuth")
        << QByteArray(R"({"socket_id":"123.456","channel_name":"private-panel.7"})") << true;
}

void TestApiCalls::enElCable()
{
    QFETCH(QByteArray, llamada);
    QFETCH(QByteArray, cuerpo);
    QFETCH(bool, conToken);

    // Served below a path prefix, which every call must keep.
    m_server->setFallback([](const corvana::test::Request &) { return Reply::json(200, "{}"); });
    // The slash at the end of the prefix must not be doubled: "me" has to arrive as
    // /control/api/v1/yo.
    const ApiClient cliente(m_server->url() + "/control/", QString("7|secreto"));
    // The result is dropped on purpose: "{}" is no valid answer for calls that expect a list, such
    // as estados, but the request has gone out by then.
    llamar(cliente, llamada);

    // Comes first because constFirst() needs a list that is not empty; a failed QCOMPARE leaves
    // the function.
    QCOMPARE(m_server->requests().size(), 1);
    const auto peticion = m_server->requests().constFirst();
    const Ruta ruta = rutaDe(llamada);
    QCOMPARE(peticion.method, ruta.metodo);
    QCOMPARE(peticion.target, "/control" + ruta.ruta);
    QCOMPARE(peticion.body, cuerpo);
    QCOMPARE(peticion.header("Accept"), QByteArray("application/json"));
    QCOMPARE(peticion.header("Content-Type"), QByteArray("application/json"));
    QCOMPARE(peticion.hasHeader("Authorization"), conToken);
    if (conToken)
        QCOMPARE(peticion.header("Authorization"), QByteArray("Bearer 7|secreto"));
}

void TestApiCalls::respuestas_data()
{
    QTest::addColumn<QByteArray>("llamada");
    QTest::addColumn<int>("estadoHttp");
    QTest::addColumn<QByteArray>("cuerpo");
    QTest::addColumn<Desenlace::Tipo>("tipo");
    // On success, the text that llamar should give; on an Api outcome, the expected error message,
    // or empty when the message is not checked.
    QTest::addColumn<QByteArray>("valor");

    const auto exito = Desenlace::Tipo::Exito;
    const auto tipoMal = Desenlace::Tipo::Decodificacion;
    const QByteArray vacio;

    QTest::newRow("login object") << QByteArray("login") << 200 << QByteArray(R"({"token":"t"})")
                                  << exito << QByteArray(R"({"token":"t"})");
    QTest::newRow("login list") << QByteArray("login") << 200 << QByteArray(R"([{"token":"t"}])")
                                << tipoMal << vacio;
    QTest::newRow("login empty") << QByteArray("login") << 200 << vacio << tipoMal << vacio;
    QTest::newRow("logout 204") << QByteArray("logout") << 204 << vacio << exito << vacio;
    // Calls without a value go by the status alone: "ok", "[1]" and "<p>" are all accepted with a
    // 2xx status.
    QTest::newRow("logout not JSON")
        << QByteArray("logout") << 200 << QByteArray("ok") << exito << vacio;
    // A success status with nothing to decode is a decoding failure for a call that must return a
    // value, not an Api error.
    QTest::newRow("me 204") << QByteArray("me") << 204 << vacio << tipoMal << vacio;
    QTest::newRow("me user") << QByteArray("me") << 200 << QByteArray(R"({"id":1,"name":"Ana"})")
                             << exito << QByteArray("Ana");
    // An id sent as text is not converted to a number; the whole user is refused.
    QTest::newRow("me bad member")
        << QByteArray("me") << 200 << QByteArray(R"({"id":"1","name":"Ana"})") << tipoMal << vacio;
    QTest::newRow("me not JSON") << QByteArray("me") << 200 << QByteArray("<html>") << tipoMal
                                 << vacio;
    QTest::newRow("estados empty list")
        << QByteArray("estados") << 200 << QByteArray("[]") << exito << vacio;
    QTest::newRow("estados object")
        << QByteArray("estados") << 200 << QByteArray("{}") << tipoMal << vacio;
    // One bad element fails the whole list; the good one before it is not returned alone.
    QTest::newRow("estados element not an object")
        << QByteArray("estados") << 200 << QByteArray(R"([{"id":1,"name":"A"},2])") << tipoMal
        << vacio;
    QTest::newRow("estados icon a number")
        << QByteArray("estados") << 200
        << QByteArray(R"([{"id":1,"name":"A"},{"id":2,"name":"B","icon":3}])") << tipoMal << vacio;
    QTest::newRow("panel row without id")
        << QByteArray("panel") << 200 << QByteArray(R"([{"name":"Ana"}])") << tipoMal << vacio;
    QTest::newRow("panel empty body") << QByteArray("panel") << 200 << vacio << tipoMal << vacio;
    QTest::newRow("actual empty") << QByteArray("actual") << 200 << vacio << tipoMal << vacio;
    QTest::newRow("actual list") << QByteArray("actual") << 200 << QByteArray("[]") << tipoMal
                                 << vacio;
    QTest::newRow("actual null") << QByteArray("actual") << 200 << QByteArray("null") << tipoMal
                                 << vacio;
    // Calls that return raw JSON ask only for an object at the top and pass its members on as they
    // are, so a text where a boolean might be expected still succeeds.
    QTest::newRow("heartbeat reset text")
        << QByteArray("heartbeat") << 200 << QByteArray(R"({"reset":"true"})") << exito
        << QByteArray(R"({"reset":"true"})");
    QTest::newRow("cambiarEstado 204")
        << QByteArray("cambiarEstado") << 204 << vacio << tipoMal << vacio;
    QTest::newRow("extender text")
        << QByteArray("extender") << 200 << QByteArray(R"("ok")") << tipoMal << vacio;
    QTest::newRow("extender object")
        << QByteArray("extender") << 201 << QByteArray("{}") << exito << QByteArray("{}");
    QTest::newRow("leave empty") << QByteArray("leave") << 200 << vacio << exito << vacio;
    QTest::newRow("leave 204") << QByteArray("leave") << 204 << vacio << exito << vacio;
    QTest::newRow("leave list") << QByteArray("leave") << 200 << QByteArray("[1]") << exito
                                << vacio;
    QTest::newRow("leave not JSON")
        << QByteArray("leave") << 202 << QByteArray("<p>") << exito << vacio;
    QTest::newRow("leave 500") << QByteArray("leave") << 500 << vacio << Desenlace::Tipo::Api
                               << vacio;
    QTest::newRow("novedades list")
        << QByteArray("novedades") << 200 << QByteArray("[]") << tipoMal << vacio;
    QTest::newRow("broadcastAuth object")
        << QByteArray("broadcastAuth") << 200 << QByteArray(R"({"auth":"k:sig"})") << exito
        << QByteArray(R"({"auth":"k:sig"})");
    QTest::newRow("broadcastAuth text")
        << QByteArray("broadcastAuth") << 200 << QByteArray(R"("x")") << tipoMal << vacio;
    QTest::newRow("broadcastAuth 403")
        << QByteArray("broadcastAuth") << 403 << QByteArray(R"({"message":"Prohibido"})")
        << Desenlace::Tipo::Api << QByteArray("Prohibido");
}

void TestApiCalls::respuestas()
{
    QFETCH(QByteArray, llamada);
    QFETCH(int, estadoHttp);
    QFETCH(QByteArray, cuerpo);
    QFETCH(Desenlace::Tipo, tipo);
    QFETCH(QByteArray, valor);

    const Ruta ruta = rutaDe(llamada);
    // The route is set up from the same table that enElCable checks, so a call to another path
    // would not get this answer.
    m_server->route(ruta.metodo, ruta.ruta,
        cuerpo.isEmpty() ? Reply::empty(estadoHttp) : Reply::json(estadoHttp, cuerpo));
    const Llamada l = llamar(ApiClient(m_server->url(), QString("t")), llamada);
    QCOMPARE(nombre(l.desenlace.tipo), nombre(tipo));
    // "leave 500" has no expected message and takes the other branch, which holds because resumen
    // leaves the value empty after a failure.
    if (tipo == Desenlace::Tipo::Api && !valor.isEmpty())
        QCOMPARE(l.desenlace.mensaje.toUtf8(), valor);
    else
        QCOMPARE(l.valor, valor);
}

void TestApiCalls::respuestaConservaElOrdenDeMiembros()
{
    // "zeta" stands before "alfa" and "medio" comes last: a JSON type that sorts its members would
    // print "alfa" first and fail the comparison.
    const QByteArray cuerpo
        = R"({"zeta":1,"state":{"state_type_id":2,"name":"Pausa"},"alfa":[3,"x"],"medio":null})";
    m_server->route("GET", "/api/v1/empleado", Reply::json(200, cuerpo));
    // The temporary client lives until the end of this statement, and esperar has returned by
    // then.
    const auto r = esperar(ApiClient(m_server->url(), QString("t")).actual());
    QVERIFY(r.ok());
    QCOMPARE(QByteArray::fromStdString(r.valor->dump()), cuerpo);
}

void TestApiCalls::registrosEnElOrdenDelServidor()
{
    // Ids 5, 2, 9 would become 2, 5, 9 if anything sorted them, and in the panel Zoe would fall
    // behind Ana if sorted by name. Further members, such as is_productive, do not stop a record
    // from being decoded.
    m_server->route("GET", "/api/v1/estados",
        Reply::json(200, R"([{"id":5,"name":"E","color":"#00ff00","icon":"x",
                        "max_duration_minutes":15,"is_productive":1,"is_default":null},
                        {"id":2,"name":"B"},{"id":9,"name":"N","icon":null}])"));
    m_server->route(
        "GET", "/api/v1/panel", Reply::json(200, R"([{"id":1,"name":"Zoe","campaign":"Ventas",
                        "state":{"state_type_id":5,"started_at":1700000000}},
                        {"id":2,"name":"Ana","state":null,"last_seen":null}])"));
    const ApiClient cliente(m_server->url(), QString("t"));

    const auto estados = esperar(cliente.estados());
    QVERIFY(estados.ok());
    QCOMPARE(estados.valor->size(), 3);
    QCOMPARE(estados.valor->at(0), (TipoEstado{5, "E", QString("#00ff00")}));
    // A colour missing from the answer becomes an absent value, not an empty text.
    QCOMPARE(estados.valor->at(1), (TipoEstado{2, "B", std::nullopt}));
    QCOMPARE(estados.valor->at(2).id, 9);

    const auto panel = esperar(cliente.panel());
    QVERIFY(panel.ok());
    QCOMPARE(panel.valor->size(), 2);
    QCOMPARE(panel.valor->at(0).name, QString("Zoe"));
    QCOMPARE(panel.valor->at(0).state->startedAt, 1700000000);
    QCOMPARE(panel.valor->at(1).name, QString("Ana"));
    // A null state is read as no state, while the row itself stays in the list.
    QVERIFY(!panel.valor->at(1).state);
}

QTEST_GUILESS_MAIN(TestApiCalls)
#include "tst_api_calls.moc"
