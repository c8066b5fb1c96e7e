// The session's one HTTP client: connections shared and kept alive, requests that
// never reach the server twice, compressed answers and validators. Everything runs
// against the local server, which counts the connections and requests that reach it.

#include "api_client.h"
#include "app_state_prueba.h"
#include "cliente_http.h"
#include "local_server.h"
#include "red_espera.h"

#include <QCryptographicHash>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QTest>
#include <functional>
#include <nlohmann/json.hpp>

using namespace corvana;
using namespace std::chrono_literals;
using corvana::test::completar;
using corvana::test::Desenlace;
using corvana::test::esperar;
using corvana::test::lanza;
using corvana::test::LocalServer;
using corvana::test::Reply;

namespace {

const QString sinConexion = QStringLiteral("No se pudo conectar con el servidor.");

const QByteArray panelJson = R"([{"id":7,"name":"Luis","campaign":"Norte","state":null}])";

// A call that sends a body, and the route it reaches.
struct Envio
{
    QByteArray ruta;
    std::function<QCoro::Task<>(const ApiClient &)> llamar;
};

Envio envio(const QString &nombre)
{
    if (nombre == QLatin1String("login"))
        return {"/api/v1/login",
            [](const ApiClient &a) -> QCoro::Task<> { co_await a.login("ana", "x"); }};
    if (nombre == QLatin1String("cambiarEstado"))
        return {"/api/v1/empleado/estado",
            [](const ApiClient &a) -> QCoro::Task<> { co_await a.cambiarEstado(2); }};
    if (nombre == QLatin1String("extender"))
        return {"/api/v1/empleado/extender",
            [](const ApiClient &a) -> QCoro::Task<> { co_await a.extender(30); }};
    if (nombre == QLatin1String("leave"))
        return {"/api/v1/empleado/leave",
            [](const ApiClient &a) -> QCoro::Task<> { co_await a.leave(); }};
    if (nombre == QLatin1String("logout"))
        return {"/api/v1/logout", [](const ApiClient &a) -> QCoro::Task<> { co_await a.logout(); }};
    return {"/api/broadcasting/auth",
        [](const ApiClient &a) -> QCoro::Task<> { co_await a.broadcastAuth("1.2", "private-x"); }};
}

Reply conCabecera(Reply r, const QByteArray &nombre, const QByteArray &valor)
{
    r.headers.append({nombre, valor});
    return r;
}

} // namespace

class TestClienteHttp : public corvana::test::PruebaEstado
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { prepararPrograma(); }
    void init();
    void cleanup();

    void llamadasDeUnaSesion_compartenUnaConexion();
    void clienteNuevo_noLlevaNadaDelAnterior();
    void peticionDetenida_noRetieneLasDemas();

    void corteTrasLeer_noReenvia_data();
    void corteTrasLeer_noReenvia();
    void conexionCerradaEnReposo_seEnviaUnaVez_data();
    void conexionCerradaEnReposo_seEnviaUnaVez();
    void servidorSinKeepAlive_cadaLlamadaUnaVez();

    void respuestaComprimida_seAceptaYSeLee();
    void cuerpoComprimidoRoto_mensajeDeConexion_data();
    void cuerpoComprimidoRoto_mensajeDeConexion();

    void validadores_seDevuelven_data();
    void validadores_seDevuelven();
    void noModificado_devuelveLaRespuestaAnterior();
    void noModificadoSinAnterior_errorYEmpiezaDeNuevo();
    void validadorConControles_nuncaSeEnvia();
    void panelIgual_noSeDecodifica();

    void sesionNueva_nadaDeLaAnterior_data();
    void sesionNueva_nadaDeLaAnterior();
    void panelSinCambios_noRepinta_data();
    void panelSinCambios_noRepinta();

private:
    bool entrar(AppState &estado)
    {
        return !lanza(estado.login(QStringLiteral("ana"), QStringLiteral("secreta")));
    }

    ApiClient cliente(std::optional<QString> token = QStringLiteral("t")) const
    {
        return ApiClient(m_server->url(), std::move(token), m_http);
    }

    std::shared_ptr<ClienteHttp> m_http;
};

void TestClienteHttp::init()
{
    prepararPrueba();
    m_server->setKeepAlive(true);
    m_server->route("GET", "/api/v1/yo",
        Reply::json(200, R"({"id":5,"name":"Ana","username":"ana","roles":[]})"));
    m_server->route("GET", "/api/v1/empleado/heartbeat", Reply::json(200, R"({"ok":true})"));
    m_server->route("GET", "/api/v1/panel", Reply::json(200, panelJson));
    m_http = std::make_shared<ClienteHttp>();
}

