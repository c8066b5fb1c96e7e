/*
 * Exercises the rules of ApiClient, from addresses and headers to the way answers, transport
 * failures, deadlines and redirects end a call. The helpers normalize, message and decode are
 * called directly; the rest goes through real calls to a LocalServer, and esperar waits for them
 * and reports the kind of ending with its message. The time limit, the body limit and the
 * installed certificate are set through static calls and outlast a test, so cleanup puts them back
 * after every row. Data functions hold the cases, and the slot of the same name runs once for
 * each.
 */
#include "api_client.h"
#include "certificado_local.h"
#include "config.h"
#include "local_server.h"
#include "red_espera.h"

#include <QTcpServer>
#include <QTest>
#include <nlohmann/json.hpp>

using namespace corvana;
using namespace std::chrono_literals;
using corvana::test::Desenlace;
using corvana::test::esperar;
using corvana::test::LocalServer;
using corvana::test::Reply;

// Both types are columns of data tables below, and QVariant can carry them only once they are
// declared at global scope.
Q_DECLARE_METATYPE(corvana::test::Desenlace::Tipo)
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// The one text for several endings: refused or cut connections, unusable addresses, a token that
// cannot be sent and a body over the limit. It must match the client's wording exactly.
const QString sinConexion = QStringLiteral("No se pudo conectar con el servidor.");
const QString tiempoAgotado = QStringLiteral("El servidor tardó demasiado en responder.");

// A null tipoContenido, which QByteArray() gives, adds no Content-Type at all; an empty one that
// is not null would still add the header.
Reply respuesta(int estadoHttp, const QByteArray &tipoContenido, const QByteArray &cuerpo)
{
    Reply r;
    r.status = estadoHttp;
    if (!tipoContenido.isNull())
        r.headers = {{"Content-Type", tipoContenido}};
    r.body = cuerpo;
    return r;
}

// The body carries "Movido" so that a redirect the client does not follow can be recognised: its
// own message then becomes the error of the call.
Reply redireccion(int estadoHttp, const QByteArray &destino)
{
    Reply r = Reply::json(estadoHttp, R"({"message":"Movido"})");
    r.headers.append({"Location", destino});
    return r;
}

} // namespace

class TestApiClient : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs before every data row, so the request counts compared below start at zero each time.
    void init();
    void cleanup();

    void normalize_data();
    void normalize();
    void uriConservaElPrefijoDeRuta();
    void headers_data();
    void headers();
    void messageDeLoQueNoEsObjeto();
    void decode();

    void mensajeDeError_data();
    void mensajeDeError();
    void juegoDeCaracteres_data();
    void juegoDeCaracteres();
    void fallosDeTransporte_data();
    void fallosDeTransporte();
    void tokenConSaltoDeLineaNuncaSeEnvia();
    void clientePuedeIrseAntesDeLaRespuesta();
    void plazoVencidoAbortaElIntercambio();
    void limiteDelCuerpo_data();
    void limiteDelCuerpo();
    void redirecciones_data();
    void redirecciones();
    void redireccionAOtroOrigen_data();
    void redireccionAOtroOrigen();

private:
    std::unique_ptr<LocalServer> m_server;
};

void TestApiClient::init()
{
    m_server = std::make_unique<LocalServer>();
    QVERIFY(m_server->listen());
}

void TestApiClient::cleanup()
{
    // Restored here and not at the end of each test, because a failed check leaves the test
    // function early while cleanup still runs. Without it, a limit of 300 ms or 4096 bytes would
    // carry over into the tests that follow.
    ApiClient::setLimiteRespuesta(20s);
    ApiClient::setLimiteCuerpo(ApiClient::limiteCuerpoPorDefecto);
    CertificadoLocal::instalar(nullptr);
    m_server.reset();
}

