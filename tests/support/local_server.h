#pragma once

#include "cabeceras.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>

class QSslCertificate;
class QTcpServer;
class QTcpSocket;

namespace corvana::test {

// True when the name "localhost" resolves here (a minimal system may have no /etc/hosts).
bool localhostResolves();

// Cases that reach the local server by the name "localhost" skip, rather than fail, where
// the name does not resolve.
#define CORVANA_REQUIERE_LOCALHOST()                                                               \
    do {                                                                                           \
        if (!corvana::test::localhostResolves())                                                   \
            QSKIP("\"localhost\" does not resolve on this machine");                               \
    } while (false)

// One request as the server received it.
struct Request
{
    QByteArray method;
    QByteArray path; // without the query
    QByteArray target; // as sent: path and query
    Cabeceras headers;
    QByteArray body;

    // The first header of that name (case-insensitive), or a null array.
    QByteArray header(const QByteArray &name) const;
    bool hasHeader(const QByteArray &name) const;
};

// What a route answers.
struct Reply
{
    int status = 200;
    // Content-Length and "Connection: close" are added by the server unless given here
    // (a test may announce a length that the body does not match). With a
    // "Transfer-Encoding" header the body is sent as given, already framed, and no
    // Content-Length is added.
    Cabeceras headers;
    QByteArray body;
    std::chrono::milliseconds delay{0};
    bool neverAnswer = false; // read the request, then stay silent with the socket open
    std::optional<qsizetype> closeAfter; // cut the connection after N bytes of the answer
    // Send the status line and the headers, then stay silent with the socket open.
    bool stallAfterHead = false;
    // After the answer, stay silent with the socket open instead of closing it (an
    // answer whose body is shorter than it announced then never ends).
    bool holdOpen = false;
    // Reset the connection (TCP RST, no orderly close) after N bytes of the answer.
    std::optional<qsizetype> resetAfter;
    // Send the answer one byte per interval instead of at once.
    std::chrono::milliseconds trickle{0};

    // With "Content-Type: application/json".
    static Reply json(int status, const QByteArray &body);
    // A status with no body (204, 500 without content...).
    static Reply empty(int status);
    static Reply never();
};

// A small HTTP/1.1 server on 127.0.0.1 (port 0 read back), with scriptable routes,
// a request log and an optional TLS mode with a self-signed certificate for
// "localhost" / 127.0.0.1 (tests/support/data). By default one request per connection:
// every answer carries "Connection: close". With setKeepAlive a connection serves one
// request after another, and may be closed once it has been idle for a while.
// Request bodies are framed by Content-Length. A connection that does not begin with a
// request line (a TLS handshake, say) is answered 400 and closed, as HTTP servers do.
//
// Deleting the server, or a client going away, while an answer is delayed or
// withheld is safe: pending answers find their socket gone and do nothing.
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
    Mode mode() const { return m_mode; }
    // "http://127.0.0.1:PORT" or "https://127.0.0.1:PORT"
    QString url() const;
    // Same, with "localhost" as host name.
    QString urlLocalhost() const;

    // The certificate the TLS mode presents (CN=localhost, SAN DNS:localhost and
    // IP:127.0.0.1), e.g. to add it as a trusted root in a test that wants success.
    static QSslCertificate certificate();

    using Handler = std::function<Reply(const Request &)>;
    // Route on method and path (query ignored); later routes replace earlier ones.
    void route(const QByteArray &method, const QByteArray &path, Reply reply);
    void route(const QByteArray &method, const QByteArray &path, Handler handler);
    // Answer for requests that match no route (default 404 with {"message":"No encontrado"}).
    void setFallback(Handler handler);

    // Every request received, in order of arrival (upgrade requests included, body empty).
    const QList<Request> &requests() const { return m_requests; }
    QList<Request> requests(const QByteArray &method, const QByteArray &path) const;
    void clearRequests() { m_requests.clear(); }
    // Client connections open right now, handed-over WebSocket ones included (leak checks).
    int openConnections() const;
    // Connections accepted since the server started (TLS handshakes included).
    int connectionsAccepted() const { return m_aceptadas; }

    // Answers carry "Connection: keep-alive" and the connection waits for the next
    // request; with `cierreEnReposo` above zero, the server closes a connection that
    // has been idle that long after an answer (as servers do with their keep-alive
    // timeout). Routes that cut, reset or hold a connection still do.
    void setKeepAlive(
        bool keepAlive, std::chrono::milliseconds cierreEnReposo = std::chrono::milliseconds(0));
    // Bodies of answers to requests that accept gzip ("Accept-Encoding") are sent
    // compressed, with "Content-Encoding: gzip", unless the route sets an encoding.
    void setCompresion(bool comprimir) { m_comprimir = comprimir; }

    // Takes a GET request carrying "Upgrade: websocket". The server only PEEKS at the
    // request head: the socket is handed over with every byte still unread (ready for
    // QWebSocketServer::handleConnection(socket)), its readyRead no longer connected to
    // the server and without a parent; the handler owns it from then on. In TLS mode
    // the socket is a QSslSocket whose encryption is already established. `head` is
    // the parsed request head (body empty), for information. Returning false gives
    // the socket back and the request is answered as an ordinary one.
    using UpgradeHandler = std::function<bool(QTcpSocket *socket, const Request &head)>;
    void setUpgradeHandler(UpgradeHandler handler);

Q_SIGNALS:
    void requestReceived(const corvana::test::Request &request);

private:
    void onNewConnection();
    void onReadyRead(QTcpSocket *socket);
    bool tryUpgrade(QTcpSocket *socket, const QByteArray &pending);
    void answer(QTcpSocket *socket, const Request &request);
    void responder(QTcpSocket *socket, const Request &request, Reply reply);
    Handler handlerFor(const Request &request) const;

    Mode m_mode;
    QTcpServer *m_server = nullptr;
    QList<QPair<QPair<QByteArray, QByteArray>, Handler>> m_routes;
    Handler m_fallback;
    UpgradeHandler m_upgrade;
    QList<Request> m_requests;
    QList<QPointer<QTcpSocket>> m_sockets;
    int m_aceptadas = 0;
    bool m_keepAlive = false;
    std::chrono::milliseconds m_cierreEnReposo{0};
    bool m_comprimir = false;
};

} // namespace corvana::test