void TestClienteHttp::cleanup()
{
    ApiClient::setLimiteRespuesta(20s);
    m_http.reset();
    terminarPrueba();
}

void TestClienteHttp::llamadasDeUnaSesion_compartenUnaConexion()
{
    for (int i = 0; i < 4; ++i)
        QVERIFY(esperar(cliente().heartbeat()).ok());
    QVERIFY(esperar(cliente().me()).ok());
    QCOMPARE(m_server->requests().size(), 5);
    QCOMPARE(m_server->connectionsAccepted(), 1);
}

// A new session's client opens its own connection and carries no cookie of the old one.
void TestClienteHttp::clienteNuevo_noLlevaNadaDelAnterior()
{
    m_server->route("GET", "/api/v1/yo",
        conCabecera(Reply::json(200, R"({"id":5,"name":"Ana","username":"ana","roles":[]})"),
            "Set-Cookie", "sesion=vieja; Path=/"));
    QVERIFY(esperar(cliente().me()).ok());
    QVERIFY(esperar(cliente().heartbeat()).ok());
    QCOMPARE(m_server->requests().constLast().header("Cookie"), QByteArray("sesion=vieja"));
    const int antes = m_server->connectionsAccepted();

    QPointer<QNetworkAccessManager> anterior = &m_http->red();
    m_http = std::make_shared<ClienteHttp>();
    QVERIFY(QTest::qWaitFor([&] { return anterior.isNull(); }, 5000));
    QVERIFY(esperar(cliente().heartbeat()).ok());
    QVERIFY(!m_server->requests().constLast().hasHeader("Cookie"));
    QCOMPARE(m_server->connectionsAccepted(), antes + 1);
}

// Each request has its own bound: a panel reload that stalls holds up neither the
// heartbeat nor the calls after its own time-out.
void TestClienteHttp::peticionDetenida_noRetieneLasDemas()
{
    ApiClient::setLimiteRespuesta(1500ms);
    m_server->route("GET", "/api/v1/panel", Reply::never());
    bool panelTerminado = false;
    auto panel = [](ApiClient api, bool *fin) -> QCoro::Task<> {
        try {
            co_await api.panel();
        } catch (...) { }
        *fin = true;
    }(cliente(), &panelTerminado);
    QVERIFY(QTest::qWaitFor([&] { return m_server->requests().size() == 1; }, 5000));

    QVERIFY(esperar(cliente().heartbeat()).ok());
    QVERIFY2(!panelTerminado, "the heartbeat waited for the stalled panel");

    QVERIFY(QTest::qWaitFor([&] { return panelTerminado; }, 5000));
    QVERIFY(esperar(cliente().heartbeat()).ok());
}

void TestClienteHttp::corteTrasLeer_noReenvia_data()
{
    QTest::addColumn<QString>("llamada");
    QTest::addColumn<bool>("conexionUsada");
    for (const char *llamada :
        {"login", "cambiarEstado", "extender", "leave", "logout", "broadcastAuth"}) {
        QTest::addRow("%s, new connection", llamada) << QString(llamada) << false;
        QTest::addRow("%s, connection used before", llamada) << QString(llamada) << true;
    }
}

// The server reads the request, then cuts the connection without an answer: the call
// fails with the connection message and the request reached the server once.
void TestClienteHttp::corteTrasLeer_noReenvia()
{
    QFETCH(QString, llamada);
    QFETCH(bool, conexionUsada);
    const Envio e = envio(llamada);
    Reply corte = Reply::json(200, "{}");
    corte.closeAfter = 0;
    m_server->route("POST", e.ruta, corte);
    if (conexionUsada) {
        QVERIFY(esperar(cliente().heartbeat()).ok());
        QCOMPARE(m_server->connectionsAccepted(), 1);
    }

    const auto r = esperar(e.llamar(cliente()));
    QCOMPARE(r.desenlace.tipo, Desenlace::Tipo::Api);
    QCOMPARE(r.desenlace.mensaje, sinConexion);
    QCOMPARE(m_server->requests("POST", e.ruta).size(), 1);
}

void TestClienteHttp::conexionCerradaEnReposo_seEnviaUnaVez_data()
{
    QTest::addColumn<QString>("llamada");
    for (const char *llamada :
        {"login", "cambiarEstado", "extender", "leave", "logout", "broadcastAuth"})
        QTest::newRow(llamada) << QString(llamada);
}

