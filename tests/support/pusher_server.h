#pragma once

#include "local_server.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <chrono>
#include <nlohmann/json_fwd.hpp>
#include <optional>

class QTcpSocket;
class QTimer;
class QWebSocket;
class QWebSocketServer;

namespace corvana::test {

// A Pusher Channels (protocol 7) endpoint on a LocalServer, behaving like the real
// service at "/app/{key}": key and protocol check, the connection announcement,
// private-channel subscriptions checked against the HMAC signature, pings both ways
// and events pushed to subscribers. It also serves the application server's
// authorisation route POST "/api/broadcasting/auth", signing the same way.
class PusherServer : public QObject
{
    Q_OBJECT
public:
    PusherServer(LocalServer &server, QString key, QString secret, QObject *parent = nullptr);
    ~PusherServer() override;

    // Lower-case hex HMAC-SHA256 of "socketId:channel" keyed with the secret. The key
    // is not part of the signed text; it is taken so that callers pass the app's
    // credentials as one set, as in auth().
    static QString signature(
        const QString &key, const QString &secret, const QString &socketId, const QString &channel);
    // What the authorisation route answers in "auth": key + ":" + signature.
    static QString auth(
        const QString &key, const QString &secret, const QString &socketId, const QString &channel);

    const QString &key() const { return m_key; }
    const QString &secret() const { return m_secret; }

    // ---- WebSocket behaviour --------------------------------------------------------
    // Send "pusher:connection_established" when a client connects (default true). Off,
    // a test sends its own announcement (or none) with sendText.
    void setAnnounce(bool announce) { m_announce = announce; }
    void setActivityTimeout(int seconds) { m_activityTimeout = seconds; }
    // Answer "pusher:ping" with "pusher:pong" (default true).
    void setAnswerPings(bool answer) { m_answerPings = answer; }
    // Keep recording what clients send but answer nothing, as a peer that has vanished
    // without closing (default false).
    void setSilent(bool silent) { m_silent = silent; }

    // How a subscription that would succeed is refused instead.
    enum class Refusal {
        None,
        SubscriptionError, // "pusher:subscription_error" for the channel
        PusherError, // "pusher:error" 4009, as some servers answer a bad signature
    };
    Q_ENUM(Refusal)
    // Refuse the next `count` subscriptions (all of them when negative).
    void refuseSubscriptions(Refusal how, int count = -1);

    // A close frame with a code, optionally after "pusher:error" with the same code.
    struct Close
    {
        int code = 1000;
        QString reason;
        bool errorFirst = false;
    };
    // Close every new connection at once this way, before any announcement (none: off).
    void setCloseOnConnect(std::optional<Close> close) { m_closeOnConnect = std::move(close); }

    // ---- Authorisation route --------------------------------------------------------
    // Require "Authorization: Bearer <token>" (401 otherwise). None: no check.
    void setAuthToken(std::optional<QString> token) { m_authToken = std::move(token); }
    // Delay of the answers given from now on.
    void setAuthDelay(std::chrono::milliseconds delay) { m_authDelay = delay; }
    // Answer this instead of signing (a failure status, a body without "auth"...).
    void setAuthReply(std::optional<Reply> reply) { m_authReply = std::move(reply); }
    // Answer with "Connection: keep-alive" and leave the connection open (default
    // false): the client then closes it once it has finished with the answer, so
    // LocalServer::openConnections tells when an answer has been handled.
    void setAuthKeepAlive(bool keepAlive) { m_authKeepAlive = keepAlive; }
    int authRequests() const { return m_authRequests; }

    // ---- Connections ----------------------------------------------------------------
    struct Frame
    {
        int connection = 0; // 1 for the first connection accepted, 2 for the next...
        bool binary = false;
        QByteArray data;
        QString event; // "event" of a text frame holding a JSON object, else empty
        nlohmann::ordered_json json() const; // the parsed frame, or null
    };

