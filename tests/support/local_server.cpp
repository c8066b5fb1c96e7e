/*
 * Runs a scriptable HTTP/1.1 server inside the test process. Each accepted socket carries its own
 * progress in dynamic properties, so there is no table of connections to keep in step. Bytes
 * arrive in onReadyRead, which first offers a complete head to the upgrade handler and otherwise
 * waits for the whole body, logs the request and passes it to answer. That picks a route, waits
 * out any delay and lets responder compress and send. When send reports that the connection stays
 * open, responder re-arms it for the next request. Everything runs on the event loop, so a test
 * has to keep that loop turning.
 */
#include "local_server.h"

#include <QFile>
#include <QHostAddress>
#include <QHostInfo>
#include <QLoggingCategory>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <sys/socket.h>
#include <zlib.h>

Q_LOGGING_CATEGORY(lcServidorLocal, "corvana.test.servidor")

namespace corvana::test {

namespace {

// The blank line that ends a head. Code that skips past it adds 4, the length of this text.
constexpr auto kFinCabecera = "\r\n\r\n";
// Property holding what a connection has read so far, and whether its request is complete.
constexpr auto kLeido = "_corvana_leido";
// While this is true, arriving bytes are thrown away. It is set as soon as a request is taken and
// cleared only when responder finds the connection kept open.
constexpr auto kCompleto = "_corvana_completo";
// The timer that closes an idle kept-alive connection.
constexpr auto kReposo = "_corvana_reposo";

// CORVANA_TEST_DATA has to be a string literal, because it is joined to "/" at compile time.
QString dataFile(const char *name)
{
    return QStringLiteral(CORVANA_TEST_DATA "/") + QLatin1String(name);
}

// An unreadable file gives an empty array and a warning, so a missing certificate or key shows up
// later as a failing TLS handshake.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        qCWarning(lcServidorLocal) << "could not read" << path;
        return {};
    }
    return f.readAll();
}

// Accepts connections and, in TLS mode, wraps each in a QSslSocket that starts the
// server side of the handshake (QSslServer only arrives with Qt 6.4's successors).
class Listener : public QTcpServer
{
public:
    Listener(bool tls, QObject *parent)
        : QTcpServer(parent)
        , m_tls(tls)
    {
        if (m_tls) {
            m_cert = LocalServer::certificate();
            m_key = QSslKey(readFile(dataFile("localhost.key")), QSsl::Rsa);
        }
    }

protected:
    void incomingConnection(qintptr handle) override
    {
        // The base class makes an ordinary QTcpSocket and queues it, so plain mode needs nothing
        // more.
        if (!m_tls) {
            QTcpServer::incomingConnection(handle);
            return;
        }
        auto *socket = new QSslSocket(this);
        if (!socket->setSocketDescriptor(handle)) {
            delete socket;
            return;
        }
        socket->setLocalCertificate(m_cert);
        socket->setPrivateKey(m_key);
        socket->setPeerVerifyMode(QSslSocket::VerifyNone);
        // Queued before the handshake has finished. LocalServer sees only decrypted data through
        // readyRead, so the rest of the code treats both modes alike.
        addPendingConnection(socket);
        socket->startServerEncryption();
    }

private:
    bool m_tls;
    QSslCertificate m_cert;
    QSslKey m_key;
};

// A code outside the table, such as 418, gets the neutral word "Status"; clients decide by the
// number.
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 419:
        return "Page Expired";
    case 422:
        return "Unprocessable Content";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

