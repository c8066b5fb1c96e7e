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

constexpr auto kClave = "278d425bdf160c739803";
constexpr auto kSecreto = "7ad3773142a6692b25b8";

Json parse(const QString &text)
{
    return Json::parse(text.toStdString(), nullptr, false);
}

// A member as text: a JSON text as it is, anything else rendered as JSON.
QString member(const Json &object, const char *name)
{
    if (!object.is_object() || !object.contains(name))
        return {};
    const Json &v = object.at(name);
    return QString::fromStdString(v.is_string() ? v.get<std::string>() : v.dump());
}

// "data" of a server frame, which travels as a JSON text.
Json data(const Json &frame)
{
    return Json::parse(frame.at("data").get<std::string>(), nullptr, false);
}

// A bare WebSocket client that keeps every text frame it receives.
struct Cliente
{
    QWebSocket socket;
    QStringList frames;

    Cliente()
    {
        QObject::connect(&socket, &QWebSocket::textMessageReceived,
            [this](const QString &t) { frames.append(t); });
    }

    // Frame number n (from 0), parsed.
    Json frame(qsizetype n) const { return n < frames.size() ? parse(frames.at(n)) : Json(); }
    void send(const Json &j) { socket.sendTextMessage(QString::fromStdString(j.dump())); }
};

} // namespace

class TestPusherServer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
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
    std::unique_ptr<Cliente> conectar(const QString &path = QStringLiteral("/app/") + kClave,
        const QString &query = QStringLiteral("protocol=7&client=js"));
    std::unique_ptr<Cliente> suscrito(const QString &channel);

    std::unique_ptr<LocalServer> m_server;
    std::unique_ptr<PusherServer> m_pusher;
};

void TestPusherServer::init()
{
    m_server = std::make_unique<LocalServer>();
    QVERIFY(m_server->listen());
    m_pusher = std::make_unique<PusherServer>(*m_server, kClave, kSecreto);
}

void TestPusherServer::cleanup()
{
    m_pusher.reset();
    m_server.reset();
}

std::unique_ptr<Cliente> TestPusherServer::conectar(const QString &path, const QString &query)
{
    auto c = std::make_unique<Cliente>();
    QUrl url(QStringLiteral("ws://127.0.0.1:%1").arg(m_server->port()));
    url.setPath(path);
    url.setQuery(query);
    c->socket.open(url);
    return c;
}

std::unique_ptr<Cliente> TestPusherServer::suscrito(const QString &channel)
{
    auto c = conectar();
    if (!QTest::qWaitFor([&] { return !c->frames.isEmpty(); }))
        return nullptr;
    const QString socketId = QString::fromStdString(data(c->frame(0)).value("socket_id", ""));
    c->send({{"event", "pusher:subscribe"},
        {"data",
            {{"channel", channel.toStdString()},
                {"auth", PusherServer::auth(kClave, kSecreto, socketId, channel).toStdString()}}}});
    if (!QTest::qWaitFor([&] { return c->frames.size() >= 2; }))
        return nullptr;
    return c;
}

void TestPusherServer::signature_vectorPublicado_coincide()
{
    QCOMPARE(PusherServer::signature(kClave, kSecreto, "1234.1234", "private-foobar"),
        QStringLiteral("58df8b0c36d6982b82c3ecf6b4662e34fe8c25bba48f5369f135bf843651c3a4"));
    QCOMPARE(PusherServer::auth(kClave, kSecreto, "1234.1234", "private-foobar"),
        QStringLiteral("278d425bdf160c739803:"
                       "58df8b0c36d6982b82c3ecf6b4662e34fe8c25bba48f5369f135bf843651c3a4"));
}

void TestPusherServer::conectar_claveCorrecta_anunciaSocketId()
{
    m_pusher->setActivityTimeout(120);
    auto c = conectar();
    QTRY_COMPARE(c->frames.size(), 1);
    const Json frame = c->frame(0);
    QCOMPARE(member(frame, "event"), "pusher:connection_established");
    QVERIFY(frame.at("data").is_string());
    const Json d = data(frame);
    QCOMPARE(member(d, "activity_timeout").toInt(), 120);
    QCOMPARE(member(d, "socket_id"), m_pusher->socketIds().value(0));
    QVERIFY(QRegularExpression(QStringLiteral("^\\d+\\.\\d+$"))
                .match(m_pusher->socketIds().value(0))
                .hasMatch());
    QCOMPARE(m_pusher->openConnections(), 1);
    QCOMPARE(m_pusher->handshakeTargets(),
        QList<QByteArray>{QByteArray("/app/") + kClave + "?protocol=7&client=js"});
}

void TestPusherServer::conectar_claveOProtocoloErroneo_errorYCierre_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("query");
    QTest::addColumn<int>("code");
    QTest::newRow("unknown key") << "/app/otra"
                                 << "protocol=7" << 4001;
    QTest::newRow("protocol 6") << QStringLiteral("/app/") + kClave << "protocol=6" << 4007;
    QTest::newRow("no protocol") << QStringLiteral("/app/") + kClave << "" << 4007;
}

