/*
 * Checks LocalServer from the client's side, over real loopback connections made with
 * QNetworkAccessManager, QTcpSocket and QWebSocket. A typical test sets a route, sends a request,
 * then compares both the answer and what the server logged. Waiting is done through QSignalSpy,
 * qWait and the QTRY_ macros, which keep the event loop turning while an answer is on its way.
 * init() provides a listening server and a new network manager and cleanup() drops them, so the
 * request counts start from zero. The TLS and upgrade tests build their own server, because the
 * mode is a constructor argument.
 */
#include "local_server.h"

#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QSignalSpy>
#include <QSslConfiguration>
#include <QTcpSocket>
#include <QTest>
#include <QWebSocket>
#include <QWebSocketServer>
#include <memory>

using corvana::test::LocalServer;
using corvana::test::Reply;
using corvana::test::Request;

// Lets a Reply travel as a test data column: QTest::addColumn and QFETCH store their values
// through Qt's metatype system.
Q_DECLARE_METATYPE(corvana::test::Reply)

namespace {

// Waits for a reply to finish; the caller reads its outcome.
QNetworkReply *esperar(QNetworkReply *respuesta)
{
    // A reply that has already finished will not emit finished() again, so waiting for it would
    // use up the whole 20 seconds. After a timeout the reply is returned unfinished, and the
    // caller's own checks have to notice.
    if (!respuesta->isFinished()) {
        QSignalSpy espia(respuesta, &QNetworkReply::finished);
        espia.wait(20000);
    }
    return respuesta;
}

// setCaCertificates replaces the default list rather than adding to it, so a connection with this
// configuration accepts the test server's certificate and no public authority.
QSslConfiguration confiandoEnElServidor()
{
    QSslConfiguration configuracion = QSslConfiguration::defaultConfiguration();
    configuracion.setCaCertificates({LocalServer::certificate()});
    return configuracion;
}

} // namespace