bool hasHeaderIn(const Cabeceras &headers, const QByteArray &name)
{
    for (const auto &h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// Parses the request line and the headers (everything before the blank line).
std::optional<Request> parseHead(const QByteArray &head)
{
    // Splitting at the line feed leaves a carriage return at the end of each line, which the
    // trimming below removes.
    const QList<QByteArray> lines = head.split('\n');
    if (lines.isEmpty())
        return std::nullopt;
    const QList<QByteArray> first = lines.first().trimmed().split(' ');
    // Method and target are required; the protocol version is not looked at.
    if (first.size() < 2)
        return std::nullopt;
    Request r;
    r.method = first.at(0);
    r.target = first.at(1);
    // For "/api/v1/panel?x=1" the path becomes "/api/v1/panel", which routes are matched on, while
    // target keeps the query.
    const qsizetype q = r.target.indexOf('?');
    r.path = q < 0 ? r.target : r.target.left(q);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        // The first colon divides name from value, so "Host: localhost:8080" keeps its port. Lines
        // without a colon, or with nothing before it, are skipped without failing the request.
        const qsizetype colon = line.indexOf(':');
        if (line.isEmpty() || colon <= 0)
            continue;
        r.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    return r;
}

// The body as gzip (RFC 1952), as servers send it.
QByteArray gzip(const QByteArray &datos)
{
    // Zeroed, because zlib reads the allocator fields during initialisation and takes null as its
    // default allocator.
    z_stream z{};
    // In the window argument, 15 is the largest window and the added 16 asks zlib for a gzip
    // wrapper instead of its own.
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    // deflateBound gives the worst-case size, so one deflate call with Z_FINISH can complete the
    // stream. The array is then cut to the bytes really produced.
    QByteArray salida(int(deflateBound(&z, uLong(datos.size()))) + 32, Qt::Uninitialized);
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(datos.constData()));
    z.avail_in = uInt(datos.size());
    z.next_out = reinterpret_cast<Bytef *>(salida.data());
    z.avail_out = uInt(salida.size());
    deflate(&z, Z_FINISH);
    salida.truncate(qsizetype(z.total_out));
    deflateEnd(&z);
    return salida;
}

// Headers given by the route come first and suppress the matching default. Reply::json(200, "{}")
// gives none of the framing headers, so it gets "Content-Length: 2" and a Connection header chosen
// by keepAlive.
QByteArray serialise(const Reply &reply, bool keepAlive)
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + ' '
        + reasonPhrase(reply.status) + "\r\n";
    for (const auto &h : reply.headers)
        out += h.first + ": " + h.second + "\r\n";
    if (!hasHeaderIn(reply.headers, "Content-Length")
        && !hasHeaderIn(reply.headers, "Transfer-Encoding"))
        out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    if (!hasHeaderIn(reply.headers, "Connection"))
        out += keepAlive ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
    out += "\r\n";
    out += reply.body;
    return out;
}