void TestPusherServer::conectar_claveOProtocoloErroneo_errorYCierre()
{
    QFETCH(QString, path);
    QFETCH(QString, query);
    QFETCH(int, code);
    auto c = conectar(path, query);
    QSignalSpy closed(&c->socket, &QWebSocket::disconnected);
    QVERIFY(closed.wait());
    QCOMPARE(c->frames.size(), 1);
    QCOMPARE(member(c->frame(0), "event"), "pusher:error");
    QCOMPARE(member(data(c->frame(0)), "code").toInt(), code);
    QCOMPARE(int(c->socket.closeCode()), code);
    QTRY_COMPARE(m_pusher->openConnections(), 0);
}

void TestPusherServer::suscribir_compruebaLaFirma_data()
{
    QTest::addColumn<QString>("channel");
    QTest::addColumn<bool>("firmaValida");
    QTest::addColumn<bool>("exito");
    QTest::newRow("private, right signature") << "private-panel" << true << true;
    QTest::newRow("private, signature of another socket") << "private-panel" << false << false;
    QTest::newRow("public needs none") << "panel" << false << true;
}

void TestPusherServer::suscribir_compruebaLaFirma()
{
    QFETCH(QString, channel);
    QFETCH(bool, firmaValida);
    QFETCH(bool, exito);
    auto c = conectar();
    QTRY_COMPARE(c->frames.size(), 1);
    const QString socketId = firmaValida ? m_pusher->socketIds().value(0) : QStringLiteral("1.1");
    c->send({{"event", "pusher:subscribe"},
        {"data",
            {{"channel", channel.toStdString()},
                {"auth", PusherServer::auth(kClave, kSecreto, socketId, channel).toStdString()}}}});
    QTRY_COMPARE(c->frames.size(), 2);
    const Json answer = c->frame(1);
    if (exito) {
        QCOMPARE(member(answer, "event"), "pusher_internal:subscription_succeeded");
        QCOMPARE(member(answer, "channel"), channel);
        QCOMPARE(m_pusher->subscriptions(1), QStringList{channel});
    } else {
        QCOMPARE(member(answer, "event"), "pusher:error");
        QCOMPARE(member(data(answer), "code").toInt(), 4009);
        QVERIFY(m_pusher->subscriptions(1).isEmpty());
    }
    QCOMPARE(m_pusher->received("pusher:subscribe").size(), 1);
}

void TestPusherServer::ping_respondidoConPong_yElServidorHacePing()
{
    auto c = conectar();
    QTRY_COMPARE(c->frames.size(), 1);
    c->send({{"event", "pusher:ping"}, {"data", Json::object()}});
    QTRY_COMPARE(c->frames.size(), 2);
    QCOMPARE(member(c->frame(1), "event"), "pusher:pong");

    m_pusher->sendPing();
    QTRY_COMPARE(c->frames.size(), 3);
    QCOMPARE(member(c->frame(2), "event"), "pusher:ping");
}

void TestPusherServer::trigger_llegaSoloALosSuscritos()
{
    auto suscriptor = suscrito(QStringLiteral("private-panel"));
    auto otro = suscrito(QStringLiteral("private-otro"));
    QVERIFY(suscriptor && otro);

    m_pusher->trigger(
        "private-panel", "state.changed", {{"user_name", "Ana"}, {"state_name", "Pausa"}});
    QTRY_COMPARE(suscriptor->frames.size(), 3);
    const Json evento = suscriptor->frame(2);
    QCOMPARE(member(evento, "event"), "state.changed");
    QCOMPARE(member(evento, "channel"), "private-panel");
    QVERIFY(evento.at("data").is_string());
    QCOMPARE(data(evento).dump(), R"({"user_name":"Ana","state_name":"Pausa"})");

    // A ping round trip on the other connection proves it got nothing before it.
    otro->send({{"event", "pusher:ping"}});
    QTRY_COMPARE(otro->frames.size(), 3);
    QCOMPARE(member(otro->frame(2), "event"), "pusher:pong");
}

void TestPusherServer::dropAll_cierraTodasLasConexiones_data()
{
    QTest::addColumn<PusherServer::Drop>("how");
    QTest::newRow("close frame") << PusherServer::Drop::Close;
    QTest::newRow("abort") << PusherServer::Drop::Abort;
}

void TestPusherServer::dropAll_cierraTodasLasConexiones()
{
    QFETCH(PusherServer::Drop, how);
    auto a = conectar();
    auto b = conectar();
    QTRY_COMPARE(m_pusher->openConnections(), 2);
    QSignalSpy finA(&a->socket, &QWebSocket::disconnected);
    QSignalSpy finB(&b->socket, &QWebSocket::disconnected);
    m_pusher->dropAll(how);
    QTRY_COMPARE(finA.size(), 1);
    QTRY_COMPARE(finB.size(), 1);
    QCOMPARE(m_pusher->openConnections(), 0);
    QCOMPARE(m_pusher->connectionsAccepted(), 2);
    if (how == PusherServer::Drop::Close)
        QCOMPARE(int(a->socket.closeCode()), 4200);
}