void TestApiClient::normalize_data()
{
    QTest::addColumn<QString>("entrada");
    QTest::addColumn<QString>("esperado");
    QTest::newRow("blank gives the default") << " \t\n " << QString(AppConfig::servidorPorDefecto);
    QTest::newRow("empty gives the default") << "" << QString(AppConfig::servidorPorDefecto);
    QTest::newRow("host:port/ gets https, loses /") << "srv.example:8443/"
                                                    << "https://srv.example:8443";
    QTest::newRow("http kept, every / removed") << "  http://srv.example///"
                                                << "http://srv.example";
    QTest::newRow("https kept") << "https://srv.example"
                                << "https://srv.example";
    QTest::newRow("upper-case scheme is not a scheme") << "HTTP://srv.example"
                                                       << "https://HTTP://srv.example";
    QTest::newRow("path prefix stays") << "srv.example/control/"
                                       << "https://srv.example/control";
    QTest::newRow("other scheme gets https too") << "ftp://srv"
                                                 << "https://ftp://srv";
    // Only the outer blanks go. An address with a blank inside the host is not refused here; it
    // fails when called, as fallosDeTransporte shows.
    QTest::newRow("inner blanks untouched") << " srv example "
                                            << "https://srv example";
}

void TestApiClient::normalize()
{
    QFETCH(QString, entrada);
    QFETCH(QString, esperado);
    QCOMPARE(ApiClient::normalize(entrada), esperado);
    // The constructor must apply the same rule, so that callers can pass what the user typed.
    QCOMPARE(ApiClient(entrada, std::nullopt).baseUrl(), esperado);
}

// Resolving "/yo" against the base as a relative reference would drop "/control"; the path has to
// be appended to the base after "/api/v1".
void TestApiClient::uriConservaElPrefijoDeRuta()
{
    const ApiClient cliente("https://srv.example/control/", QString("t"));
    QCOMPARE(cliente.uri("/yo"), QUrl("https://srv.example/control/api/v1/yo"));
    QCOMPARE(ApiClient("srv:8443", std::nullopt).uri("/estados"),
        QUrl("https://srv:8443/api/v1/estados"));
}

void TestApiClient::headers_data()
{
    QTest::addColumn<std::optional<QString>>("token");
    QTest::addColumn<QByteArray>("autorizacion");
    QTest::newRow("no token") << std::optional<QString>() << QByteArray();
    // An empty token counts as none, so no bare "Bearer" goes out.
    QTest::newRow("empty token") << std::optional<QString>("") << QByteArray();
    QTest::newRow("token") << std::optional<QString>("1|abcDEF") << QByteArray("Bearer 1|abcDEF");
}

void TestApiClient::headers()
{
    QFETCH(std::optional<QString>, token);
    QFETCH(QByteArray, autorizacion);
    Cabeceras esperadas{{"Accept", "application/json"}, {"Content-Type", "application/json"}};
    // A null autorizacion means that no header is expected at all.
    if (!autorizacion.isNull())
        esperadas.append({"Authorization", autorizacion});
    const ApiClient cliente(m_server->url(), token);
    QCOMPARE(cliente.headers(), esperadas);

    // And on the wire, for a GET as well.
    m_server->route("GET", "/api/v1/empleado", Reply::json(200, "{}"));
    QVERIFY(esperar(cliente.actual()).ok());
    const auto peticion = m_server->requests().constLast();
    QCOMPARE(peticion.header("Accept"), QByteArray("application/json"));
    QCOMPARE(peticion.header("Content-Type"), QByteArray("application/json"));
    // Presence is checked on its own because QByteArray treats null and empty as equal: the next
    // comparison would also pass for a header sent with an empty value.
    QCOMPARE(peticion.hasHeader("Authorization"), !autorizacion.isNull());
    QCOMPARE(peticion.header("Authorization"), autorizacion);
}

// An answer without a usable message gives no value instead of failing: no JSON, a list, a bare
// text, a null message or a missing one.
void TestApiClient::messageDeLoQueNoEsObjeto()
{
    QCOMPARE(ApiClient::message(std::nullopt), std::nullopt);
    QCOMPARE(ApiClient::message(Json::parse(R"(["x"])")), std::nullopt);
    QCOMPARE(ApiClient::message(Json::parse(R"("texto")")), std::nullopt);
    QCOMPARE(ApiClient::message(Json::parse(R"({"message":null})")), std::nullopt);
    QCOMPARE(ApiClient::message(Json::parse(R"({"otro":"x"})")), std::nullopt);
}

