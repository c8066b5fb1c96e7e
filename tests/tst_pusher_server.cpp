// The Pusher test endpoint must behave like the real service, or the real-time
// client's tests prove nothing: signature, announcement, key check, subscriptions,
// pings, events and the authorisation route.
#include "local_server.h"
#include "pusher_server.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QWebSocket>
#include <memory>
#include <nlohmann/json.hpp>

using namespace corvana::test;
using Json = nlohmann::ordered_json;

namespace {

// The fixture gives this pair to the fake server, and the tests sign with it. The digests spelled
// out in signature_vectorPublicado_coincide hold for this key and secret alone, so changing either
// breaks that test.
constexpr auto kClave = "278d425bdf160c739803";
constexpr auto kSecreto = "7ada5a610fc98c20e325";

Json analizar(const QString &texto)
{
    // With exceptions off, bad text gives a discarded value instead of a throw. That value is no
    // object, so miembro() answers with an empty string and the comparison fails in the usual way.
    return Json::parse(texto.toStdString(), nullptr, false);
}

// A member as text: a JSON text as it is, anything else rendered as JSON.
QString miembro(const Json &objeto, const char *nombre)
{
    if (!objeto.is_object() || !objeto.contains(nombre))
        return {};
    const Json &v = objeto.at(nombre);
    // Numbers become text too: a code sent as 4001 comes back as "4001", which is why callers can
    // finish with toInt() whether it travelled as a number or as a string.
    return QString::fromStdString(v.is_string() ? v.get<std::string>() : v.dump());
}

// "data" of a server frame, which travels as a JSON text.
Json datosDe(const Json &trama)
{
    // Second parse: the frame was the first, and its "data" is JSON inside a string. at() throws
    // if the member is absent and get() throws if it is not a string, so call this only on a frame
    // that has arrived.
    return Json::parse(trama.at("data").get<std::string>(), nullptr, false);
}

// A bare WebSocket client that keeps every text frame it receives.
struct Cliente
{
    QWebSocket socket;
    QStringList tramas;

    Cliente()
    {
        // The lambda keeps this pointer, so a Cliente must stay at one address while its socket
        // lives. The tests hold it through unique_ptr, which can change owner without moving the
        // object.
        QObject::connect(&socket, &QWebSocket::textMessageReceived,
            [this](const QString &t) { tramas.append(t); });
    }

    // Frame number n (from 0), parsed.
    Json trama(qsizetype n) const { return n < tramas.size() ? analizar(tramas.at(n)) : Json(); }
    void enviar(const Json &j) { socket.sendTextMessage(QString::fromStdString(j.dump())); }
};

} // namespace

class TestPusherServer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs init() and cleanup() around every data row, not just every function, so
    // counters such as connectionsAccepted() start afresh for each row.
    void init();
    void cleanup();

    void signature_vectorPublicado_coincide();
    void conectar_claveCorrecta_anunciaSocketId();
    void conectar_claveOProtocoloErroneo_errorYCierre_data();
    void conectar_claveOProtocoloErroneo_errorYCierre();
    void suscribir_compruebaLaFirma_data();
    void suscribir_compruebaLaFirma();
    void ping_respondidoConPong_yElServidorHacePing();
    void trigger_llegaSoloALosSuscritos();
    void dropAll_cierraTodasLasConexiones_data();
    void dropAll_cierraTodasLasConexiones();
    void rutaAuth_firmaYCompruebaElPortador_data();
    void rutaAuth_firmaYCompruebaElPortador();
    void tramaCruda_llegaIntactaAlCliente_data();
    void tramaCruda_llegaIntactaAlCliente();
    void guiones_cierreRechazoSilencio();

private:
    // Returns before the handshake has happened; the caller has to wait for a frame or a signal.
    std::unique_ptr<Cliente> conectar(const QString &ruta = QStringLiteral("/app/") + kClave,
        const QString &consulta = QStringLiteral("protocol=7&client=js"));
    // Null if an expected frame does not come in time. A non-null result means the subscription
    // was answered, not that it was accepted.
    std::unique_ptr<Cliente> suscrito(const QString &canal);

    // Declared before m_pusher, which is built on a reference to it: members are destroyed in
    // reverse order, so the server outlives its user even without cleanup().
    std::unique_ptr<LocalServer> m_server;
    std::unique_ptr<PusherServer> m_pusher;
};