void TestPusherServer::rutaAuth_firmaYCompruebaElPortador_data()
{
    QTest::addColumn<QByteArray>("authorization");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    const QByteArray ok = R"({"socket_id":"1234.1234","channel_name":"private-foobar"})";
    QTest::newRow("right bearer") << QByteArray("Bearer tk") << ok << 200;
    QTest::newRow("wrong bearer") << QByteArray("Bearer otro") << ok << 401;
    QTest::newRow("no bearer") << QByteArray() << ok << 401;
    QTest::newRow("no channel") << QByteArray("Bearer tk") << QByteArray(R"({"socket_id":"1.2"})")
                                << 403;
}

void TestPusherServer::rutaAuth_firmaYCompruebaElPortador()
{
    QFETCH(QByteArray, authorization);
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    m_pusher->setAuthToken(QStringLiteral("tk"));

    QNetworkAccessManager nam;
    QNetworkRequest request(QUrl(m_server->url() + "/api/broadcasting/auth"));
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    if (!authorization.isNull())
        request.setRawHeader("Authorization", authorization);
    std::unique_ptr<QNetworkReply> reply(nam.post(request, body));
    QSignalSpy done(reply.get(), &QNetworkReply::finished);
    QVERIFY(done.wait());
    QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), status);
    QCOMPARE(m_pusher->authRequests(), 1);
    if (status == 200) {
        const Json answer = Json::parse(reply->readAll().toStdString(), nullptr, false);
        QCOMPARE(member(answer, "auth"),
            PusherServer::auth(kClave, kSecreto, "1234.1234", "private-foobar"));
    }
}

// Raw frames must be what a WebSocket server would send, or a broken one proves nothing.
void TestPusherServer::tramaCruda_llegaIntactaAlCliente_data()
{
    QTest::addColumn<int>("size");
    QTest::newRow("7-bit length") << 125;
    QTest::newRow("16-bit length") << 126;
    QTest::newRow("16-bit length, full") << 65535;
    QTest::newRow("64-bit length") << 65536;
}

void TestPusherServer::tramaCruda_llegaIntactaAlCliente()
{
    QFETCH(int, size);
    auto c = conectar();
    QTRY_COMPARE(c->frames.size(), 1);
    const QByteArray payload(size, 'a');
    m_pusher->sendRaw(PusherServer::rawFrame(1, payload));
    QTRY_COMPARE(c->frames.size(), 2);
    QCOMPARE(c->frames[1].toUtf8(), payload);
    // Still framed right: a normal frame after it arrives too.
    m_pusher->sendPing();
    QTRY_COMPARE(c->frames.size(), 3);
}

void TestPusherServer::guiones_cierreRechazoSilencio()
{
    // A subscription refused as asked, and only as many times as asked.
    m_pusher->refuseSubscriptions(PusherServer::Refusal::SubscriptionError, 1);
    auto a = suscrito(QStringLiteral("private-x"));
    QVERIFY(a);
    QCOMPARE(member(a->frame(1), "event"), "pusher:subscription_error");
    QCOMPARE(member(a->frame(1), "channel"), "private-x");
    QCOMPARE(data(a->frame(1)).value("status", 0), 403);
    auto b = suscrito(QStringLiteral("private-x"));
    QVERIFY(b);
    QCOMPARE(member(b->frame(1), "event"), "pusher_internal:subscription_succeeded");

    // Silent: what the client sends is recorded, nothing is answered.
    m_pusher->setSilent(true);
    b->send({{"event", "pusher:ping"}, {"data", Json::object()}});
    QTRY_COMPARE(m_pusher->received("pusher:ping").size(), 1);
    m_pusher->sendPing(); // only answers are held back
    QTRY_COMPARE(b->frames.size(), 3);
    QCOMPARE(member(b->frame(2), "event"), "pusher:ping");

    // A close with a code, after "pusher:error" when asked.
    QSignalSpy fin(&b->socket, &QWebSocket::disconnected);
    m_pusher->close({4004, QStringLiteral("Over quota"), true}, m_pusher->lastConnection());
    QTRY_COMPARE(fin.size(), 1);
    QCOMPARE(int(b->socket.closeCode()), 4004);
    QCOMPARE(b->socket.closeReason(), QStringLiteral("Over quota"));
    QCOMPARE(member(b->frame(3), "event"), "pusher:error");
    QCOMPARE(data(b->frame(3)).value("code", 0), 4004);

    // Every new connection closed at once, with no announcement.
    m_pusher->setCloseOnConnect(PusherServer::Close{4100, QStringLiteral("Over capacity")});
    auto c = conectar();
    QSignalSpy finC(&c->socket, &QWebSocket::disconnected);
    QTRY_COMPARE(finC.size(), 1);
    QCOMPARE(int(c->socket.closeCode()), 4100);
    QVERIFY(c->frames.isEmpty());
}

QTEST_GUILESS_MAIN(TestPusherServer)
#include "tst_pusher_server.moc"