// A kept-alive connection the server closed while idle is no failure: the request goes
// out once, on a new connection.
void TestClienteHttp::conexionCerradaEnReposo_seEnviaUnaVez()
{
    QFETCH(QString, llamada);
    const Envio e = envio(llamada);
    m_server->setKeepAlive(true, 50ms);
    m_server->route(
        "POST", e.ruta, Reply::json(200, R"({"token":"t2","auth":"k:s","state":null,"ok":true})"));
    QVERIFY(esperar(cliente().heartbeat()).ok());
    QVERIFY(QTest::qWaitFor([&] { return m_server->openConnections() == 0; }, 5000));
    QTest::qWait(50); // the client has seen the close

    const auto r = esperar(e.llamar(cliente()));
    QVERIFY2(r.ok(), qPrintable(r.desenlace.mensaje));
    QCOMPARE(m_server->requests("POST", e.ruta).size(), 1);
    QCOMPARE(m_server->connectionsAccepted(), 2);
}

// A server that closes every connection after one answer costs a connection per call,
// and nothing more.
void TestClienteHttp::servidorSinKeepAlive_cadaLlamadaUnaVez()
{
    m_server->setKeepAlive(false);
    m_server->route("POST", "/api/v1/empleado/estado", Reply::json(200, R"({"state":null})"));
    for (int i = 0; i < 3; ++i) {
        QVERIFY(esperar(cliente().heartbeat()).ok());
        QVERIFY(esperar(cliente().cambiarEstado(1)).ok());
    }
    QCOMPARE(m_server->requests("POST", "/api/v1/empleado/estado").size(), 3);
    QCOMPARE(m_server->requests().size(), 6);
    QCOMPARE(m_server->connectionsAccepted(), 6);
}

void TestClienteHttp::respuestaComprimida_seAceptaYSeLee()
{
    m_server->setCompresion(true);
    const auto r = esperar(cliente().panel());
    QVERIFY2(r.ok(), qPrintable(r.desenlace.mensaje));
    QCOMPARE(r.valor->size(), 1);
    QCOMPARE(r.valor->constFirst().name, QStringLiteral("Luis"));
    QVERIFY(m_server->requests().constLast().header("Accept-Encoding").contains("gzip"));
}