// Ends the connection with a TCP reset instead of an orderly close.
void reset(QTcpSocket *socket)
{
    // abort() drops whatever Qt still buffers, so the bytes just written are pushed to the system
    // first.
    socket->flush();
    // Lingering switched on with a time of zero makes closing the descriptor send a reset.
    const linger sinEspera{1, 0};
    ::setsockopt(static_cast<int>(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &sinEspera,
        sizeof sinEspera);
    socket->abort();
}

// Writes one byte per tick, then closes; the timer dies with the socket.
void trickle(QTcpSocket *socket, const QByteArray &bytes, std::chrono::milliseconds interval)
{
    auto *timer = new QTimer(socket);
    timer->setInterval(interval);
    QObject::connect(
        timer, &QTimer::timeout, socket, [socket, timer, bytes, next = qsizetype(0)]() mutable {
            if (socket->state() != QAbstractSocket::ConnectedState) {
                timer->stop();
                return;
            }
            // The close takes a tick of its own: three bytes are written on ticks one to three,
            // and the fourth disconnects.
            if (next < bytes.size()) {
                socket->write(bytes.mid(next++, 1));
                return;
            }
            timer->stop();
            socket->disconnectFromHost();
        });
    timer->start();
}

// Sends the answer; true when the connection stays open for the next request.
bool send(QTcpSocket *socket, const Reply &reply, bool keepAlive = false)
{
    // A reply that cuts, resets, holds, stalls or trickles overrides keep-alive. This comes before
    // serialising so that the Connection header agrees with what happens to the socket.
    keepAlive = keepAlive && !reply.closeAfter && !reply.resetAfter && !reply.holdOpen
        && !reply.stallAfterHead && reply.trickle.count() <= 0;
    QByteArray bytes = serialise(reply, keepAlive);
    if (reply.stallAfterHead) {
        socket->write(bytes.left(bytes.indexOf(kFinCabecera) + 4));
        return false; // silent from here on, the socket open
    }
    if (reply.trickle.count() > 0) {
        trickle(socket, bytes, reply.trickle);
        return false;
    }
    if (reply.resetAfter) {
        socket->write(bytes.left(qMax<qsizetype>(0, *reply.resetAfter)));
        reset(socket);
        return false;
    }
    // Cut after serialising, so Content-Length still announces the full body and the client sees
    // it end short. The count includes the status line and headers; a negative one is taken as
    // zero.
    if (reply.closeAfter)
        bytes.truncate(qMax<qsizetype>(0, *reply.closeAfter));
    socket->write(bytes);
    // With holdOpen, keepAlive is already false here. The caller therefore does not re-arm the
    // connection, and later input on it is discarded.
    if (reply.holdOpen || keepAlive)
        return keepAlive;
    // A graceful close still delivers what was written.
    socket->disconnectFromHost();
    return false;
}

// Every request line starts with a method, a token of letters; anything else is not HTTP.
bool beginsLikeHttp(const QByteArray &bytes)
{
    // Needs at least one byte; the caller checks for an empty array first. A TLS handshake record
    // begins with byte 0x16, which is no letter.
    const char c = bytes.at(0);
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

} // namespace

QByteArray Request::header(const QByteArray &name) const
{
    for (const auto &h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    }
    return {};
}

bool Request::hasHeader(const QByteArray &name) const
{
    return hasHeaderIn(headers, name);
}

Reply Reply::json(int status, const QByteArray &body)
{
    Reply r;
    r.status = status;
    r.headers = {{"Content-Type", "application/json"}};
    r.body = body;
    return r;
}

Reply Reply::empty(int status)
{
    Reply r;
    r.status = status;
    return r;
}

// Only sets a flag: answer() returns on it before anything is written, so the other fields do not
// matter.
Reply Reply::never()
{
    Reply r;
    r.neverAnswer = true;
    return r;
}

LocalServer::LocalServer(Mode mode, QObject *parent)
    : QObject(parent)
    , m_mode(mode)
    , m_server(new Listener(mode == Mode::Tls, this))
{
    connect(m_server, &QTcpServer::newConnection, this, &LocalServer::onNewConnection);
    // Installed from the start, so handlerFor has an answer when no route matches. Should a test
    // set an empty handler, answer() falls back to a 404 without a body.
    m_fallback = [](const Request &) { return Reply::json(404, R"({"message":"No encontrado"})"); };
}

LocalServer::~LocalServer()
{
    // The sockets are children of the listener; the ones handed over belong to
    // their new owner. Pending timers are bound to this object and die with it.
    m_server->close();
}

bool LocalServer::listen(quint16 port)
{
    if (!m_server->listen(QHostAddress::LocalHost, port)) {
        qCWarning(lcServidorLocal) << "could not listen:" << m_server->errorString();
        return false;
    }
    return true;
}

quint16 LocalServer::port() const
{
    return m_server->serverPort();
}

QString LocalServer::url() const
{
    return QStringLiteral("%1://127.0.0.1:%2")
        .arg(m_mode == Mode::Tls ? "https" : "http")
        .arg(port());
}

bool localhostResolves()
{
    // The lookup blocks, so it is done once and the result kept for the whole program.
    static const bool resuelve
        = !QHostInfo::fromName(QStringLiteral("localhost")).addresses().isEmpty();
    return resuelve;
}

QString LocalServer::urlLocalhost() const
{
    return QStringLiteral("%1://localhost:%2")
        .arg(m_mode == Mode::Tls ? "https" : "http")
        .arg(port());
}

QSslCertificate LocalServer::certificate()
{
    return QSslCertificate(readFile(dataFile("localhost.crt")), QSsl::Pem);
}

void LocalServer::route(const QByteArray &method, const QByteArray &path, Reply reply)
{
    route(method, path, Handler([reply](const Request &) { return reply; }));
}

void LocalServer::route(const QByteArray &method, const QByteArray &path, Handler handler)
{
    // The method is upper-cased here and in handlerFor, so "get" and "GET" name the same route.
    // The path must match exactly.
    const QPair<QByteArray, QByteArray> key{method.toUpper(), path};
    for (auto &r : m_routes) {
        if (r.first == key) {
            r.second = std::move(handler);
            return;
        }
    }
    m_routes.append({key, std::move(handler)});
}

void LocalServer::setFallback(Handler handler)
{
    m_fallback = std::move(handler);
}

void LocalServer::setUpgradeHandler(UpgradeHandler handler)
{
    m_upgrade = std::move(handler);
}

// Compares the method as the client sent it, without the upper-casing that routes get.
QList<Request> LocalServer::requests(const QByteArray &method, const QByteArray &path) const
{
    QList<Request> out;
    for (const auto &r : m_requests) {
        if (r.method == method && r.path == path)
            out.append(r);
    }
    return out;
}

int LocalServer::openConnections() const
{
    int n = 0;
    for (const auto &s : m_sockets) {
        if (s && s->state() == QAbstractSocket::ConnectedState)
            ++n;
    }
    return n;
}

void LocalServer::onNewConnection()
{
    // One newConnection signal may stand for several waiting connections, so the queue is emptied.
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        ++m_aceptadas;
        // Sockets delete themselves after disconnecting, which leaves null pointers here; they are
        // swept out before each addition.
        m_sockets.removeAll(QPointer<QTcpSocket>());
        m_sockets.append(socket);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QAbstractSocket::errorOccurred, socket, [socket] {
            // A failed TLS handshake may end without a disconnected() signal.
            if (socket->state() == QAbstractSocket::UnconnectedState)
                socket->deleteLater();
        });
        // Data that came before readyRead was connected would not be signalled again, so it is
        // handled now.
        if (socket->bytesAvailable() > 0)
            onReadyRead(socket);
    }
}

