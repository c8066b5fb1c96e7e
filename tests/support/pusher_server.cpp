/*
 * Plays the server end of a Pusher connection inside a LocalServer, for tests that need to script
 * what the client meets. Upgrade requests under "/app/" pass from the LocalServer to a
 * QWebSocketServer, and each finished handshake becomes a Connection record that later frames,
 * pushes and closes find by number. Incoming text is recorded first, then answered according to
 * the switches the test has set. The authorisation route and the subscription check share one
 * signing function, so an answer from the first satisfies the second as long as the socket id is
 * that of the same connection.
 */
#include "pusher_server.h"

#include <QMessageAuthenticationCode>
#include <QPointer>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>
#include <QWebSocket>
#include <QWebSocketServer>
#include <QtEndian>
#include <nlohmann/json.hpp>

namespace corvana::test {

using Json = nlohmann::ordered_json;

namespace {

std::string utf8(const QString &s)
{
    return s.toStdString();
}

// A value that is not a string gives an empty QString instead of the exception get() would throw,
// so malformed client input ends up as an empty name or a failed comparison.
QString qstr(const Json &v)
{
    return v.is_string() ? QString::fromStdString(v.get<std::string>()) : QString();
}

// Compact output; bytes that are not valid UTF-8 become replacement characters, where the default
// error handler would throw.
QString texto(const Json &frame)
{
    return QString::fromStdString(frame.dump(-1, ' ', false, Json::error_handler_t::replace));
}

// Parsing runs with exceptions off. Bad input gives a null value, which the callers tell apart
// with is_object().
Json parse(const QByteArray &bytes)
{
    Json j = Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    return j.is_discarded() ? Json() : j;
}

// "data" of a received frame: an object, or a text holding one.
Json dataObject(const Json &frame)
{
    if (!frame.contains("data"))
        return Json::object();
    const Json &data = frame["data"];
    if (data.is_string()) {
        Json inner = parse(QByteArray::fromStdString(data.get<std::string>()));
        return inner.is_object() ? inner : Json::object();
    }
    return data.is_object() ? data : Json::object();
}

} // namespace

Json PusherServer::Frame::json() const
{
    return binary ? Json() : parse(data);
}

PusherServer::PusherServer(LocalServer &server, QString key, QString secret, QObject *parent)
    : QObject(parent)
    , m_key(std::move(key))
    , m_secret(std::move(secret))
    , m_ws(new QWebSocketServer(
          QStringLiteral("corvana-pusher"), QWebSocketServer::NonSecureMode, this))
{
    connect(m_ws, &QWebSocketServer::newConnection, this, &PusherServer::onNewConnection);

    // The server may outlive this endpoint: its handlers must then do nothing.
    const QPointer<PusherServer> self(this);
    server.setUpgradeHandler([self](QTcpSocket *socket, const Request &head) {
        return self && self->takeUpgrade(socket, head);
    });
    server.route("POST", "/api/broadcasting/auth", [self](const Request &request) {
        return self ? self->authorise(request) : Reply::json(404, R"({"message":"No encontrado"})");
    });
}

PusherServer::~PusherServer()
{
    // The sockets are children of this object and are destroyed with it. Their handlers look up
    // the records deleted here, so they are disconnected first.
    for (Connection *c : std::as_const(m_connections)) {
        c->socket->disconnect(this);
        delete c;
    }
}

QString PusherServer::signature(
    const QString &, const QString &secret, const QString &socketId, const QString &channel)
{
    // For socket "1001.2345" and channel "private-a" the signed text is "1001.2345:private-a". For
    // presence channels the caller has already appended ":" and the channel data to the channel
    // argument.
    const QByteArray mensaje = (socketId + QLatin1Char(':') + channel).toUtf8();
    return QString::fromLatin1(
        QMessageAuthenticationCode::hash(mensaje, secret.toUtf8(), QCryptographicHash::Sha256)
            .toHex());
}

QString PusherServer::auth(
    const QString &key, const QString &secret, const QString &socketId, const QString &channel)
{
    return key + QLatin1Char(':') + signature(key, secret, socketId, channel);
}

bool PusherServer::takeUpgrade(QTcpSocket *socket, const Request &head)
{
    // False leaves the request to the LocalServer; only paths under "/app/" are taken over.
    if (!head.path.startsWith("/app/"))
        return false;
    m_targets.append(head.target);
    // Listed before the hand-over, so that onNewConnection can pair the socket with its WebSocket
    // whenever the handshake ends.
    m_upgraded.append(socket);
    m_ws->handleConnection(socket);
    return true;
}

void PusherServer::onNewConnection()
{
    // One signal may find several handshakes finished, so the queue is drained until it returns
    // null. For the same reason the refusals below use continue, not return.
    while (QWebSocket *ws = m_ws->nextPendingConnection()) {
        ws->setParent(this);
        auto *c = new Connection;
        c->number = ++m_accepted;
        c->socket = ws;
        // The TCP connection under it: the one whose client port matches.
        m_upgraded.removeAll(nullptr);
        // Sockets that died before their handshake ended have become null and were just dropped,
        // so each entry can be dereferenced. The break must follow the removal, which invalidates
        // the loop's iterators.
        for (const QPointer<QTcpSocket> &tcp : std::as_const(m_upgraded)) {
            if (tcp->peerPort() == ws->peerPort() && tcp->peerAddress() == ws->peerAddress()) {
                c->tcp = tcp;
                m_upgraded.removeOne(tcp);
                break;
            }
        }
        // The first half counts up within 1000 to 9999: the first connection gets 1001, and the
        // 9000th wraps to 1000. The second half is random in the same range.
        c->socketId = QStringLiteral("%1.%2")
                          .arg(1000 + (++m_nextSocket % 9000))
                          .arg(QRandomGenerator::global()->bounded(1000, 10000));
        m_connections.append(c);
        // The handlers capture the number, not the record: the record may be deleted before a late
        // signal arrives, and find() then returns null.
        const int n = c->number;

        connect(ws, &QWebSocket::textMessageReceived, this, [this, n](const QString &text) {
            if (Connection *conn = find(n))
                onText(*conn, text);
        });
        // Binary frames are only recorded, with an empty event name, and are never interpreted.
        connect(ws, &QWebSocket::binaryMessageReceived, this, [this, n](const QByteArray &data) {
            m_received.append({n, true, data, {}});
            Q_EMIT frameReceived({});
        });
        connect(ws, &QWebSocket::disconnected, this, [this, n] {
            if (Connection *conn = find(n)) {
                // The record leaves the list before the signal goes out, so a slot of
                // connectionClosed already sees the lower count. The socket is deleted later
                // because this runs inside one of its own signals.
                m_connections.removeOne(conn);
                conn->socket->deleteLater();
                delete conn;
                Q_EMIT connectionClosed(n);
            }
        });
        // Emitted before the checks below, so connections that are then refused are also reported
        // and counted as accepted.
        Q_EMIT connectionOpened(n);

        // As the real service: the app key in the path, protocol 7 in the query.
        const QUrl url = ws->requestUrl();
        const QString path = url.path(QUrl::FullyEncoded);
        // The path is cut while still encoded and decoded afterwards: "/app/a%2Fb" loses its five
        // leading characters and gives the key "a/b".
        const QString key = QUrl::fromPercentEncoding(path.mid(5).toUtf8());
        if (key != m_key) {
            sendError(ws, 4001, QStringLiteral("Application does not exist"));
            ws->close(
                QWebSocketProtocol::CloseCode(4001), QStringLiteral("Application does not exist"));
            continue;
        }
        if (QUrlQuery(url).queryItemValue(QStringLiteral("protocol")) != QLatin1String("7")) {
            sendError(ws, 4007, QStringLiteral("Unsupported protocol version"));
            ws->close(QWebSocketProtocol::CloseCode(4007),
                QStringLiteral("Unsupported protocol version"));
            continue;
        }
        if (m_closeOnConnect) {
            closeOne(*c, *m_closeOnConnect);
            continue;
        }
        if (m_announce) {
            send(ws, QStringLiteral("pusher:connection_established"),
                {{"socket_id", utf8(c->socketId)}, {"activity_timeout", m_activityTimeout}});
        }
    }
}

void PusherServer::onText(Connection &c, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    const Json frame = parse(bytes);
    const QString event
        = frame.is_object() && frame.contains("event") ? qstr(frame["event"]) : QString();
    // Recorded before any answer, even in silent mode, while frameReceived is emitted after the
    // handling. A test woken by the signal therefore finds the frame stored and the channel list
    // up to date.
    m_received.append({c.number, false, bytes, event});

    if (m_silent) {
        // Gone without a word: nothing comes back.
    } else if (event == QLatin1String("pusher:ping")) {
        if (m_answerPings)
            c.socket->sendTextMessage(QStringLiteral(R"({"event":"pusher:pong","data":{}})"));
    } else if (event == QLatin1String("pusher:subscribe")) {
        onSubscribe(c, dataObject(frame));
    } else if (event == QLatin1String("pusher:unsubscribe")) {
        c.channels.removeAll(qstr(dataObject(frame).value("channel", Json())));
    }
    Q_EMIT frameReceived(event);
}

void PusherServer::onSubscribe(Connection &c, const Json &data)
{
    // value() throws on anything but an object; dataObject() guarantees one, empty at worst.
    const QString channel = qstr(data.value("channel", Json()));
    if (channel.isEmpty()) {
        sendError(c.socket, 4009, QStringLiteral("Channel name is required"));
        return;
    }
    // Channels with neither prefix are public and skip the signature check.
    if (channel.startsWith(QLatin1String("private-"))
        || channel.startsWith(QLatin1String("presence-"))) {
        QString firmado = channel;
        if (channel.startsWith(QLatin1String("presence-")))
            firmado += QLatin1Char(':') + qstr(data.value("channel_data", Json()));
        // A presence subscription signs the channel data too, exactly as the client sent it:
        // "presence-a" with data "{}" is checked as "presence-a:{}".
        const QString esperado = auth(m_key, m_secret, c.socketId, firmado);
        if (qstr(data.value("auth", Json())) != esperado) {
            sendError(c.socket, 4009, QStringLiteral("Connection is unauthorized"));
            return;
        }
    }
    // Reached only by subscriptions that passed the checks above, so a bad signature does not use
    // up a refusal. A count of 2 goes to 1, then 0, and the third subscription succeeds; a
    // negative count is never lowered and refuses without end.
    if (m_refusal != Refusal::None && m_refusalsLeft != 0) {
        if (m_refusalsLeft > 0)
            --m_refusalsLeft;
        if (m_refusal == Refusal::PusherError) {
            sendError(c.socket, 4009, QStringLiteral("Connection is unauthorized"));
        } else {
            send(c.socket, QStringLiteral("pusher:subscription_error"),
                {{"type", "AuthError"}, {"error", "Unable to retrieve auth string"},
                    {"status", 403}},
                channel);
        }
        return;
    }
    // A repeated subscription is confirmed again but listed once.
    if (!c.channels.contains(channel))
        c.channels.append(channel);
    send(c.socket, QStringLiteral("pusher_internal:subscription_succeeded"), Json::object(),
        channel);
}

void PusherServer::send(
    QWebSocket *socket, const QString &event, const Json &data, const QString &channel)
{
    // As the real service: "data" of server events travels as a JSON text.
    Json frame = {{"event", utf8(event)}};
    if (!channel.isEmpty())
        frame["channel"] = utf8(channel);
    // The payload is serialised here and once more as part of the frame: {"a":1} travels as the
    // string "{\"a\":1}".
    frame["data"] = data.dump(-1, ' ', false, Json::error_handler_t::replace);
    socket->sendTextMessage(texto(frame));
}

void PusherServer::sendError(QWebSocket *socket, int code, const QString &message)
{
    send(socket, QStringLiteral("pusher:error"), {{"code", code}, {"message", utf8(message)}});
}

Reply PusherServer::authorise(const Request &request)
{
    // Counts every request, including those refused below. The token check comes before the
    // scripted reply, so a wrong token gets 401 even when a reply is set.
    ++m_authRequests;
    Reply reply;
    const Json body = parse(request.body);
    if (m_authToken && request.header("Authorization") != "Bearer " + m_authToken->toUtf8()) {
        reply = Reply::json(401, R"({"message":"Unauthenticated."})");
    } else if (m_authReply) {
        reply = *m_authReply;
    } else if (!body.is_object() || !body.value("socket_id", Json()).is_string()
        || !body.value("channel_name", Json()).is_string()) {
        reply = Reply::json(403, R"({"message":"This action is unauthorized."})");
    } else {
        // The socket id is not compared with the open connections; whichever pair of strings the
        // body names is signed.
        const Json answer = {{"auth",
            utf8(auth(m_key, m_secret, qstr(body["socket_id"]), qstr(body["channel_name"])))}};
        reply = Reply::json(200, QByteArray::fromStdString(answer.dump()));
    }
    // A delay carried by the scripted reply takes precedence; the general one applies only when
    // that is zero.
    if (reply.delay.count() == 0)
        reply.delay = m_authDelay;
    if (m_authKeepAlive) {
        reply.headers.append(qMakePair(QByteArray("Connection"), QByteArray("keep-alive")));
        reply.holdOpen = true;
    }
    return reply;
}

int PusherServer::openConnections() const
{
    return int(m_connections.size());
}

QStringList PusherServer::socketIds() const
{
    QStringList ids;
    for (const Connection *c : m_connections)
        ids.append(c->socketId);
    return ids;
}

QStringList PusherServer::subscriptions(int connection) const
{
    for (const Connection *c : m_connections) {
        if (c->number == connection)
            return c->channels;
    }
    return {};
}

int PusherServer::lastConnection() const
{
    return m_connections.isEmpty() ? 0 : m_connections.last()->number;
}

QList<PusherServer::Frame> PusherServer::received(const QString &event) const
{
    QList<Frame> out;
    for (const Frame &f : m_received) {
        // Binary frames also have an empty event, so they are excluded explicitly: asking for ""
        // gives only text frames without an event name.
        if (!f.binary && f.event == event)
            out.append(f);
    }
    return out;
}

void PusherServer::trigger(const QString &channel, const QString &event, const Json &data)
{
    for (Connection *c : std::as_const(m_connections)) {
        if (c->channels.contains(channel))
            send(c->socket, event, data, channel);
    }
}

void PusherServer::sendPing()
{
    for (Connection *c : targets(0))
        c->socket->sendTextMessage(QStringLiteral(R"({"event":"pusher:ping","data":{}})"));
}

void PusherServer::sendText(const QString &text, int connection)
{
    for (Connection *c : targets(connection))
        c->socket->sendTextMessage(text);
}

void PusherServer::sendBinary(const QByteArray &data, int connection)
{
    for (Connection *c : targets(connection))
        c->socket->sendBinaryMessage(data);
}

void PusherServer::refuseSubscriptions(Refusal how, int count)
{
    m_refusal = how;
    m_refusalsLeft = count;
}

void PusherServer::sendError(int code, const QString &message, int connection)
{
    for (Connection *c : targets(connection))
        sendError(c->socket, code, message);
}

void PusherServer::close(const Close &how, int connection)
{
    for (Connection *c : targets(connection))
        closeOne(*c, how);
}

void PusherServer::closeOne(Connection &c, const Close &how)
{
    if (how.errorFirst)
        sendError(c.socket, how.code, how.reason);
    // The connection goes once the client answers the close frame.
    c.socket->close(QWebSocketProtocol::CloseCode(how.code), how.reason);
}

void PusherServer::sendRaw(const QByteArray &bytes, int connection)
{
    for (Connection *c : targets(connection)) {
        // The pointer is null when no TCP socket was paired or it has since been deleted; that
        // connection is then skipped.
        if (c->tcp) {
            c->tcp->write(bytes);
            c->tcp->flush(); // out before an abort that may follow
        }
    }
}

QByteArray PusherServer::rawFrame(int opcode, const QByteArray &payload, bool fin, qint64 declared)
{
    // A declared length larger than the payload makes a truncated frame: 10 declared with 3 bytes
    // leaves the client waiting for 7 more.
    const quint64 length = declared >= 0 ? quint64(declared) : quint64(payload.size());
    QByteArray out;
    out.append(char((fin ? 0x80 : 0x00) | (opcode & 0x0f)));
    // Lengths up to 125 fit in the second byte; 126 and 127 announce a two-byte or eight-byte
    // big-endian length. A final text frame of 300 bytes starts 81 7e 01 2c in hexadecimal.
    if (length < 126) {
        out.append(char(length));
    } else if (length <= 0xffff) {
        out.append(char(126));
        char two[2];
        qToBigEndian(quint16(length), two);
        out.append(two, 2);
    } else {
        out.append(char(127));
        char eight[8];
        qToBigEndian(length, eight);
        out.append(eight, 8);
    }
    return out + payload;
}

void PusherServer::startPingStorm(int perTick)
{
    // The timer's handler reads this member on each turn, so calling again during a storm changes
    // the rate without a second timer.
    m_stormPerTick = perTick;
    if (!m_storm) {
        m_storm = new QTimer(this);
        m_storm->setInterval(0);
        connect(m_storm, &QTimer::timeout, this, [this] {
            for (int i = 0; i < m_stormPerTick; ++i) {
                sendPing();
                // Counts pings per connection: 20 per turn to two open connections add 40.
                m_stormSent += openConnections();
            }
        });
    }
    m_storm->start();
}

void PusherServer::stopPingStorm()
{
    if (m_storm)
        m_storm->stop();
}

void PusherServer::dropAll(Drop how)
{
    // targets() returns a list of its own, so the branches below can remove records from
    // m_connections during the loop.
    for (Connection *c : targets(0)) {
        if (how == Drop::Close) {
            // 4200: the protocol's "reconnect" code; the connection goes once the client answers.
            c->socket->close(QWebSocketProtocol::CloseCode(4200), QStringLiteral("Reconnect"));
        } else if (how == Drop::CloseThenCut && c->tcp) {
            // The frame written straight into the connection, which then closes at once.
            QByteArray frame(2, Qt::Uninitialized);
            frame[0] = char(0x88); // FIN, close
            const QByteArray reason = "Reconnect";
            // The payload is the two-byte code plus the nine letters of the reason, 11 bytes in
            // all. The code 4200 is 0x1068, sent high byte first as 10 68.
            frame[1] = char(2 + reason.size());
            frame += char(4200 >> 8);
            frame += char(4200 & 0xff);
            frame += reason;
            c->socket->disconnect(this);
            // The WebSocket (which owns the connection) goes once the bytes are out.
            connect(c->tcp, &QTcpSocket::disconnected, c->socket, &QObject::deleteLater);
            c->tcp->write(frame);
            // Unlike abort(), this lets the pending bytes go out before the connection closes, so
            // the client still receives the close frame.
            c->tcp->disconnectFromHost();
            m_connections.removeOne(c);
            const int n = c->number;
            delete c;
            Q_EMIT connectionClosed(n);
        } else {
            // Also taken for CloseThenCut when no TCP socket is known. The handlers are
            // disconnected before abort(), whose disconnected signal would otherwise report the
            // closing from there as well as here.
            m_connections.removeOne(c);
            c->socket->disconnect(this);
            c->socket->abort();
            c->socket->deleteLater();
            const int n = c->number;
            delete c;
            Q_EMIT connectionClosed(n);
        }
    }
}

PusherServer::Connection *PusherServer::find(int number)
{
    for (Connection *c : std::as_const(m_connections)) {
        if (c->number == number)
            return c;
    }
    return nullptr;
}

QList<PusherServer::Connection *> PusherServer::targets(int connection)
{
    // Connection numbers start at 1, which leaves 0 free to mean all of them. An unknown or closed
    // number gives an empty list, so the send and close calls do nothing.
    if (connection == 0)
        return m_connections;
    Connection *c = find(connection);
    return c ? QList<Connection *>{c} : QList<Connection *>{};
}

} // namespace corvana::test