void TestPusherServer::init()
{
    m_server = std::make_unique<LocalServer>();
    // A failure here returns at once and leaves m_pusher null; Qt Test then skips the test
    // function.
    QVERIFY(m_server->listen());
    m_pusher = std::make_unique<PusherServer>(*m_server, kClave, kSecreto);
}

void TestPusherServer::cleanup()
{
    m_pusher.reset();
    m_server.reset();
}

std::unique_ptr<Cliente> TestPusherServer::conectar(const QString &ruta, const QString &consulta)
{
    auto c = std::make_unique<Cliente>();
    QUrl url(QStringLiteral("ws://127.0.0.1:%1").arg(m_server->port()));
    url.setPath(ruta);
    url.setQuery(consulta);
    // open() only starts the connection. Nothing is delivered until the event loop runs, so a
    // QSignalSpy attached just after conectar() returns misses no signal.
    c->socket.open(url);
    return c;
}

std::unique_ptr<Cliente> TestPusherServer::suscrito(const QString &canal)
{
    auto c = conectar();
    // The announcement has to come first, since the signature below covers the socket id it
    // carries.
    if (!QTest::qWaitFor([&] { return !c->tramas.isEmpty(); }))
        return nullptr;
    const QString socketId = QString::fromStdString(datosDe(c->trama(0)).value("socket_id", ""));
    c->enviar({{"event", "pusher:subscribe"},
        {"data",
            {{"channel", canal.toStdString()},
                {"auth", PusherServer::auth(kClave, kSecreto, socketId, canal).toStdString()}}}});
    // Two frames are the announcement and the answer to the subscription. A refusal counts as
    // well, which guiones_cierreRechazoSilencio relies on to read it from trama(1).
    if (!QTest::qWaitFor([&] { return c->tramas.size() >= 2; }))
        return nullptr;
    return c;
}

void TestPusherServer::signature_vectorPublicado_coincide()
{
    // Compared with fixed text on purpose: elsewhere the expected signature comes from
    // PusherServer::auth() itself, so a mistake in the algorithm would agree with itself and show
    // up only here.
    QCOMPARE(PusherServer::signature(kClave, kSecreto, "1234.1234", "private-foobar"),
        QStringLiteral("58df8b0c36d6982b82c3ecf6b4662e34fe8c25bba48f5369f135bf843651c3a4"));
    QCOMPARE(PusherServer::auth(kClave, kSecreto, "1234.1234", "private-foobar"),
        QStringLiteral("278d425bdf160c739803:"
                       "58df8b0c36d6982b82c3ecf6b4662e34fe8c25bba48f5369f135bf843651c3a4"));
}

void TestPusherServer::conectar_claveCorrecta_anunciaSocketId()
{
    // Set before connecting, because the value travels in the announcement.
    m_pusher->setActivityTimeout(120);
    auto c = conectar();
    QTRY_COMPARE(c->tramas.size(), 1);
    const Json trama = c->trama(0);
    QCOMPARE(miembro(trama, "event"), "pusher:connection_established");
    QVERIFY(trama.at("data").is_string());
    const Json d = datosDe(trama);
    QCOMPARE(miembro(d, "activity_timeout").toInt(), 120);
    // value(0) gives an empty string when the list is empty, and the pattern below rejects that,
    // so two missing ids cannot pass as equal.
    QCOMPARE(miembro(d, "socket_id"), m_pusher->socketIds().value(0));
    QVERIFY(QRegularExpression(QStringLiteral("^\\d+\\.\\d+$"))
                .match(m_pusher->socketIds().value(0))
                .hasMatch());
    QCOMPARE(m_pusher->openConnections(), 1);
    QCOMPARE(m_pusher->handshakeTargets(),
        QList<QByteArray>{QByteArray("/app/") + kClave + "?protocol=7&client=js"});
}

void TestPusherServer::conectar_claveOProtocoloErroneo_errorYCierre_data()
{
    QTest::addColumn<QString>("ruta");
    QTest::addColumn<QString>("consulta");
    QTest::addColumn<int>("codigo");
    // The protocol is right in this row and the key is right in the next two, so each code can
    // have only one cause.
    QTest::newRow("unknown key") << "/app/otra"
                                 << "protocol=7" << 4001;
    QTest::newRow("protocol 6") << QStringLiteral("/app/") + kClave << "protocol=6" << 4007;
    QTest::newRow("no protocol") << QStringLiteral("/app/") + kClave << "" << 4007;
}