    // Open WebSocket connections right now.
    int openConnections() const;
    // Connections accepted since the start.
    int connectionsAccepted() const { return m_accepted; }
    // Socket ids of the open connections, oldest first.
    QStringList socketIds() const;
    // Channels the given connection has subscribed to successfully.
    QStringList subscriptions(int connection) const;
    // Number (as in Frame::connection) of the newest open connection, or 0.
    int lastConnection() const;
    // The request targets (path and query) of the WebSocket handshakes, in order.
    const QList<QByteArray> &handshakeTargets() const { return m_targets; }

    const QList<Frame> &received() const { return m_received; }
    QList<Frame> received(const QString &event) const;
    void clearReceived() { m_received.clear(); }

    // Sends an event, its data as a JSON text, to every subscriber of the channel.
    void trigger(const QString &channel, const QString &event, const nlohmann::ordered_json &data);
    // Sends "pusher:ping" to every open connection.
    void sendPing();
    // Raw frames to every open connection (or to one, by number).
    void sendText(const QString &text, int connection = 0);
    void sendBinary(const QByteArray &data, int connection = 0);

    // "pusher:error" with a code and message, to every open connection (or to one).
    void sendError(int code, const QString &message, int connection = 0);
    // A close frame with this code and reason (after "pusher:error" when asked).
    void close(const Close &how, int connection = 0);
    // Bytes written straight into the TCP connection under the WebSocket: frames the
    // WebSocket server would never send (bad UTF-8, a frame cut short...).
    void sendRaw(const QByteArray &bytes, int connection = 0);
    // A server-to-client frame (unmasked) with the given opcode and payload; the length
    // field says `declared` bytes when given, whatever the payload holds.
    static QByteArray rawFrame(
        int opcode, const QByteArray &payload, bool fin = true, qint64 declared = -1);

    // "pusher:ping" to every open connection, `perTick` at each turn of the event loop,
    // until stopped.
    void startPingStorm(int perTick = 20);
    void stopPingStorm();
    qint64 stormPingsSent() const { return m_stormSent; }

    enum class Drop {
        Close, // a close frame (code 4200, "reconnect"), then the TCP close
        Abort, // the TCP connection cut, no close frame
        // The close frame (4200), and the connection cut right behind it without
        // waiting for the client's answer, as a proxy does when the server behind it
        // stops (in TLS mode: the close frame, close_notify and the TCP close at once).
        CloseThenCut,
    };
    Q_ENUM(Drop)
    void dropAll(Drop how = Drop::Close);

Q_SIGNALS:
    void frameReceived(const QString &event);
    void connectionOpened(int connection);
    void connectionClosed(int connection);

private:
    struct Connection
    {
        int number = 0;
        QWebSocket *socket = nullptr;
        QPointer<QTcpSocket> tcp; // under the WebSocket, for raw bytes
        QString socketId;
        QStringList channels;
    };

    bool takeUpgrade(QTcpSocket *socket, const Request &head);
    void onNewConnection();
    void onText(Connection &c, const QString &text);
    void onSubscribe(Connection &c, const nlohmann::ordered_json &data);
    void send(QWebSocket *socket, const QString &event, const nlohmann::ordered_json &data,
        const QString &channel = {});
    void sendError(QWebSocket *socket, int code, const QString &message);
    void closeOne(Connection &c, const Close &how);
    Reply authorise(const Request &request);
    Connection *find(int number);
    QList<Connection *> targets(int connection);

    QString m_key;
    QString m_secret;
    QWebSocketServer *m_ws = nullptr;
    QList<Connection *> m_connections;
    QList<Frame> m_received;
    QList<QByteArray> m_targets;
    QList<QPointer<QTcpSocket>> m_upgraded; // handed to the WebSocket server, not yet paired
    int m_accepted = 0;
    int m_nextSocket = 0;

    bool m_announce = true;
    bool m_answerPings = true;
    int m_activityTimeout = 30;
    bool m_silent = false;
    Refusal m_refusal = Refusal::None;
    int m_refusalsLeft = 0;
    std::optional<Close> m_closeOnConnect;
    QTimer *m_storm = nullptr;
    int m_stormPerTick = 0;
    qint64 m_stormSent = 0;

    std::optional<QString> m_authToken;
    std::chrono::milliseconds m_authDelay{0};
    bool m_authKeepAlive = false;
    std::optional<Reply> m_authReply;
    int m_authRequests = 0;
};

} // namespace corvana::test