void LocalServer::onReadyRead(QTcpSocket *socket)
{
    // Stopped as soon as input arrives, so a slow handler or delayed answer is not cut off by the
    // idle limit. The property yields null until the first timer has been made.
    if (auto *reposo = socket->property(kReposo).value<QTimer *>())
        reposo->stop();
    if (socket->property(kCompleto).toBool()) {
        socket->readAll(); // one request per connection: the rest is ignored
        return;
    }

    QByteArray pending = socket->property(kLeido).toByteArray();
    const bool first = pending.isEmpty();
    if (first) {
        // Only peek until the head is complete, so an upgrade can hand the socket
        // over with every byte unread.
        const QByteArray peeked = socket->peek(socket->bytesAvailable());
        if (!peeked.isEmpty() && !beginsLikeHttp(peeked)) {
            socket->setProperty(kCompleto, true);
            socket->readAll();
            send(socket, Reply::json(400, R"({"message":"Petición mal formada"})"));
            return;
        }
        // Nothing has been consumed, so the next readyRead peeks at the same bytes again together
        // with the new ones.
        if (!peeked.contains(kFinCabecera))
            return;
        if (tryUpgrade(socket, peeked))
            return;
    }
    pending += socket->readAll();

    const qsizetype end = pending.indexOf(kFinCabecera);
    // Only reached with bytes left over from an earlier request, since the peek above already
    // waits for a full head.
    if (end < 0) {
        socket->setProperty(kLeido, pending);
        return;
    }
    std::optional<Request> request = parseHead(pending.left(end));
    if (!request) {
        socket->setProperty(kCompleto, true);
        send(socket, Reply::json(400, R"({"message":"Petición mal formada"})"));
        return;
    }
    const qsizetype length = request->header("Content-Length").toLongLong();
    const QByteArray body = pending.mid(end + 4);
    // With "Content-Length: 5" and only "hel" here, head and partial body are stored, and the next
    // call appends to them and parses again. Without the header the length is 0 and the request is
    // complete at once.
    if (body.size() < length) {
        socket->setProperty(kLeido, pending);
        return;
    }
    request->body = body.left(length);
    socket->setProperty(kCompleto, true);
    socket->setProperty(kLeido, QVariant());
    if (body.size() > length)
        socket->setProperty(kLeido, body.mid(length)); // the next request, already here
    // Logged before the signal and the handler, so either of them finds this request in
    // requests().
    m_requests.append(*request);
    Q_EMIT requestReceived(*request);
    answer(socket, *request);
}