void TestPusherServer::conectar_claveOProtocoloErroneo_errorYCierre()
{
    QFETCH(QString, ruta);
    QFETCH(QString, consulta);
    QFETCH(int, codigo);
    auto c = conectar(ruta, consulta);
    QSignalSpy cerrada(&c->socket, &QWebSocket::disconnected);
    QVERIFY(cerrada.wait());
    // Exactly one frame: the error takes the place of the announcement and does not follow it.
    QCOMPARE(c->tramas.size(), 1);
    QCOMPARE(miembro(c->trama(0), "event"), "pusher:error");
    QCOMPARE(miembro(datosDe(c->trama(0)), "code").toInt(), codigo);
    QCOMPARE(int(c->socket.closeCode()), codigo);
    // Retried because the two ends learn of the close separately; the client can be done before
    // the server has updated its count.
    QTRY_COMPARE(m_pusher->openConnections(), 0);
}

void TestPusherServer::suscribir_compruebaLaFirma_data()
{
    QTest::addColumn<QString>("canal");
    QTest::addColumn<bool>("firmaValida");
    QTest::addColumn<bool>("exito");
    QTest::newRow("private, right signature") << "private-panel" << true << true;
    QTest::newRow("private, signature of another socket") << "private-panel" << false << false;
    QTest::newRow("public needs none") << "panel" << false << true;
}

void TestPusherServer::suscribir_compruebaLaFirma()
{
    QFETCH(QString, canal);
    QFETCH(bool, firmaValida);
    QFETCH(bool, exito);
    auto c = conectar();
    QTRY_COMPARE(c->tramas.size(), 1);
    // "1.1" gives a well-formed signature for a socket that is not this one. The public row sends
    // it as well and must still succeed, which shows that no signature is checked there.
    const QString socketId = firmaValida ? m_pusher->socketIds().value(0) : QStringLiteral("1.1");
    c->enviar({{"event", "pusher:subscribe"},
        {"data",
            {{"channel", canal.toStdString()},
                {"auth", PusherServer::auth(kClave, kSecreto, socketId, canal).toStdString()}}}});
    QTRY_COMPARE(c->tramas.size(), 2);
    const Json respuesta = c->trama(1);
    if (exito) {
        QCOMPARE(miembro(respuesta, "event"), "pusher_internal:subscription_succeeded");
        QCOMPARE(miembro(respuesta, "channel"), canal);
        // Connections are numbered from 1 here, while socketIds() is a list indexed from 0.
        QCOMPARE(m_pusher->subscriptions(1), QStringList{canal});
    } else {
        QCOMPARE(miembro(respuesta, "event"), "pusher:error");
        QCOMPARE(miembro(datosDe(respuesta), "code").toInt(), 4009);
        QVERIFY(m_pusher->subscriptions(1).isEmpty());
    }
    // A refused subscription is recorded too, so this holds for all the rows.
    QCOMPARE(m_pusher->received("pusher:subscribe").size(), 1);
}

void TestPusherServer::ping_respondidoConPong_yElServidorHacePing()
{
    auto c = conectar();
    QTRY_COMPARE(c->tramas.size(), 1);
    c->enviar({{"event", "pusher:ping"}, {"data", Json::object()}});
    QTRY_COMPARE(c->tramas.size(), 2);
    QCOMPARE(miembro(c->trama(1), "event"), "pusher:pong");

    m_pusher->sendPing();
    QTRY_COMPARE(c->tramas.size(), 3);
    QCOMPARE(miembro(c->trama(2), "event"), "pusher:ping");
}

