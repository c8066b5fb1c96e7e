#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

class QTcpServer;
class QTcpSocket;

namespace corvana::test {

using HeaderList = QList<QPair<QByteArray, QByteArray>>;

// One request as the server received it.
struct Request
{
    QByteArray method;
    QByteArray path;   // without the query
    QByteArray target; // as sent: path and query
    HeaderList headers;
    QByteArray body;

    // The first header of that name (case-insensitive), or a null array.
    QByteArray header(const QByteArray &name) const;
    bool hasHeader(const QByteArray &name) const;
};

// What a route answers.
struct Reply
{
    int status = 200;
    HeaderList headers; // Content-Length and Connection are added by the server
    QByteArray body;
    std::chrono::milliseconds delay{0};
    bool neverAnswer = false;               // read the request, then stay silent
    std::optional<qsizetype> closeAfter;    // cut the connection after N bytes of the answer

    static Reply json(int status, const QByteArray &body);
};

// A small HTTP/1.1 server on 127.0.0.1 (port 0 read back), with scriptable routes,
// a request log and an optional TLS mode with a self-signed certificate for
// "localhost" / 127.0.0.1. Extensions (the Pusher endpoint) hook in through
// upgrade handlers.
class LocalServer : public QObject
{
    Q_OBJECT
public:
    enum class Mode { Http, Tls };

    explicit LocalServer(Mode mode = Mode::Http, QObject *parent = nullptr);
    ~LocalServer() override;

    // Listens on 127.0.0.1 at the given port (0: any free one). False on failure.
    bool listen(quint16 port = 0);
    quint16 port() const;
    // "http://127.0.0.1:PORT" or "https://127.0.0.1:PORT"
    QString url() const;
    // Same, with "localhost" as host name (the name the TLS certificate carries).
    QString urlLocalhost() const;

    using Handler = std::function<Reply(const Request &)>;
    // Route on method and path (query ignored); later routes replace earlier ones.
    void route(const QByteArray &method, const QByteArray &path, Reply reply);
    void route(const QByteArray &method, const QByteArray &path, Handler handler);
    // Answer for requests that match no route (default 404 with {"message":"No encontrado"}).
    void setFallback(Handler handler);

    // Every request received, in order of arrival.
    const QList<Request> &requests() const { return m_requests; }
    QList<Request> requests(const QByteArray &method, const QByteArray &path) const;
    void clearRequests() { m_requests.clear(); }
    // Open client connections right now (for leak checks).
    int openConnections() const;

    // A handler for requests carrying "Upgrade: websocket". It takes the socket
    // (already read up to the end of the headers) and returns true when it took it.
    using UpgradeHandler = std::function<bool(QTcpSocket *socket, const Request &request)>;
    void setUpgradeHandler(UpgradeHandler handler);

Q_SIGNALS:
    void requestReceived(const corvana::test::Request &request);

private:
    struct Connection;
    void onNewConnection();
    void onReadyRead(QTcpSocket *socket);
    void answer(QTcpSocket *socket, const Request &request);

    Mode m_mode;
    QTcpServer *m_server = nullptr;
    QList<QPair<QPair<QByteArray, QByteArray>, Handler>> m_routes;
    Handler m_fallback;
    UpgradeHandler m_upgrade;
    QList<Request> m_requests;
    QHash<QTcpSocket *, QByteArray> m_buffers;
};

} // namespace corvana::test