void TestApiClient::decode()
{
    QCOMPARE(ApiClient::decode(""), std::nullopt);
    QCOMPARE(ApiClient::decode("{"), std::nullopt);
    QCOMPARE(ApiClient::decode("<html>"), std::nullopt);
    // Text after a complete value spoils the whole input; the valid part is not returned.
    QCOMPARE(ApiClient::decode("{} x"), std::nullopt);
    // Member order must survive, since mensajeDeError depends on which field the server put first.
    QCOMPARE(ApiClient::decode(R"({"b":1,"a":2})")->dump(), std::string(R"({"b":1,"a":2})"));
    // A bare number is valid JSON here, and blanks around it do no harm.
    QCOMPARE(ApiClient::decode(" 5 ")->get<int>(), 5);
    // Deep enough to matter, shallow enough for any real answer.
    const QString hondo = QString("[").repeated(200) + QString("]").repeated(200);
    QVERIFY(ApiClient::decode(hondo));
    // Nesting that would exhaust the stack when copied or printed is not taken as JSON.
    const QString abismo = QString("[").repeated(100000) + QString("]").repeated(100000);
    QCOMPARE(ApiClient::decode(abismo), std::nullopt);
    // Brackets inside a text are not nesting: there are 1000 of them, never closed, yet the real
    // depth is one.
    const QString comillas = R"({"a":")" + QString("[").repeated(1000) + R"("})";
    QVERIFY(ApiClient::decode(comillas));
}

// The rows fix an order of choice: the first element of the first member of "errors", then
// "message", then "Error" with the status. A chosen value that is not text is shown as JSON, so 42
// gives "42".
void TestApiClient::mensajeDeError_data()
{
    QTest::addColumn<int>("estadoHttp");
    QTest::addColumn<QByteArray>("cuerpo");
    QTest::addColumn<QString>("mensaje");

    QTest::newRow("422 first message of the first field wins over message")
        << 422
        << QByteArray(
               R"({"message":"Datos no válidos","errors":{"username":["Usuario requerido","Otro"],"password":["Clave"]}})")
        << "Usuario requerido";
    // "zeta" wins over "alfa" because it comes first in the answer, not in the alphabet.
    QTest::newRow("first member in the answer's order")
        << 422 << QByteArray(R"({"errors":{"zeta":["Z primero"],"alfa":["A"]}})") << "Z primero";
    QTest::newRow("401 message") << 401 << QByteArray(R"({"message":"Credenciales inválidas"})")
                                 << "Credenciales inválidas";
    QTest::newRow("500 not JSON") << 500 << QByteArray("<html>Oops</html>") << "Error 500";
    // Neither a null message nor an empty errors object yields a text, so the status is used.
    QTest::newRow("500 message null, errors empty")
        << 500 << QByteArray(R"({"message":null,"errors":{}})") << "Error 500";
    QTest::newRow("errors first value a text")
        << 422 << QByteArray(R"({"errors":{"a":"Solo texto"}})") << "Solo texto";
    // An empty list has no first element, so the list itself is printed, and "message" is no
    // longer consulted even though it is there.
    QTest::newRow("errors first value an empty list")
        << 422 << QByteArray(R"({"errors":{"a":[]},"message":"m"})") << "[]";
    QTest::newRow("errors first element a number")
        << 422 << QByteArray(R"({"errors":{"a":[42,"x"]}})") << "42";
    // "errors" counts only as an object; a list in its place is passed over.
    QTest::newRow("errors a list falls to message")
        << 422 << QByteArray(R"({"errors":["x"],"message":"Mensaje"})") << "Mensaje";
    QTest::newRow("message a number") << 409 << QByteArray(R"({"message":7})") << "7";
    QTest::newRow("answer a list") << 400 << QByteArray(R"(["Mal"])") << "Error 400";
    QTest::newRow("502 empty") << 502 << QByteArray() << "Error 502";
    QTest::newRow("404 own message")
        << 404 << QByteArray(R"({"message":"No existe"})") << "No existe";
    QTest::newRow("403") << 403 << QByteArray("{}") << "Error 403";
    QTest::newRow("410") << 410 << QByteArray("{}") << "Error 410";
    QTest::newRow("418") << 418 << QByteArray(R"({"message":"Tetera"})") << "Tetera";
    QTest::newRow("503 with message")
        << 503 << QByteArray(R"({"message":"Mantenimiento"})") << "Mantenimiento";
    QTest::newRow("599") << 599 << QByteArray() << "Error 599";
    // A 304 is outside the 2xx range and has no place to go on to, so it ends as an error.
    QTest::newRow("304 is no success") << 304 << QByteArray() << "Error 304";
}

void TestApiClient::mensajeDeError()
{
    QFETCH(int, estadoHttp);
    QFETCH(QByteArray, cuerpo);
    QFETCH(QString, mensaje);
    m_server->route("GET", "/api/v1/yo", Reply::json(estadoHttp, cuerpo));
    const auto r = esperar(ApiClient(m_server->url(), QString("t")).me());
    QCOMPARE(nombre(r.desenlace.tipo), nombre(Desenlace::Tipo::Api));
    QCOMPARE(r.desenlace.mensaje, mensaje);
}

void TestApiClient::juegoDeCaracteres_data()
{
    QTest::addColumn<int>("estadoHttp");
    QTest::addColumn<QByteArray>("tipoContenido"); // null: no header
    QTest::addColumn<QByteArray>("cuerpo");
    QTest::addColumn<Desenlace::Tipo>("tipo");
    QTest::addColumn<QString>("texto"); // the answer's "t", or the ApiException message

    const auto exito = Desenlace::Tipo::Exito;
    const auto invalido = Desenlace::Tipo::Decodificacion;
    // The same word in two encodings: ñ is the two bytes C3 B1 in UTF-8 and the single byte F1 in
    // ISO-8859-1.
    const QByteArray utf8 = "{\"t\":\"a\xC3\xB1o\"}";
    const QByteArray latin1 = "{\"t\":\"a\xF1o\"}";

    QTest::newRow("json without charset is UTF-8")
        << 200 << QByteArray("application/json") << utf8 << exito << "año";
    QTest::newRow("json media type in capitals")
        << 200 << QByteArray("Application/JSON") << utf8 << exito << "año";
    QTest::newRow("charset utf-8")
        << 200 << QByteArray("application/json; charset=utf-8") << utf8 << exito << "año";
    QTest::newRow("charset quoted in capitals")
        << 200 << QByteArray("application/json;charset=\"UTF-8\"") << utf8 << exito << "año";
    QTest::newRow("charset iso-8859-1")
        << 200 << QByteArray("application/json; charset=ISO-8859-1") << latin1 << exito << "año";
    QTest::newRow("charset latin1 alias")
        << 200 << QByteArray("application/json; charset=latin1") << latin1 << exito << "año";
    // Read as ISO-8859-1, C3 and B1 become the two characters Ã and ±. The call still succeeds,
    // since every byte is valid in that encoding.
    QTest::newRow("text/plain without charset is ISO-8859-1")
        << 200 << QByteArray("text/plain") << utf8 << exito << "aÃ±o";
    QTest::newRow("no Content-Type is ISO-8859-1")
        << 200 << QByteArray() << utf8 << exito << "aÃ±o";
    // A charset that is named but not known does not fall back to the UTF-8 that JSON gets when
    // none is named.
    QTest::newRow("unknown charset is ISO-8859-1")
        << 200 << QByteArray("application/json; charset=windows-1252") << utf8 << exito << "aÃ±o";
    QTest::newRow("text/plain with charset utf-8")
        << 200 << QByteArray("text/plain; charset=utf-8") << utf8 << exito << "año";
    // The escape is plain ASCII on the wire; ñ appears only when the JSON is parsed.
    QTest::newRow("us-ascii with an escape")
        << 200 << QByteArray("application/json; charset=us-ascii")
        << QByteArray(R"({"t":"a\u00f1o"})") << exito << "año";
    QTest::newRow("us-ascii with a high byte")
        << 200 << QByteArray("application/json; charset=US-ASCII") << latin1 << invalido
        << QString();
    // F1 opens a sequence of four bytes in UTF-8, and the "o" after it cannot continue one.
    QTest::newRow("Latin-1 byte read as UTF-8")
        << 200 << QByteArray("application/json") << latin1 << invalido << QString();
    // The JSON is complete before the stray lead byte, yet the whole body is refused.
    QTest::newRow("UTF-8 cut at the end")
        << 200 << QByteArray("application/json") << QByteArray("{\"t\":\"a\"}\xC3") << invalido
        << QString();
    // C0 AF is a two-byte form of "/", which must be written as the single byte 2F.
    QTest::newRow("overlong UTF-8") << 200 << QByteArray("application/json")
                                    << QByteArray("{\"t\":\"\xC0\xAF\"}") << invalido << QString();
    // ED A0 80 would be U+D800, a surrogate, which UTF-8 does not allow.
    QTest::newRow("UTF-8 surrogate")
        << 200 << QByteArray("application/json") << QByteArray("{\"t\":\"\xED\xA0\x80\"}")
        << invalido << QString();
    // The body is decoded before the status is turned into a message, so this ends as a decoding
    // error and not as "Error 500".
    QTest::newRow("invalid bytes on an error status are still a decoding error")
        << 500 << QByteArray("application/json") << QByteArray("{\"message\":\"\xFF\"}") << invalido
        << QString();
    // The text is split after F1 because the "a" that follows would otherwise be read as one more
    // digit of the hex escape.
    QTest::newRow("error message decoded by its charset")
        << 422 << QByteArray("application/json; charset=iso-8859-1")
        << QByteArray("{\"message\":\"Contrase\xF1"
                      "a\"}")
        << Desenlace::Tipo::Api << "Contraseña";
}

void TestApiClient::juegoDeCaracteres()
{
    QFETCH(int, estadoHttp);
    QFETCH(QByteArray, tipoContenido);
    QFETCH(QByteArray, cuerpo);
    QFETCH(Desenlace::Tipo, tipo);
    QFETCH(QString, texto);
    m_server->route("GET", "/api/v1/app/novedades", respuesta(estadoHttp, tipoContenido, cuerpo));
    const auto r = esperar(ApiClient(m_server->url(), std::nullopt).novedades());
    QCOMPARE(nombre(r.desenlace.tipo), nombre(tipo));
    // A decoding failure compares only its kind; those rows carry no text.
    if (tipo == Desenlace::Tipo::Exito)
        QCOMPARE(QString::fromStdString(r.valor->at("t").get<std::string>()), texto);
    else if (tipo == Desenlace::Tipo::Api)
        QCOMPARE(r.desenlace.mensaje, texto);
}

void TestApiClient::fallosDeTransporte_data()
{
    QTest::addColumn<QString>("servidor"); // "@" stands for the local server's URL
    QTest::addColumn<qint64>("cortarTras"); // -1: answer in full

    // A port where nothing listens: take a free one and let it go.
    QTcpServer libre;
    QVERIFY(libre.listen(QHostAddress::LocalHost));
    // Read before close(), because serverPort() gives 0 once the server no longer listens.
    const QString cerrado = QString("http://127.0.0.1:%1").arg(libre.serverPort());
    libre.close();

    QTest::newRow("refused") << cerrado << qint64(-1);
    QTest::newRow("cut inside the body") << "@" << qint64(60);
    QTest::newRow("cut before any byte") << "@" << qint64(0);
    QTest::newRow("cut inside the head") << "@" << qint64(10);
    QTest::newRow("blank inside the host") << "http://srv example" << qint64(-1);
    QTest::newRow("scheme-like text") << "ftp://srv" << qint64(-1);
    QTest::newRow("port out of range") << "http://127.0.0.1:99999" << qint64(-1);
    QTest::newRow("plain HTTP to a TLS server") << "tls" << qint64(-1);
}

void TestApiClient::fallosDeTransporte()
{
    QFETCH(QString, servidor);
    QFETCH(qint64, cortarTras);
    // A valid answer for me(), so a failure in these rows comes from the transport and not from
    // decoding.
    Reply r = Reply::json(200, R"({"id":1,"name":"Ana","username":"ana","roles":[]})");
    if (cortarTras >= 0)
        r.closeAfter = cortarTras;
    m_server->route("GET", "/api/v1/yo", r);
    // Built for every row but started only for "tls", where a plain HTTP request meets a server
    // that expects a handshake.
    LocalServer tls(LocalServer::Mode::Tls);
    if (servidor == "@") {
        servidor = m_server->url();
    } else if (servidor == "tls") {
        QVERIFY(tls.listen());
        servidor = "http://127.0.0.1:" + QString::number(tls.port());
    }

    const auto resultado = esperar(ApiClient(servidor, QString("t")).me());
    QCOMPARE(nombre(resultado.desenlace.tipo), nombre(Desenlace::Tipo::Api));
    QCOMPARE(resultado.desenlace.mensaje, sinConexion);
}

// Put into the header as it is, this token would end the Authorization line and add a line
// "X-Otra: 1". The call must end as a failed connection before anything reaches the server, which
// the empty request list confirms.
void TestApiClient::tokenConSaltoDeLineaNuncaSeEnvia()
{
    m_server->route("GET", "/api/v1/yo", Reply::json(200, R"({"id":1,"name":"Ana"})"));
    const auto r = esperar(ApiClient(m_server->url(), QString("a\r\nX-Otra: 1")).me());
    QCOMPARE(nombre(r.desenlace.tipo), nombre(Desenlace::Tipo::Api));
    QCOMPARE(r.desenlace.mensaje, sinConexion);
    QVERIFY(m_server->requests().isEmpty());
}

void TestApiClient::clientePuedeIrseAntesDeLaRespuesta()
{
    Reply lenta = Reply::json(200, R"({"id":1,"name":"Ana"})");
    lenta.delay = 50ms;
    m_server->route("GET", "/api/v1/yo", lenta);
    auto cliente = std::make_unique<ApiClient>(m_server->url(), QString("t"));
    auto tarea = cliente->me();
    // The call has begun and its answer is still to come when the client is destroyed, so the task
    // must keep whatever it needs by itself and not reach back into the client.
    cliente.reset();
    const auto r = esperar(std::move(tarea));
    QVERIFY(r.ok());
    QCOMPARE(r.valor->name, QString("Ana"));
}

void TestApiClient::plazoVencidoAbortaElIntercambio()
{
    // Short enough for a quick test; the late answer below takes 5 s and cannot arrive within it.
    ApiClient::setLimiteRespuesta(300ms);
    m_server->route("GET", "/api/v1/yo", Reply::never());
    Reply lento = Reply::json(200, "{}");
    lento.delay = 5s;
    m_server->route("POST", "/api/v1/empleado/estado", lento);

    const ApiClient cliente(m_server->url(), QString("t"));
    const auto silencio = esperar(cliente.me());
    QCOMPARE(nombre(silencio.desenlace.tipo), nombre(Desenlace::Tipo::Api));
    QCOMPARE(silencio.desenlace.mensaje, tiempoAgotado);
    // The client gave the exchange up: nothing stays open on a server that never answers.
    QTRY_COMPARE(m_server->openConnections(), 0);

    // Here the server does have an answer on its way, unlike before, and the message must be the
    // same.
    const auto tarde = esperar(cliente.cambiarEstado(2));
    QCOMPARE(tarde.desenlace.mensaje, tiempoAgotado);
    QTRY_COMPARE(m_server->openConnections(), 0);

    // One limit for the whole exchange: a redirect does not start it again. Each step
    // alone would fit in the limit, both together do not.
    Reply salto = redireccion(302, "/despacio");
    // 200 ms here and 200 ms at the destination make 400 ms, over the limit of 300 ms.
    salto.delay = 200ms;
    m_server->route("GET", "/api/v1/estados", salto);
    Reply despacio = Reply::json(200, "[]");
    despacio.delay = 200ms;
    m_server->route("GET", "/despacio", despacio);
    const auto saltando = esperar(cliente.estados());
    QCOMPARE(saltando.desenlace.mensaje, tiempoAgotado);
    QTRY_COMPARE(m_server->openConnections(), 0);
    // One request each for me, cambiarEstado and estados, plus the one to /despacio: the fourth
    // proves that the redirect was followed before time ran out.
    QCOMPARE(m_server->requests().size(), 4);
}

void TestApiClient::limiteDelCuerpo_data()
{
    QTest::addColumn<qint64>("tamano");
    QTest::addColumn<bool>("troceado"); // chunked: the size is known only as it arrives
    QTest::addColumn<bool>("cabe");

    QTest::newRow("exactly the limit") << qint64(4096) << false << true;
    QTest::newRow("one byte over") << qint64(4097) << false << false;
    QTest::newRow("exactly the limit, chunked") << qint64(4096) << true << true;
    QTest::newRow("one byte over, chunked") << qint64(4097) << true << false;
    QTest::newRow("far over, chunked") << qint64(1024 * 1024) << true << false;
}

void TestApiClient::limiteDelCuerpo()
{
    QFETCH(qint64, tamano);
    QFETCH(bool, troceado);
    QFETCH(bool, cabe);
    ApiClient::setLimiteCuerpo(4096);
    // The fixed part takes 8 bytes, six before the filler and two after it, so a size of 4096
    // needs 4088 filler bytes.
    const QByteArray objeto = R"({"t":")" + QByteArray(tamano - 8, 'x') + R"("})";
    QCOMPARE(objeto.size(), tamano);
    Reply r = Reply::json(200, objeto);
    if (troceado) {
        // A single chunk: its length in hex (4096 is written 1000), the data, then the chunk of
        // length zero that ends the body. The limit applies to the data without this framing, as
        // the row with exactly 4096 bytes must fit.
        r.body = QByteArray::number(objeto.size(), 16) + "\r\n" + objeto + "\r\n0\r\n\r\n";
        r.headers.append({QByteArray("Transfer-Encoding"), QByteArray("chunked")});
    }
    m_server->route("GET", "/api/v1/app/novedades", r);

    const auto resultado = esperar(ApiClient(m_server->url(), std::nullopt).novedades());
    if (cabe) {
        QVERIFY(resultado.ok());
        QCOMPARE(resultado.valor->at("t").get<std::string>().size(), size_t(tamano - 8));
    } else {
        // A body over the limit ends like a broken connection, not as a decoding error; no partial
        // text is parsed.
        QCOMPARE(nombre(resultado.desenlace.tipo), nombre(Desenlace::Tipo::Api));
        QCOMPARE(resultado.desenlace.mensaje, sinConexion);
    }
    QTRY_COMPARE(m_server->openConnections(), 0);
}

void TestApiClient::redirecciones_data()
{
    QTest::addColumn<QByteArray>("metodo");
    // Redirects in a row before the destination; "peticiones" counts all the requests the server
    // should see, the first one included.
    QTest::addColumn<int>("saltos");
    QTest::addColumn<int>("estadoHttp");
    QTest::addColumn<Desenlace::Tipo>("tipo");
    QTest::addColumn<QString>("mensaje");
    QTest::addColumn<int>("peticiones");

    QTest::newRow("GET follows one")
        << QByteArray("GET") << 1 << 302 << Desenlace::Tipo::Exito << QString() << 2;
    // Five redirects and the destination make six requests.
    QTest::newRow("GET follows five in a row")
        << QByteArray("GET") << 5 << 301 << Desenlace::Tipo::Exito << QString() << 6;
    // The client follows five and takes the sixth redirect as the final answer, so there are again
    // six requests but /destino is never reached.
    QTest::newRow("GET stops at the sixth, answered by its own status")
        << QByteArray("GET") << 6 << 302 << Desenlace::Tipo::Api << QString("Movido") << 6;
    for (const int codigo : {303, 307, 308})
        QTest::addRow("GET follows %d", codigo)
            << QByteArray("GET") << 1 << codigo << Desenlace::Tipo::Exito << QString() << 2;
    // The first redirect is already the final answer of a POST: one request, and its "Movido"
    // becomes the error.
    QTest::newRow("POST 302 is not followed")
        << QByteArray("POST") << 1 << 302 << Desenlace::Tipo::Api << QString("Movido") << 1;
    QTest::newRow("POST 307 is not followed")
        << QByteArray("POST") << 1 << 307 << Desenlace::Tipo::Api << QString("Movido") << 1;
    QTest::newRow("POST 308 is not followed")
        << QByteArray("POST") << 1 << 308 << Desenlace::Tipo::Api << QString("Movido") << 1;
}

void TestApiClient::redirecciones()
{
    QFETCH(QByteArray, metodo);
    QFETCH(int, saltos);
    QFETCH(int, estadoHttp);
    QFETCH(Desenlace::Tipo, tipo);
    QFETCH(QString, mensaje);
    QFETCH(int, peticiones);

    const QByteArray ruta = metodo == "GET" ? "/api/v1/empleado" : "/api/v1/empleado/estado";
    const QByteArray destino = "/destino";
    for (int i = 0; i < saltos; ++i) {
        // With three hops the chain is the call's own path, /salto1, /salto2 and then /destino.
        const QByteArray desde = i == 0 ? ruta : "/salto" + QByteArray::number(i);
        const QByteArray hacia = i + 1 == saltos ? destino : "/salto" + QByteArray::number(i + 1);
        // Only the first step uses the method under test; later steps are reached by following a
        // redirect, which these tests expect for GET alone.
        m_server->route(i == 0 ? metodo : QByteArray("GET"), desde, redireccion(estadoHttp, hacia));
    }
    m_server->route("GET", destino, Reply::json(200, R"({"state":null})"));

    const ApiClient cliente(m_server->url(), QString("t"));
    const auto r = metodo == "GET" ? esperar(cliente.actual()) : esperar(cliente.cambiarEstado(1));
    QCOMPARE(nombre(r.desenlace.tipo), nombre(tipo));
    // Successful rows carry a null message, which means there is none to compare.
    if (!mensaje.isNull())
        QCOMPARE(r.desenlace.mensaje, mensaje);
    QCOMPARE(m_server->requests().size(), peticiones);
    // On its own origin every step carries the token.
    for (const auto &peticion : m_server->requests())
        QCOMPARE(peticion.header("Authorization"), QByteArray("Bearer t"));
    QTRY_COMPARE(m_server->openConnections(), 0);
}

void TestApiClient::redireccionAOtroOrigen_data()
{
    QTest::addColumn<bool>("desdeTls");
    QTest::addColumn<bool>("haciaTls");
    QTest::addColumn<bool>("mismoHost"); // 127.0.0.1 on both sides, or else localhost
    QTest::addColumn<bool>("sigue");
    QTest::addColumn<bool>("conToken");

    QTest::newRow("another host gets no token") << false << false << false << true << false;
    // The two servers listen on different ports, and the port is part of the origin, so the same
    // host is not enough to keep the token.
    QTest::newRow("another port gets no token") << false << false << true << true << false;
    QTest::newRow("up to HTTPS, another origin") << false << true << true << true << false;
    QTest::newRow("HTTPS to HTTPS on another host") << true << true << false << true << false;
    // This redirect is not followed at all, so the second server must see no request, not just one
    // without a token.
    QTest::newRow("never down from HTTPS to HTTP") << true << false << true << false << false;
}

void TestApiClient::redireccionAOtroOrigen()
{
    QFETCH(bool, desdeTls);
    QFETCH(bool, haciaTls);
    QFETCH(bool, mismoHost);
    if (!mismoHost)
        CORVANA_REQUIERE_LOCALHOST();
    QFETCH(bool, sigue);
    QFETCH(bool, conToken);
    // The test certificate is self-signed: accept it for both names.
    CertificadoLocal::instalar(
        std::make_unique<CertificadoLocal>(QStringList{"127.0.0.1", "localhost"}));
    LocalServer desde(desdeTls ? LocalServer::Mode::Tls : LocalServer::Mode::Http);
    LocalServer hacia(haciaTls ? LocalServer::Mode::Tls : LocalServer::Mode::Http);
    QVERIFY(desde.listen());
    QVERIFY(hacia.listen());
    const QString destino = (mismoHost ? hacia.url() : hacia.urlLocalhost()) + "/destino";
    desde.route("GET", "/api/v1/empleado", redireccion(302, destino.toUtf8()));
    hacia.route("GET", "/destino", Reply::json(200, R"({"state":null})"));

    const auto r = esperar(ApiClient(desde.url(), QString("secreto")).actual());
    // Shows that the token was there on the first step, so its absence on the second comes from
    // the change of origin.
    QCOMPARE(desde.requests().constFirst().header("Authorization"), QByteArray("Bearer secreto"));
    if (!sigue) {
        // The redirect that was refused is itself the answer, so its message becomes the error.
        QCOMPARE(r.desenlace.mensaje, QString("Movido"));
        QVERIFY(hacia.requests().isEmpty());
        return;
    }
    QVERIFY(r.ok());
    QCOMPARE(hacia.requests().size(), 1);
    QCOMPARE(hacia.requests().constFirst().hasHeader("Authorization"), conToken);
    // Only the token is held back; the other headers still go to the new origin.
    QCOMPARE(hacia.requests().constFirst().header("Accept"), QByteArray("application/json"));
}

QTEST_GUILESS_MAIN(TestApiClient)
#include "tst_api_client.moc"