void TestPusherServer::trigger_llegaSoloALosSuscritos()
{
    // Both clients already hold two frames, the announcement and the subscription answer, so
    // whatever comes next is at index 2.
    auto suscriptor = suscrito(QStringLiteral("private-panel"));
    auto otro = suscrito(QStringLiteral("private-otro"));
    QVERIFY(suscriptor && otro);

    m_pusher->trigger(
        "private-panel", "state.changed", {{"user_name", "Ana"}, {"state_name", "Pausa"}});
    QTRY_COMPARE(suscriptor->tramas.size(), 3);
    const Json evento = suscriptor->trama(2);
    QCOMPARE(miembro(evento, "event"), "state.changed");
    QCOMPARE(miembro(evento, "channel"), "private-panel");
    QVERIFY(evento.at("data").is_string());
    // The exact text can be compared because ordered_json keeps insertion order; plain
    // nlohmann::json would sort the keys and put state_name first.
    QCOMPARE(datosDe(evento).dump(), R"({"user_name":"Ana","state_name":"Pausa"})");

    // A ping round trip on the other connection proves it got nothing before it.
    otro->enviar({{"event", "pusher:ping"}});
    QTRY_COMPARE(otro->tramas.size(), 3);
    // Frames on one connection keep their order: a stray event would be at index 2 and push the
    // pong to 3.
    QCOMPARE(miembro(otro->trama(2), "event"), "pusher:pong");
}

void TestPusherServer::dropAll_cierraTodasLasConexiones_data()
{
    QTest::addColumn<PusherServer::Drop>("modo");
    QTest::newRow("close frame") << PusherServer::Drop::Close;
    QTest::newRow("abort") << PusherServer::Drop::Abort;
}

void TestPusherServer::dropAll_cierraTodasLasConexiones()
{
    QFETCH(PusherServer::Drop, modo);
    auto a = conectar();
    auto b = conectar();
    QTRY_COMPARE(m_pusher->openConnections(), 2);
    QSignalSpy finA(&a->socket, &QWebSocket::disconnected);
    QSignalSpy finB(&b->socket, &QWebSocket::disconnected);
    m_pusher->dropAll(modo);
    QTRY_COMPARE(finA.size(), 1);
    QTRY_COMPARE(finB.size(), 1);
    QCOMPARE(m_pusher->openConnections(), 0);
    QCOMPARE(m_pusher->connectionsAccepted(), 2);
    // Only a close frame carries a code, so there is none to compare after an abort.
    if (modo == PusherServer::Drop::Close)
        QCOMPARE(int(a->socket.closeCode()), 4200);
}

void TestPusherServer::rutaAuth_firmaYCompruebaElPortador_data()
{
    QTest::addColumn<QByteArray>("autorizacion");
    QTest::addColumn<QByteArray>("cuerpo");
    QTest::addColumn<int>("estado");
    const QByteArray ok = R"({"socket_id":"1234.1234","channel_name":"private-foobar"})";
    QTest::newRow("right bearer") << QByteArray("Bearer tk") << ok << 200;
    QTest::newRow("wrong bearer") << QByteArray("Bearer otro") << ok << 401;
    // A null QByteArray, not just an empty one: the test checks isNull() to leave the header out
    // altogether.
    QTest::newRow("no bearer") << QByteArray() << ok << 401;
    QTest::newRow("no channel") << QByteArray("Bearer tk") << QByteArray(R"({"socket_id":"1.2"})")
                                << 403;
}

void TestPusherServer::rutaAuth_firmaYCompruebaElPortador()
{
    QFETCH(QByteArray, autorizacion);
    QFETCH(QByteArray, cuerpo);
    QFETCH(int, estado);
    m_pusher->setAuthToken(QStringLiteral("tk"));

    QNetworkAccessManager red;
    QNetworkRequest peticion(QUrl(m_server->url() + "/api/broadcasting/auth"));
    peticion.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    if (!autorizacion.isNull())
        peticion.setRawHeader("Authorization", autorizacion);
    // Declared after the manager, so the reply is destroyed first; the other way round the manager
    // would delete its child and the unique_ptr would delete it again.
    std::unique_ptr<QNetworkReply> respuestaHttp(red.post(peticion, cuerpo));
    QSignalSpy terminada(respuestaHttp.get(), &QNetworkReply::finished);
    QVERIFY(terminada.wait());
    QCOMPARE(respuestaHttp->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), estado);
    // Refused requests are counted as well.
    QCOMPARE(m_pusher->authRequests(), 1);
    if (estado == 200) {
        const Json respuesta = Json::parse(respuestaHttp->readAll().toStdString(), nullptr, false);
        QCOMPARE(miembro(respuesta, "auth"),
            PusherServer::auth(kClave, kSecreto, "1234.1234", "private-foobar"));
    }
}