void TestClienteHttp::cuerpoComprimidoRoto_mensajeDeConexion_data()
{
    QTest::addColumn<QByteArray>("cuerpo");
    QTest::addColumn<int>("desenlace");
    const QByteArray cabecera("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10);
    // Qt cannot tell a cut stream from a short one: it hands over what it unpacked
    // (nothing here), which is no panel.
    QTest::newRow("gzip cut short") << cabecera << int(Desenlace::Tipo::Decodificacion);
    QTest::newRow("gzip with garbage")
        << cabecera + QByteArray(64, '\xff') << int(Desenlace::Tipo::Api);
    QTest::newRow("not gzip") << QByteArray("[{\"id\":7}]") << int(Desenlace::Tipo::Api);
}

void TestClienteHttp::cuerpoComprimidoRoto_mensajeDeConexion()
{
    QFETCH(QByteArray, cuerpo);
    QFETCH(int, desenlace);
    m_server->route(
        "GET", "/api/v1/panel", conCabecera(Reply::json(200, cuerpo), "Content-Encoding", "gzip"));
    const auto r = esperar(cliente().panel());
    QCOMPARE(int(r.desenlace.tipo), desenlace);
    if (r.desenlace.tipo == Desenlace::Tipo::Api)
        QCOMPARE(r.desenlace.mensaje, sinConexion);
    QCOMPARE(m_server->requests("GET", "/api/v1/panel").size(), 1);
    // The client goes on as before.
    QVERIFY(esperar(cliente().heartbeat()).ok());
}

void TestClienteHttp::validadores_seDevuelven_data()
{
    QTest::addColumn<QByteArray>("ofrecida");
    QTest::addColumn<QByteArray>("valor");
    QTest::addColumn<QByteArray>("devuelta");
    QTest::newRow("ETag") << QByteArray("ETag") << QByteArray(R"("v1")")
                          << QByteArray("If-None-Match");
    QTest::newRow("Last-Modified")
        << QByteArray("Last-Modified") << QByteArray("Wed, 16 Dec 2026 10:00:00 GMT")
        << QByteArray("If-Modified-Since");
}

void TestClienteHttp::validadores_seDevuelven()
{
    QFETCH(QByteArray, ofrecida);
    QFETCH(QByteArray, valor);
    QFETCH(QByteArray, devuelta);
    m_server->route(
        "GET", "/api/v1/panel", conCabecera(Reply::json(200, panelJson), ofrecida, valor));
    QVERIFY(esperar(cliente().panel()).ok());
    QVERIFY(!m_server->requests().constLast().hasHeader(devuelta));
    QVERIFY(esperar(cliente().panel()).ok());
    QCOMPARE(m_server->requests().constLast().header(devuelta), valor);
    // Validators go to the address that offered them, and to no other.
    QVERIFY(esperar(cliente().heartbeat()).ok());
    QVERIFY(!m_server->requests().constLast().hasHeader(devuelta));
    // Nor to the next session.
    m_http = std::make_shared<ClienteHttp>();
    QVERIFY(esperar(cliente().panel()).ok());
    QVERIFY(!m_server->requests().constLast().hasHeader(devuelta));
}

void TestClienteHttp::noModificado_devuelveLaRespuestaAnterior()
{
    m_server->route("GET", "/api/v1/yo", [](const corvana::test::Request &r) {
        if (r.header("If-None-Match") == R"("u1")")
            return Reply::empty(304);
        return conCabecera(Reply::json(200, R"({"id":5,"name":"Ana","username":"ana","roles":[]})"),
            "ETag", R"("u1")");
    });
    QVERIFY(esperar(cliente().me()).ok());
    const auto r = esperar(cliente().me());
    QVERIFY2(r.ok(), qPrintable(r.desenlace.mensaje));
    QCOMPARE(r.valor->name, QStringLiteral("Ana"));
    QCOMPARE(m_server->requests("GET", "/api/v1/yo").size(), 2);
}

// A 304 to a request that sent no validator: the status's message, and the next
// request asks afresh.
void TestClienteHttp::noModificadoSinAnterior_errorYEmpiezaDeNuevo()
{
    m_server->route("GET", "/api/v1/panel", conCabecera(Reply::empty(304), "ETag", R"("p")"));
    const auto r = esperar(cliente().panel());
    QCOMPARE(r.desenlace.tipo, Desenlace::Tipo::Api);
    QCOMPARE(r.desenlace.mensaje, QStringLiteral("Error 304"));
    QVERIFY(esperar(cliente().heartbeat()).ok());
    m_server->route("GET", "/api/v1/panel", Reply::json(200, panelJson));
    const auto despues = esperar(cliente().panel());
    QVERIFY(despues.ok());
    QVERIFY(!m_server->requests().constLast().hasHeader("If-None-Match"));
}

void TestClienteHttp::validadorConControles_nuncaSeEnvia()
{
    m_server->route("GET", "/api/v1/panel",
        conCabecera(conCabecera(Reply::json(200, panelJson), "ETag", "\"a\x01z\""), "Last-Modified",
            "Wed, 16 Dec 2026\x7f 10:00:00 GMT"));
    QVERIFY(esperar(cliente().panel()).ok());
    const auto r = esperar(cliente().panel());
    QVERIFY(r.ok());
    QVERIFY(!m_server->requests().constLast().hasHeader("If-None-Match"));
    QVERIFY(!m_server->requests().constLast().hasHeader("If-Modified-Since"));
}

// The same bytes again, or a 304 to them, give no rows: nothing to decode or show.
// Only their fingerprint is kept.
void TestClienteHttp::panelIgual_noSeDecodifica()
{
    auto primero = esperar(cliente().panelSiCambio({}));
    QVERIFY(primero.ok() && *primero.valor);
    const QByteArray huella = (*primero.valor)->huella;
    QCOMPARE(huella, QCryptographicHash::hash(panelJson, QCryptographicHash::Sha256));

    const auto igual = esperar(cliente().panelSiCambio(huella));
    QVERIFY(igual.ok());
    QVERIFY(!*igual.valor);

    m_server->route("GET", "/api/v1/panel", [](const corvana::test::Request &r) {
        if (r.header("If-None-Match") == R"("p2")")
            return Reply::empty(304);
        return conCabecera(Reply::json(200, panelJson), "ETag", R"("p2")");
    });
    QVERIFY(esperar(cliente().panelSiCambio(huella)).ok());
    const auto noModificado = esperar(cliente().panelSiCambio(huella));
    QVERIFY(noModificado.ok());
    QVERIFY(!*noModificado.valor);
    QCOMPARE(m_server->requests().constLast().header("If-None-Match"), QByteArray(R"("p2")"));

    const QByteArray otro = R"([{"id":8,"name":"Eva","campaign":"Sur","state":null}])";
    m_server->route("GET", "/api/v1/panel", Reply::json(200, otro));
    const auto cambiado = esperar(cliente().panelSiCambio(huella));
    QVERIFY(cambiado.ok() && *cambiado.valor);
    QCOMPARE((*cambiado.valor)->filas.constFirst().name, QStringLiteral("Eva"));
}

void TestClienteHttp::sesionNueva_nadaDeLaAnterior_data()
{
    QTest::addColumn<QString>("paso");
    QTest::newRow("sign out and in again") << QStringLiteral("salir");
    QTest::newRow("sign in again") << QStringLiteral("entrar");
    QTest::newRow("change server") << QStringLiteral("servidor");
}

// The calls of a session share one connection; the next session, or a session on
// another server, opens its own and carries no cookie of the one before.
void TestClienteHttp::sesionNueva_nadaDeLaAnterior()
{
    QFETCH(QString, paso);
    LocalServer otro;
    QVERIFY(otro.listen());
    otro.setKeepAlive(true);
    for (LocalServer *s : {m_server.get(), &otro}) {
        corvana::test::rutasSesion(*s, corvana::test::usuarioJson(true, true));
        s->route("GET", "/api/v1/yo",
            conCabecera(Reply::json(200, corvana::test::usuarioJson(true, true)), "Set-Cookie",
                "sesion=" + QByteArray::number(s->port()) + "; Path=/"));
    }
    AppState &estado = nuevo();
    estado.cambiarServidor(m_server->url());
    QVERIFY(entrar(estado));
    QVERIFY(m_server->requests().size() >= 5); // sign-in, user, states, current state, panel
    QCOMPARE(m_server->connectionsAccepted(), 1);
    QVERIFY(m_server->requests().constLast().hasHeader("Cookie"));

    if (paso == QLatin1String("salir"))
        completar(estado.logout());
    if (paso == QLatin1String("servidor"))
        estado.cambiarServidor(otro.url());
    const qsizetype antes = m_server->requests().size();
    QVERIFY(entrar(estado));

    LocalServer &ahora = paso == QLatin1String("servidor") ? otro : *m_server;
    const QList<corvana::test::Request> nuevas
        = ahora.requests().mid(paso == QLatin1String("servidor") ? 0 : antes);
    QVERIFY(!nuevas.isEmpty());
    QCOMPARE(nuevas.constFirst().path, QByteArray("/api/v1/login"));
    QVERIFY2(!nuevas.constFirst().hasHeader("Cookie"), "the new sign-in carried an old cookie");
    QVERIFY(!nuevas.constFirst().hasHeader("Authorization"));
    QCOMPARE(ahora.connectionsAccepted(), paso == QLatin1String("servidor") ? 1 : 2);
}

void TestClienteHttp::panelSinCambios_noRepinta_data()
{
    QTest::addColumn<bool>("conEtag");
    QTest::newRow("the same bytes") << false;
    QTest::newRow("304 to its ETag") << true;
}

// In a quiet period every reload brings the same panel: the session does not tell
// the screens to rebuild. A changed panel still reaches them at the next reload.
void TestClienteHttp::panelSinCambios_noRepinta()
{
    QFETCH(bool, conEtag);
    corvana::test::rutasSesion(*m_server, corvana::test::usuarioJson(false, true));
    QByteArray cuerpo = panelJson;
    m_server->route("GET", "/api/v1/panel", [&cuerpo, conEtag](const corvana::test::Request &r) {
        const QByteArray etag = '"' + QByteArray::number(qHash(cuerpo)) + '"';
        if (conEtag && r.header("If-None-Match") == etag)
            return Reply::empty(304);
        Reply respuesta = Reply::json(200, cuerpo);
        if (conEtag)
            respuesta.headers.append({QByteArray("ETag"), etag});
        return respuesta;
    });
    AppState &estado = nuevo(std::nullopt, corvana::test::periodosCortos());
    estado.cambiarServidor(m_server->url());
    QVERIFY(entrar(estado));
    int cambios = 0;
    connect(&estado, &AppState::cambiado, this, [&cambios] { ++cambios; });

    const qsizetype recargas = m_server->requests("GET", "/api/v1/panel").size();
    QVERIFY(QTest::qWaitFor(
        [&] { return m_server->requests("GET", "/api/v1/panel").size() >= recargas + 5; }, 5000));
    QCOMPARE(cambios, 0);
    QVERIFY(!estado.sinConexion());
    QCOMPARE(estado.panel().size(), 1);
    if (conEtag)
        QVERIFY(m_server->requests().constLast().hasHeader("If-None-Match"));

    cuerpo = R"([{"id":8,"name":"Eva","campaign":"Sur","state":null}])";
    QVERIFY(QTest::qWaitFor([&] { return cambios > 0; }, 5000));
    QCOMPARE(estado.panel().constFirst().name, QStringLiteral("Eva"));
}

QTEST_GUILESS_MAIN(TestClienteHttp)
#include "tst_cliente_http.moc"