class TestLocalServer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        m_server = std::make_unique<LocalServer>();
        QVERIFY(m_server->listen());
        QVERIFY(m_server->port() != 0);
        m_red = std::make_unique<QNetworkAccessManager>();
    }
    void cleanup()
    {
        // The manager goes first, so its connections end while the server is still there. A test
        // may have emptied m_server itself; resetting an empty unique_ptr does nothing.
        m_red.reset();
        m_server.reset();
    }

    void rutaRespondeYAnotaLaPeticion()
    {
        m_server->route("POST", "/api/v1/login", Reply::json(200, R"({"token":"abc"})"));

        // The query shows the difference between the two logged forms: the path drops "?x=1" and
        // is what the route is matched on, while the target keeps it.
        QNetworkRequest pedido(QUrl(m_server->url() + "/api/v1/login?x=1"));
        pedido.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        pedido.setRawHeader("Authorization", "Bearer t1");
        const QByteArray cuerpo = R"({"username":"ana","password":"ñ"})";
        std::unique_ptr<QNetworkReply> respuesta(esperar(m_red->post(pedido, cuerpo)));

        QCOMPARE(respuesta->error(), QNetworkReply::NoError);
        QCOMPARE(respuesta->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        QCOMPARE(respuesta->readAll(), QByteArray(R"({"token":"abc"})"));
        QCOMPARE(respuesta->rawHeader("Content-Type"), QByteArray("application/json"));

        QCOMPARE(m_server->requests().size(), 1);
        const Request &r = m_server->requests().first();
        QCOMPARE(r.method, QByteArray("POST"));
        QCOMPARE(r.path, QByteArray("/api/v1/login"));
        QCOMPARE(r.target, QByteArray("/api/v1/login?x=1"));
        // The header was sent as "Authorization" and is looked up in lower case, so this also
        // holds header lookup to ignoring case.
        QCOMPARE(r.header("authorization"), QByteArray("Bearer t1"));
        QVERIFY(!r.hasHeader("X-Nada"));
        QCOMPARE(r.body, cuerpo);
        QCOMPARE(m_server->requests("POST", "/api/v1/login").size(), 1);
        QCOMPARE(m_server->requests("GET", "/api/v1/login").size(), 0);
    }

    void manejadorVeLaPeticionYLasRutasPosterioresLaReemplazan()
    {
        m_server->route("GET", "/eco", Reply::json(200, "{}"));
        // Status 201 and the echoed header can only come from this second route; the first one
        // would have answered 200 with "{}".
        m_server->route("GET", "/eco",
            [](const Request &r) { return Reply::json(201, "\"" + r.header("X-Eco") + "\""); });
        QNetworkRequest pedido(QUrl(m_server->url() + "/eco"));
        pedido.setRawHeader("X-Eco", "hola");
        std::unique_ptr<QNetworkReply> respuesta(esperar(m_red->get(pedido)));
        QCOMPARE(respuesta->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 201);
        QCOMPARE(respuesta->readAll(), QByteArray("\"hola\""));
    }

    void rutaDesconocidaRecibeLaRespuestaPorDefecto_data()
    {
        QTest::addColumn<bool>("propio");
        QTest::addColumn<int>("codigo");
        QTest::addColumn<QByteArray>("cuerpo");
        QTest::newRow("default 404")
            << false << 404 << QByteArray(R"({"message":"No encontrado"})");
        QTest::newRow("own fallback") << true << 500 << QByteArray("roto");
    }
    void rutaDesconocidaRecibeLaRespuestaPorDefecto()
    {
        QFETCH(bool, propio);
        QFETCH(int, codigo);
        QFETCH(QByteArray, cuerpo);
        if (propio) {
            m_server->setFallback([](const Request &) {
                Reply r = Reply::empty(500);
                r.body = "roto";
                return r;
            });
        }
        std::unique_ptr<QNetworkReply> respuesta(
            esperar(m_red->get(QNetworkRequest(QUrl(m_server->url() + "/nada")))));
        QCOMPARE(respuesta->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), codigo);
        QCOMPARE(respuesta->readAll(), cuerpo);
        // A request that matches no route is still logged, whichever answer it gets.
        QCOMPARE(m_server->requests().size(), 1);
    }

    void peticionEnTrozosSeReune()
    {
        // A peer may split the head and the body anywhere: nothing is answered before the
        // whole body has arrived, and the log holds the request once, in full.
        m_server->route("POST", "/eco", [](const Request &r) { return Reply::json(200, r.body); });
        QTcpSocket cliente;
        cliente.connectToHost(QHostAddress::LocalHost, m_server->port());
        QVERIFY(cliente.waitForConnected(5000));
        // The first cut falls inside a header name. The second piece ends the head and brings 4 of
        // the 7 promised body bytes, and the third brings the remaining 3.
        for (const QByteArray &trozo : {QByteArray("POST /eco HTTP/1.1\r\nContent-Le"),
                 QByteArray("ngth: 7\r\n\r\n{\"a\""), QByteArray(":1}")}) {
            cliente.write(trozo);
            QVERIFY(cliente.waitForBytesWritten(5000));
            if (!trozo.endsWith('}')) {
                // Let the server see this piece on its own before the next one.
                QTest::qWait(20);
                QVERIFY(m_server->requests().isEmpty());
                QCOMPARE(cliente.bytesAvailable(), 0);
            }
        }
        QTRY_COMPARE(m_server->requests().size(), 1);
        QCOMPARE(m_server->requests().constFirst().body, QByteArray(R"({"a":1})"));
        // The answer comes whole, then the server closes the connection.
        QTRY_COMPARE(cliente.state(), QAbstractSocket::UnconnectedState);
        // Bytes received before the disconnection stay in the socket's buffer, so they can still
        // be read once it is unconnected.
        QVERIFY(cliente.readAll().endsWith(R"({"a":1})"));
    }

    void respuestaDemoradaLlega()
    {
        Reply lento = Reply::json(200, "[]");
        lento.delay = std::chrono::milliseconds(150);
        m_server->route("GET", "/lento", lento);
        std::unique_ptr<QNetworkReply> respuesta(
            m_red->get(QNetworkRequest(QUrl(m_server->url() + "/lento"))));
        // get() returns before the event loop has had a turn, so the reply is certain to be
        // pending here, whatever the delay.
        QVERIFY(!respuesta->isFinished());
        esperar(respuesta.get());
        QCOMPARE(respuesta->error(), QNetworkReply::NoError);
        QCOMPARE(respuesta->readAll(), QByteArray("[]"));
        QTRY_COMPARE(m_server->openConnections(), 0);
    }

    void clienteQueSeVaAntesDeUnaRespuestaDemoradaNoDania()
    {
        Reply lento = Reply::json(200, "{}");
        lento.delay = std::chrono::milliseconds(200);
        m_server->route("GET", "/lento", lento);
        // Held as a plain pointer because the test aborts and deletes it by hand while the server
        // still owes the answer.
        QNetworkReply *primera = m_red->get(QNetworkRequest(QUrl(m_server->url() + "/lento")));
        // Aborting any earlier could stop the request before the server had read it, and then no
        // delayed answer would be pending at all.
        QTRY_COMPARE(m_server->requests().size(), 1);
        primera->abort();
        delete primera;
        QTRY_COMPARE(m_server->openConnections(), 0);
        // Timers of equal delay fire in order: once the second answer arrives, the
        // first one has found its socket gone.
        std::unique_ptr<QNetworkReply> segunda(
            esperar(m_red->get(QNetworkRequest(QUrl(m_server->url() + "/lento")))));
        QCOMPARE(segunda->error(), QNetworkReply::NoError);
    }

    void sinRespuestaTerminaEnElPlazoDelCliente()
    {
        m_server->route("GET", "/mudo", Reply::never());
        QNetworkRequest pedido(QUrl(m_server->url() + "/mudo"));
        // The client gives up after 300 ms, far below the 20 seconds of esperar(). The timeout
        // aborts the transfer, which is reported as OperationCanceledError.
        pedido.setTransferTimeout(300);
        std::unique_ptr<QNetworkReply> respuesta(esperar(m_red->get(pedido)));
        QCOMPARE(respuesta->error(), QNetworkReply::OperationCanceledError);
        QCOMPARE(m_server->requests().size(), 1);
        QTRY_COMPARE(m_server->openConnections(), 0);
    }

    void borrarElServidorConRespuestasPendientesNoDania()
    {
        Reply lento = Reply::json(200, "{}");
        lento.delay = std::chrono::milliseconds(100);
        m_server->route("GET", "/lento", lento);
        m_server->route("GET", "/mudo", Reply::never());
        std::unique_ptr<QNetworkReply> a(
            m_red->get(QNetworkRequest(QUrl(m_server->url() + "/lento"))));
        std::unique_ptr<QNetworkReply> b(
            m_red->get(QNetworkRequest(QUrl(m_server->url() + "/mudo"))));
        // Both requests must have reached the server before it is deleted; otherwise the test
        // would only show a refused connection. The manager opens parallel connections to a host,
        // so the silent route does not hold up the other one.
        QTRY_COMPARE(m_server->requests().size(), 2);
        m_server.reset();
        esperar(a.get());
        esperar(b.get());
        // Which error arrives is left open; what counts is that both replies end with one instead
        // of hanging or reporting success.
        QVERIFY(a->error() != QNetworkReply::NoError);
        QVERIFY(b->error() != QNetworkReply::NoError);
    }

    void cerrarTrasCortaLaRespuesta()
    {
        Reply corto = Reply::json(200, QByteArray(200, 'x'));
        // The body is 200 bytes long, so an answer cut at 120 always falls short of its declared
        // length. That is why the client reports a closed connection and not a short success.
        corto.closeAfter = 120;
        m_server->route("GET", "/corto", corto);
        std::unique_ptr<QNetworkReply> respuesta(
            esperar(m_red->get(QNetworkRequest(QUrl(m_server->url() + "/corto")))));
        QCOMPARE(respuesta->error(), QNetworkReply::RemoteHostClosedError);
        QTRY_COMPARE(m_server->openConnections(), 0);
    }

    // What a raw client receives from the answers that misbehave on purpose.
    void respuestasAnomalasEnElCable_data()
    {
        QTest::addColumn<Reply>("respuesta");
        QTest::addColumn<QByteArray>("peticion");
        QTest::addColumn<QByteArray>("esperado"); // every byte received, in order
        QTest::addColumn<bool>("sigueAbierta");

        const QByteArray pedidoGet = "GET /x HTTP/1.1\r\nHost: a\r\n\r\n";
        // The length of 6 counts the trailing blank of "[1,2] ", the body used with this head.
        const QByteArray cabeza
            = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 6\r\n"
              "Connection: close\r\n\r\n";
        Reply r = Reply::json(200, "[1,2] ");
        r.stallAfterHead = true;
        QTest::newRow("head, then silence") << r << pedidoGet << cabeza << true;
        // A new Reply is assigned for each variation, so a flag set for one row does not leak into
        // the next.
        r = Reply::json(200, "[1,2] ");
        r.trickle = std::chrono::milliseconds(1);
        QTest::newRow("trickle delivers it all") << r << pedidoGet << cabeza + "[1,2] " << false;
        r = Reply::json(200, "[1,2] ");
        // The limit counts from the first byte of the answer, head included: the size of the head
        // plus 2 lets exactly "[1" through.
        r.resetAfter = cabeza.size() + 2;
        QTest::newRow("reset after part of the body") << r << pedidoGet << cabeza + "[1" << false;
        r = Reply::json(200, "[1,2] ");
        // Assigning the list replaces the default headers, so Content-Type disappears from the
        // expected bytes. The given length of 99 is sent in place of the computed one, while
        // "Connection: close" is still added.
        r.headers = {{"Content-Length", "99"}};
        r.holdOpen = true;
        QTest::newRow("held open after a short body")
            << r << pedidoGet
            << QByteArray(
                   "HTTP/1.1 200 OK\r\nContent-Length: 99\r\nConnection: close\r\n\r\n[1,2] ")
            << true;
        r = Reply::json(200, "2\r\n[]\r\n0\r\n\r\n");
        r.headers = {{"Transfer-Encoding", "chunked"}};
        QTest::newRow("chunked: no length added")
            << r << pedidoGet
            << QByteArray(
                   "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
                   "2\r\n[]\r\n0\r\n\r\n")
            << false;
        const QByteArray malformed = R"({"message":"Petición mal formada"})";
        // The request contains zero bytes, so its length of 11 is given explicitly; without it the
        // array would end at the first zero. The expected Content-Length comes from size(), which
        // counts bytes, and the "ó" takes two of them in UTF-8.
        QTest::newRow("a TLS handshake gets a 400")
            << Reply::json(200, "{}")
            << QByteArray("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11)
            << "HTTP/1.1 400 Bad Request\r\nContent-Type: application/json\r\nContent-Length: "
                + QByteArray::number(malformed.size()) + "\r\nConnection: close\r\n\r\n" + malformed
            << false;
    }

    void respuestasAnomalasEnElCable()
    {
        QFETCH(Reply, respuesta);
        QFETCH(QByteArray, peticion);
        QFETCH(QByteArray, esperado);
        QFETCH(bool, sigueAbierta);
        m_server->route("GET", "/x", respuesta);
        QTcpSocket cliente;
        QByteArray recibido;
        // Collects the bytes as they come, since a trickled answer arrives in many small pieces,
        // and keeps them apart from the socket's own buffer.
        connect(&cliente, &QTcpSocket::readyRead, this, [&] { recibido += cliente.readAll(); });
        cliente.connectToHost(QHostAddress::LocalHost, m_server->port());
        QVERIFY(cliente.waitForConnected(5000));
        cliente.write(peticion);
        QTRY_COMPARE(recibido, esperado);
        // Where the server is meant to stay connected, the client has to hang up itself; otherwise
        // the final wait for zero connections could not succeed.
        if (sigueAbierta) {
            QCOMPARE(cliente.state(), QAbstractSocket::ConnectedState);
            QCOMPARE(m_server->openConnections(), 1);
            cliente.abort();
        }
        QTRY_COMPARE(m_server->openConnections(), 0);
    }

    void tlsUsaElCertificadoDeLocalhost_data()
    {
        QTest::addColumn<bool>("confiar");
        QTest::addColumn<bool>("porNombre");
        QTest::addColumn<QNetworkReply::NetworkError>("error");
        QTest::newRow("trusted, 127.0.0.1") << true << false << QNetworkReply::NoError;
        QTest::newRow("trusted, localhost") << true << true << QNetworkReply::NoError;
        QTest::newRow("self-signed fails verification")
            << false << false << QNetworkReply::SslHandshakeFailedError;
    }
    void tlsUsaElCertificadoDeLocalhost()
    {
        QFETCH(bool, confiar);
        QFETCH(bool, porNombre);
        if (porNombre)
            CORVANA_REQUIERE_LOCALHOST();
        QFETCH(QNetworkReply::NetworkError, error);
        LocalServer tls(LocalServer::Mode::Tls);
        QVERIFY(tls.listen());
        QVERIFY(tls.url().startsWith("https://127.0.0.1:"));
        tls.route("GET", "/api/v1/yo", Reply::json(200, R"({"id":1})"));

        QNetworkRequest pedido(QUrl((porNombre ? tls.urlLocalhost() : tls.url()) + "/api/v1/yo"));
        if (confiar)
            pedido.setSslConfiguration(confiandoEnElServidor());
        std::unique_ptr<QNetworkReply> respuesta(esperar(m_red->get(pedido)));
        QCOMPARE(respuesta->error(), error);
        // When the client refuses the certificate the handshake fails before any HTTP is sent, so
        // the body is empty and the log holds no request.
        QCOMPARE(respuesta->readAll(), confiar ? QByteArray(R"({"id":1})") : QByteArray());
        QCOMPARE(tls.requests().size(), confiar ? 1 : 0);
        QTRY_COMPARE(tls.openConnections(), 0);
    }

    void upgradeEntregaElSocketSinLeer_data()
    {
        QTest::addColumn<bool>("tls");
        QTest::newRow("ws") << false;
        QTest::newRow("wss") << true;
    }
    void upgradeEntregaElSocketSinLeer()
    {
        QFETCH(bool, tls);
        auto server
            = std::make_unique<LocalServer>(tls ? LocalServer::Mode::Tls : LocalServer::Mode::Http);
        QVERIFY(server->listen());
        server->route("GET", "/api/v1/yo", Reply::json(200, "{}"));
        // Plain mode serves the wss row too: LocalServer has already read the request through TLS
        // by the time it hands the socket over.
        auto ws = std::make_unique<QWebSocketServer>("prueba", QWebSocketServer::NonSecureMode);
        // A QPointer turns null when its object is deleted, which lets the test both delete this
        // side of the connection and follow what becomes of the handed-over socket.
        QPointer<QWebSocket> lado;
        connect(ws.get(), &QWebSocketServer::newConnection, this, [&] {
            lado = ws->nextPendingConnection();
            // The socket is also the connection's context object, so the echo ends with it and the
            // captured raw pointer is never used after deletion.
            connect(lado, &QWebSocket::textMessageReceived, lado,
                [s = lado.data()](const QString &t) { s->sendTextMessage("eco " + t); });
        });
        QByteArray cabecera;
        QPointer<QTcpSocket> entregado;
        server->setUpgradeHandler([&](QTcpSocket *socket, const Request &cabeza) {
            cabecera = cabeza.target;
            entregado = socket;
            // QWebSocketServer reads the handshake from the socket itself. LocalServer may
            // therefore look at the head but must leave its bytes unread, or the client would
            // never connect. From here on the WebSocket server owns the socket.
            ws->handleConnection(socket);
            // True tells the server that the socket has been taken over; false sends the request
            // on to the ordinary routes.
            return true;
        });

        QWebSocket cliente;
        if (tls)
            cliente.setSslConfiguration(confiandoEnElServidor());
        QString base = server->url();
        base.replace(0, 4, "ws"); // http -> ws, https -> wss
        QSignalSpy conectado(&cliente, &QWebSocket::connected);
        QSignalSpy texto(&cliente, &QWebSocket::textMessageReceived);
        cliente.open(QUrl(base + "/app/clave?protocol=7&client=x"));
        QVERIFY(conectado.wait(10000));
        cliente.sendTextMessage("hola");
        QVERIFY(texto.wait(10000));
        QCOMPARE(texto.first().first().toString(), QString("eco hola"));
        QCOMPARE(cabecera, QByteArray("/app/clave?protocol=7&client=x"));
        QCOMPARE(server->requests("GET", "/app/clave").size(), 1);
        // The WebSocket is the one client so far, so a count of 1 shows that a socket given away
        // still counts as open.
        QTRY_COMPARE(server->openConnections(), 1);

        // REST on the same port still works.
        QNetworkRequest pedido(QUrl(server->url() + "/api/v1/yo"));
        if (tls)
            pedido.setSslConfiguration(confiandoEnElServidor());
        std::unique_ptr<QNetworkReply> respuesta(esperar(m_red->get(pedido)));
        QCOMPARE(respuesta->error(), QNetworkReply::NoError);

        // The HTTP server may go first: the WebSocket keeps its socket.
        server.reset();
        cliente.sendTextMessage("sigue");
        QVERIFY(texto.wait(10000));
        QCOMPARE(texto.last().first().toString(), QString("eco sigue"));
        QSignalSpy cerrado(&cliente, &QWebSocket::disconnected);
        delete lado;
        // wait() looks only at signals emitted after it starts, so a disconnection that has
        // already been recorded is checked first.
        QVERIFY(cerrado.count() > 0 || cerrado.wait(10000));
        QTRY_VERIFY(!entregado); // freed by its new owner, not leaked
    }

    void manejadorDeUpgradePuedeRehusar()
    {
        m_server->setUpgradeHandler([](QTcpSocket *, const Request &) { return false; });
        m_server->route("GET", "/app/x", Reply::json(426, R"({"message":"no"})"));
        QNetworkRequest pedido(QUrl(m_server->url() + "/app/x"));
        // These two headers are what bring the request to the upgrade handler; in the previous
        // test a plain GET went to its route although a handler was set.
        pedido.setRawHeader("Upgrade", "websocket");
        pedido.setRawHeader("Connection", "Upgrade");
        std::unique_ptr<QNetworkReply> respuesta(esperar(m_red->get(pedido)));
        QCOMPARE(respuesta->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 426);
        // Being refused by the handler and then answered by a route still makes one log entry, not
        // two.
        QCOMPARE(m_server->requests().size(), 1);
    }

private:
    std::unique_ptr<LocalServer> m_server;
    std::unique_ptr<QNetworkAccessManager> m_red;
};

// The guiless main creates a QCoreApplication, which gives the sockets an event loop without
// needing a display.
QTEST_GUILESS_MAIN(TestLocalServer)
#include "tst_local_server.moc"