// Raw frames must be what a WebSocket server would send, or a broken one proves nothing.
void TestPusherServer::tramaCruda_llegaIntactaAlCliente_data()
{
    QTest::addColumn<int>("tamano");
    // The sizes sit on the edges of the WebSocket length field: up to 125 fits in the first length
    // byte, 126 to 65535 takes two more bytes, and 65536 is the first to need eight.
    QTest::newRow("7-bit length") << 125;
    QTest::newRow("16-bit length") << 126;
    QTest::newRow("16-bit length, full") << 65535;
    QTest::newRow("64-bit length") << 65536;
}

void TestPusherServer::tramaCruda_llegaIntactaAlCliente()
{
    QFETCH(int, tamano);
    auto c = conectar();
    QTRY_COMPARE(c->tramas.size(), 1);
    const QByteArray carga(tamano, 'a');
    // Opcode 1 is a text frame, so the payload must be valid UTF-8. 'a' takes one byte, which
    // keeps the character count equal to the frame length under test.
    m_pusher->sendRaw(PusherServer::rawFrame(1, carga));
    QTRY_COMPARE(c->tramas.size(), 2);
    QCOMPARE(c->tramas[1].toUtf8(), carga);
    // Still framed right: a normal frame after it arrives too.
    m_pusher->sendPing();
    QTRY_COMPARE(c->tramas.size(), 3);
}

void TestPusherServer::guiones_cierreRechazoSilencio()
{
    // A subscription refused as asked, and only as many times as asked.
    m_pusher->refuseSubscriptions(PusherServer::Refusal::SubscriptionError, 1);
    auto a = suscrito(QStringLiteral("private-x"));
    QVERIFY(a);
    QCOMPARE(miembro(a->trama(1), "event"), "pusher:subscription_error");
    QCOMPARE(miembro(a->trama(1), "channel"), "private-x");
    QCOMPARE(datosDe(a->trama(1)).value("status", 0), 403);
    // The single refusal was used up by the first client, so the same channel is now accepted.
    // This is also the newest connection, the one lastConnection() picks below.
    auto b = suscrito(QStringLiteral("private-x"));
    QVERIFY(b);
    QCOMPARE(miembro(b->trama(1), "event"), "pusher_internal:subscription_succeeded");

    // Silent: what the client sends is recorded, nothing is answered.
    m_pusher->setSilent(true);
    b->enviar({{"event", "pusher:ping"}, {"data", Json::object()}});
    QTRY_COMPARE(m_pusher->received("pusher:ping").size(), 1);
    m_pusher->sendPing(); // only answers are held back
    QTRY_COMPARE(b->tramas.size(), 3);
    QCOMPARE(miembro(b->trama(2), "event"), "pusher:ping");

    // A close with a code, after "pusher:error" when asked.
    QSignalSpy fin(&b->socket, &QWebSocket::disconnected);
    // The last field asks for "pusher:error" before the close. It lands at index 3, after the
    // announcement, the subscription answer and the ping.
    m_pusher->close({4004, QStringLiteral("Over quota"), true}, m_pusher->lastConnection());
    QTRY_COMPARE(fin.size(), 1);
    QCOMPARE(int(b->socket.closeCode()), 4004);
    QCOMPARE(b->socket.closeReason(), QStringLiteral("Over quota"));
    QCOMPARE(miembro(b->trama(3), "event"), "pusher:error");
    QCOMPARE(datosDe(b->trama(3)).value("code", 0), 4004);

    // Every new connection closed at once, with no announcement.
    m_pusher->setCloseOnConnect(PusherServer::Close{4100, QStringLiteral("Over capacity")});
    auto c = conectar();
    QSignalSpy finC(&c->socket, &QWebSocket::disconnected);
    QTRY_COMPARE(finC.size(), 1);
    QCOMPARE(int(c->socket.closeCode()), 4100);
    QVERIFY(c->tramas.isEmpty());
}

// Sockets and timers need only a QCoreApplication, so the test runs without a display.
QTEST_GUILESS_MAIN(TestPusherServer)
#include "tst_pusher_server.moc"