bool LocalServer::tryUpgrade(QTcpSocket *socket, const QByteArray &pending)
{
    if (!m_upgrade)
        return false;
    std::optional<Request> head = parseHead(pending.left(pending.indexOf(kFinCabecera)));
    if (!head || head->method != "GET"
        || head->header("Upgrade").compare("websocket", Qt::CaseInsensitive) != 0)
        return false;

    // Logged before the handler takes the socket, so the log already holds the upgrade when the
    // handler runs.
    m_requests.append(*head);
    Q_EMIT requestReceived(*head);

    disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
    QObject *const parent = socket->parent();
    // Without a parent, the socket no longer dies with the listener; the handler becomes its
    // owner.
    socket->setParent(nullptr);
    if (m_upgrade(socket, *head))
        return true;
    socket->setParent(parent);
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
    // A declined upgrade goes on as an ordinary request and is logged there, so this entry is
    // taken back to avoid a duplicate.
    m_requests.removeLast();
    return false;
}

LocalServer::Handler LocalServer::handlerFor(const Request &request) const
{
    const QPair<QByteArray, QByteArray> key{request.method.toUpper(), request.path};
    for (const auto &r : m_routes) {
        if (r.first == key)
            return r.second;
    }
    return m_fallback;
}

void LocalServer::answer(QTcpSocket *socket, const Request &request)
{
    // A copy, so a handler may replace its own route while it runs.
    const Handler handler = handlerFor(request);
    const Reply reply = handler ? handler(request) : Reply::empty(404);
    if (reply.neverAnswer)
        return; // the socket stays open until the client gives up or the server goes

    if (reply.delay.count() <= 0) {
        responder(socket, request, reply);
        return;
    }
    QTimer::singleShot(
        reply.delay, this, [this, guard = QPointer<QTcpSocket>(socket), request, reply] {
            if (guard && guard->state() == QAbstractSocket::ConnectedState)
                responder(guard, request, reply);
        });
}

void LocalServer::responder(QTcpSocket *socket, const Request &request, Reply reply)
{
    // The reply is a copy, so compressing it leaves the route's stored answer as it was. The body
    // is replaced before serialising, which makes Content-Length count the compressed bytes.
    if (m_comprimir && !reply.body.isEmpty() && !hasHeaderIn(reply.headers, "Content-Encoding")
        && request.header("Accept-Encoding").contains("gzip")) {
        reply.body = gzip(reply.body);
        reply.headers.append({QByteArray("Content-Encoding"), QByteArray("gzip")});
    }
    if (!send(socket, reply, m_keepAlive))
        return;
    // Ready for the next request on this connection.
    socket->setProperty(kCompleto, false);
    if (m_cierreEnReposo.count() > 0) {
        auto *reposo = socket->property(kReposo).value<QTimer *>();
        // One timer per connection, made on first use, restarted after each answer and deleted
        // with the socket.
        if (!reposo) {
            reposo = new QTimer(socket);
            reposo->setSingleShot(true);
            connect(reposo, &QTimer::timeout, socket, [socket] { socket->disconnectFromHost(); });
            socket->setProperty(kReposo, QVariant::fromValue(reposo));
        }
        reposo->start(m_cierreEnReposo);
    }
    // These bytes have already left the socket, so no readyRead will announce them. The queued
    // call handles them once the current one has returned, instead of nesting one request inside
    // another.
    if (!socket->property(kLeido).toByteArray().isEmpty())
        QMetaObject::invokeMethod(
            this,
            [this, guard = QPointer<QTcpSocket>(socket)] {
                if (guard)
                    onReadyRead(guard);
            },
            Qt::QueuedConnection);
}

void LocalServer::setKeepAlive(bool keepAlive, std::chrono::milliseconds cierreEnReposo)
{
    // Both values are read when an answer is sent, so a change also affects connections that are
    // already open.
    m_keepAlive = keepAlive;
    m_cierreEnReposo = cierreEnReposo;
}

} // namespace corvana::test
