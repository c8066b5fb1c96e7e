// The real-time channel against a Pusher endpoint that misbehaves in every way a real
// deployment can: broken frames, silence, storms, close codes and refusals. Each row
// states its outcome once; no row may crash, leave a connection open or a timer running.
#include "api_client.h"
#include "tiempo_real_prueba.h"

#include <QScopeGuard>
#include <QTest>
#include <functional>
#include <memory>

using namespace corvana;
using namespace corvana::test;
using namespace std::chrono_literals;

namespace {

using Guion = std::function<void(PusherServer &)>;

// When the row's fault strikes.
enum class Momento {
    AlConectar, // as soon as the server holds the connection (before any announcement)
    Suscrito, // once the client is subscribed
};

// How the row ends.
enum class Fin {
    Sigue, // the connection stays up and keeps answering pings
    Reintenta, // lost: one reconnection pending after the back-off
    Reconecta, // lost: reconnected at once and subscribed again
    Rinde, // refused: no reconnection until new settings
};

// The client's periods, short: a silent server is found out in about a second.
TiempoReal::Plazos plazos()
{
    // These values are units and limits for the client. The announced activity timeout is
    // multiplied by actividad, so 30 gives 30 x 5 ms = 150 ms, and a server that goes silent is
    // given up after about 150 ms + 1 s = 1.15 s.
    TiempoReal::Plazos p;
    p.reintento = 1min; // the back-off never fires within a row
    p.actividad = 5ms; // the server's 30 s announce a ping after 150 ms of silence
    p.esperaPong = 1s;
    p.saludo = 1s;
    return p;
}

// Captures by value because the script is stored in the data table and runs later, inside fallo(),
// when the arguments of this call are long gone. texto() and crudo() depend on the same copy.
Guion cierre(int codigo, const QString &motivo, bool errorAntes = false)
{
    return [=](PusherServer &p) { p.close({codigo, motivo, errorAntes}); };
}

Guion texto(const QString &trama)
{
    return [=](PusherServer &p) { p.sendText(trama); };
}

// Sends the bytes just as given, so a row can produce what sendText() cannot: invalid UTF-8, or a
// frame header that announces more bytes than follow.
Guion crudo(const QByteArray &octetos)
{
    return [=](PusherServer &p) { p.sendRaw(octetos); };
}

// A text message of exactly `bytes` bytes holding a JSON object of no interest.
QString relleno(qint64 octetos)
{
    // The fixed parts take 27 and 2 characters, so relleno(100) holds 71 times 'x'. Everything is
    // ASCII, which makes the QString length equal to the UTF-8 length on the wire. The size asked
    // for must be at least 29.
    const QString cabeza = QStringLiteral(R"({"event":"relleno","data":")");
    const QString pie = QStringLiteral(R"("})");
    return cabeza + QString(octetos - cabeza.size() - pie.size(), u'x') + pie;
}

} // namespace

// QTest keeps the cells of a row as meta-type values, which these declarations allow for the
// file's own types. The macro specialises a template of the global namespace, so it has to stay
// outside the anonymous one.
Q_DECLARE_METATYPE(Guion)
Q_DECLARE_METATYPE(Momento)
Q_DECLARE_METATYPE(Fin)

class TestTiempoRealFallos : public PruebaCanal
{
    Q_OBJECT

private Q_SLOTS:
    // QTest calls init() and cleanup() around every data row, so one row's servers, log and
    // recorded signals do not reach the next.
    void initTestCase() { prepararPrograma(); }
    void init() { prepararPrueba(); }
    void cleanup() { terminarPrueba(); }

    void fallo_data();
    void fallo();
};

void TestTiempoRealFallos::fallo_data()
{
    // preparar runs before the client exists, fallo only once momento has been reached. A fault
    // that must already wait for the client, such as a close on connect, therefore belongs in
    // preparar, and its row leaves fallo as nada.
    QTest::addColumn<Guion>("preparar"); // the server's set-up before the client comes
    QTest::addColumn<Momento>("momento");
    QTest::addColumn<Guion>("fallo"); // what the server does at that moment
    QTest::addColumn<int>("pingsDelCliente"); // client pings to see before judging
    QTest::addColumn<Fin>("fin");
    // The beginnings of the lines that tell how the connection ended ("reverb: caído"
    // and "reverb: rechazado"), in order; the last one ends as `fin` says.
    QTest::addColumn<QStringList>("finales");

    const Guion nada = [](PusherServer &) {};
    // Without the announcement the client never gets as far as subscribing, so rows that use this
    // must wait for Momento::AlConectar; waiting for Suscrito would time out.
    const Guion sinSaludo = [](PusherServer &p) { p.setAnnounce(false); };
    // These prefixes are left open because they are matched with startsWith(): the rest of the
    // line varies. A refusal is checked more closely, since its rows append the code, the reason
    // and the closing bracket to rechazado.
    const QString cerrada = QStringLiteral("reverb: caído (conexión cerrada por el servidor");
    const QString errorDeTrama = QStringLiteral("reverb: caído (error: ");
    const QString sinPong = QStringLiteral("reverb: caído (sin respuesta al ping");
    const QString sinAnuncio = QStringLiteral("reverb: caído (sin pusher:connection_established");
    const QString rechazado = QStringLiteral("reverb: rechazado por el servidor (código ");

    // ---- Frames the client must survive -----------------------------------------------
    QTest::newRow("garbage text frame: dropped")
        << nada << Momento::Suscrito << texto(QStringLiteral("\u0001basura{]")) << 0 << Fin::Sigue
        << QStringList();
    // The payload is valid JSON for an event the client does handle, so the row shows that the
    // kind of frame decides: if it were parsed, m_eventos would not stay empty.
    QTest::newRow("binary frame: dropped")
        << nada << Momento::Suscrito << Guion([](PusherServer &p) {
               p.sendBinary(R"({"event":"state.changed","data":{"user_name":"Ana"}})");
           })
        << 0 << Fin::Sigue << QStringList();
    QTest::newRow("text frame cut mid-JSON: dropped")
        << nada << Momento::Suscrito
        << texto(QStringLiteral(R"({"event":"state.changed","data":"{\"user_na)")) << 0
        << Fin::Sigue << QStringList();
    // Together with the row that sends maxMensaje + 1 bytes, this pins the limit as inclusive:
    // exactly maxMensaje keeps the connection, one byte more ends it.
    QTest::newRow("message of exactly the limit: taken")
        << nada << Momento::Suscrito << texto(relleno(TiempoReal::maxMensaje)) << 0 << Fin::Sigue
        << QStringList();
    QTest::newRow("endless ping storm: every ping answered, nothing else")
        << nada << Momento::Suscrito << Guion([](PusherServer &p) { p.startPingStorm(); }) << 0
        << Fin::Sigue << QStringList();
    // Nothing goes wrong here. An announced timeout of 10 shrinks to 10 x 5 ms = 50 ms, so three
    // client pings come quickly, and each answer has to restart the wait instead of counting
    // towards a loss.
    QTest::newRow("server answers our pings: silence is no loss")
        << Guion([](PusherServer &p) { p.setActivityTimeout(10); }) << Momento::Suscrito << nada
        << 3 << Fin::Sigue << QStringList();
    // The moment decides what 4100 means. After the subscription it changes nothing, while the
    // same error in place of the announcement, further down, costs the connection.
    QTest::newRow("pusher:error 4100 on an open connection: only logged")
        << nada << Momento::Suscrito
        << Guion([](PusherServer &p) { p.sendError(4100, QStringLiteral("Over capacity")); }) << 0
        << Fin::Sigue << QStringList();

    // ---- Frames that end the connection -----------------------------------------------
    QTest::newRow("text frame that is not UTF-8")
        << nada << Momento::Suscrito
        << crudo(PusherServer::rawFrame(1, QByteArray("{\"event\":\"\xff\xfe\"}"))) << 0
        << Fin::Reintenta << QStringList{errorDeTrama};
    QTest::newRow("message over the limit, in fragments")
        << nada << Momento::Suscrito << texto(relleno(TiempoReal::maxMensaje + 1)) << 0
        << Fin::Reintenta << QStringList{errorDeTrama};
    // Only 4 payload bytes follow a header that promises 2^32. The client has to judge by the
    // announced length: if it waited for the rest, the connection would end with the missing pong,
    // not with a frame error.
    QTest::newRow("one frame announcing 4 GiB: refused before buffering")
        << nada << Momento::Suscrito << crudo(PusherServer::rawFrame(1, "{\"ev", true, 1LL << 32))
        << 0 << Fin::Reintenta << QStringList{errorDeTrama};
    // The header promises 60 bytes and 18 arrive before the reset. The partial text must be
    // discarded, and the loss must be reported once, although both the frame and the socket are
    // broken.
    QTest::newRow("frame cut mid-JSON, then the connection reset")
        << nada << Momento::Suscrito << Guion([](PusherServer &p) {
               p.sendRaw(PusherServer::rawFrame(1, R"({"event":"state.ch)", true, 60));
               p.dropAll(PusherServer::Drop::Abort);
           })
        << 0 << Fin::Reintenta << QStringList{QStringLiteral("reverb: caído (error: ")};

    // ---- Silence ------------------------------------------------------------------------
    QTest::newRow("peer gone without a close (half-open): ping, then lost")
        << nada << Momento::Suscrito << Guion([](PusherServer &p) { p.setSilent(true); }) << 1
        << Fin::Reintenta << QStringList{sinPong};
    // Here 28 of 4000 announced bytes arrive. The size is acceptable, so there is no frame error,
    // and an unfinished frame must not hold off the ping check for ever.
    QTest::newRow("frame cut mid-JSON, then silence: ping, then lost")
        << nada << Momento::Suscrito
        << crudo(PusherServer::rawFrame(1, R"({"event":"state.changed","da)", true, 4000)) << 1
        << Fin::Reintenta << QStringList{sinPong};
    QTest::newRow("upgrade accepted, never announced")
        << sinSaludo << Momento::AlConectar << nada << 0 << Fin::Reintenta
        << QStringList{sinAnuncio};
    // Incoming traffic must not extend the wait for the announcement. If pings restarted that
    // timer, a server that only pings would hold the client in a half-made connection without end.
    QTest::newRow("ping storm instead of the announcement")
        << sinSaludo << Momento::AlConectar << Guion([](PusherServer &p) { p.startPingStorm(); })
        << 0 << Fin::Reintenta << QStringList{sinAnuncio};

    // ---- Close codes --------------------------------------------------------------------
    QTest::newRow("close 4001 (application unknown): stop")
        << nada << Momento::Suscrito << cierre(4001, QStringLiteral("Application does not exist"))
        << 0 << Fin::Rinde << QStringList{rechazado + "4001: Application does not exist)"};
    QTest::newRow("close 4099: stop")
        << nada << Momento::Suscrito << cierre(4099, QStringLiteral("x")) << 0 << Fin::Rinde
        << QStringList{rechazado + "4099: x)"};
    QTest::newRow("close 4100 (over capacity): back-off")
        << nada << Momento::Suscrito << cierre(4100, QStringLiteral("Over capacity")) << 0
        << Fin::Reintenta << QStringList{cerrada};
    QTest::newRow("close 4199: back-off") << nada << Momento::Suscrito << cierre(4199, {}) << 0
                                          << Fin::Reintenta << QStringList{cerrada};
    QTest::newRow("close 4200 (reconnect): at once")
        << nada << Momento::Suscrito << cierre(4200, QStringLiteral("Reconnect")) << 0
        << Fin::Reconecta << QStringList{cerrada};
    QTest::newRow("close 4299: at once") << nada << Momento::Suscrito << cierre(4299, {}) << 0
                                         << Fin::Reconecta << QStringList{cerrada};
    // The close on connect is armed first, so that the immediate reconnection runs into it. The
    // first 4200 reconnects with no delay; the second counts as attempt 1 and backs off. Without
    // that step, a server repeating 4200 would drive the client into a tight loop.
    QTest::newRow("close 4200 again on the new connection: at once, then back-off")
        << nada << Momento::Suscrito << Guion([](PusherServer &p) {
               p.setCloseOnConnect(PusherServer::Close{4200, QStringLiteral("Reconnect")});
               p.close({4200, QStringLiteral("Reconnect")});
           })
        << 0 << Fin::Reintenta << QStringList{cerrada, cerrada};
    QTest::newRow("close 4300 (no protocol range): back-off")
        << nada << Momento::Suscrito << cierre(4300, {}) << 0 << Fin::Reintenta
        << QStringList{cerrada};
    QTest::newRow("close 1000: back-off") << nada << Momento::Suscrito << cierre(1000, {}) << 0
                                          << Fin::Reintenta << QStringList{cerrada};
    QTest::newRow("close 4004 at connect (over quota): stop")
        << Guion([](PusherServer &p) {
               p.setCloseOnConnect(PusherServer::Close{4004, QStringLiteral("Over quota")});
           })
        << Momento::AlConectar << nada << 0 << Fin::Rinde
        << QStringList{rechazado + "4004: Over quota)"};

    // ---- pusher:error -------------------------------------------------------------------
    QTest::newRow("pusher:error 4001 and close at connect: one stop line")
        << Guion([](PusherServer &p) {
               p.setCloseOnConnect(
                   PusherServer::Close{4001, QStringLiteral("Application does not exist"), true});
           })
        << Momento::AlConectar << nada << 0 << Fin::Rinde
        << QStringList{rechazado + "4001: Application does not exist)"};
    QTest::newRow("pusher:error 4001 on an open connection, no close: stop")
        << nada << Momento::Suscrito << Guion([](PusherServer &p) {
               p.sendError(4001, QStringLiteral("Application does not exist"));
           })
        << 0 << Fin::Rinde << QStringList{rechazado + "4001: Application does not exist)"};
    // A close with 1000 alone means back-off, as its own row shows. Reconnecting at once is
    // therefore only possible if the client remembers the 4201 of the preceding error until the
    // close arrives.
    QTest::newRow("pusher:error 4201, then a close without code: at once")
        << nada << Momento::Suscrito << Guion([](PusherServer &p) {
               p.sendError(4201, QStringLiteral("Pong reply not received"));
               p.close({1000, {}});
           })
        << 0 << Fin::Reconecta << QStringList{cerrada};
    QTest::newRow("pusher:error 4100 instead of the announcement: back-off")
        << sinSaludo << Momento::AlConectar
        << Guion([](PusherServer &p) { p.sendError(4100, QStringLiteral("Over capacity")); }) << 0
        << Fin::Reintenta << QStringList{QStringLiteral("reverb: caído (pusher:error 4100")};

    // ---- Refused subscription -----------------------------------------------------------
    QTest::newRow("pusher:subscription_error: back-off, then authorise again")
        << Guion([](PusherServer &p) {
               p.refuseSubscriptions(PusherServer::Refusal::SubscriptionError);
           })
        << Momento::AlConectar << nada << 0 << Fin::Reintenta
        << QStringList{QStringLiteral("reverb: caído (suscripción rechazada: {")};
    // 4009 lies in the range that otherwise stops the client. As the answer to a subscribe it
    // concerns only the authorisation, which a later attempt can obtain anew, so it must lead to a
    // retry.
    QTest::newRow("pusher:error 4009 answering the subscribe: back-off, not a stop")
        << Guion([](PusherServer &p) { p.refuseSubscriptions(PusherServer::Refusal::PusherError); })
        << Momento::AlConectar << nada << 0 << Fin::Reintenta
        << QStringList{QStringLiteral("reverb: caído (suscripción rechazada)")};
}

void TestTiempoRealFallos::fallo()
{
    QFETCH(Guion, preparar);
    QFETCH(Momento, momento);
    QFETCH(Guion, fallo);
    QFETCH(int, pingsDelCliente);
    QFETCH(Fin, fin);
    QFETCH(QStringList, finales);

    // The server has to be prepared before configurar() gives the client its channel and key, or
    // the connection could come up before the fault is in place.
    preparar(*m_pusher);
    m_tr = std::make_unique<TiempoReal>(
        ApiClient(m_server->url(), QString::fromLatin1(kToken)),
        [this](const Json &) { m_eventos.append(QStringLiteral("evento")); },
        [this](bool suscrito) { m_conexion.append(suscrito); }, plazos());
    m_tr->configurar(kCanal, kClave);
    if (momento == Momento::Suscrito)
        QTRY_COMPARE(m_conexion, QList<bool>{true});
    else
        QTRY_VERIFY(m_pusher->connectionsAccepted() >= 1);
    // A fault at connect may already have struck: then the whole log is the row's.
    const qsizetype antes = momento == Momento::Suscrito ? lineas().size() : 0;
    // This is 1 for a row that starts subscribed. Fin::Reconecta then waits for a second true,
    // which proves a new subscription and not just a new socket.
    const int conexionesAntes = int(m_conexion.count(true));

    fallo(*m_pusher);
    // A failed QVERIFY or QCOMPARE returns from the function at once, so the log is printed from a
    // scope guard, which runs on that early return too.
    auto volcado = qScopeGuard([this] {
        if (QTest::currentTestFailed())
            qWarning().noquote() << lineas().join('\n');
    });
    if (pingsDelCliente > 0) {
        QTRY_VERIFY_WITH_TIMEOUT(
            m_pusher->received(QStringLiteral("pusher:ping")).size() >= pingsDelCliente, 10000);
        for (const PusherServer::Frame &f : m_pusher->received(QStringLiteral("pusher:ping")))
            QCOMPARE(f.data, QByteArray(R"({"event":"pusher:ping","data":{}})"));
    }

    // How the connection ended: the lines in order, the last with its consequence.
    const auto finDeConexion = [this, antes] {
        QStringList encontradas;
        for (const QString &l : lineas().mid(antes)) {
            if (l.startsWith(QStringLiteral("reverb: caído ("))
                || l.startsWith(QLatin1String("reverb: rechazado ")))
                encontradas.append(l);
        }
        return encontradas;
    };
    switch (fin) {
    case Fin::Sigue: {
        // A ping answered now proves everything sent before it was handled.
        const qsizetype pongs = m_pusher->received(QStringLiteral("pusher:pong")).size();
        m_pusher->sendPing();
        QTRY_VERIFY(m_pusher->received(QStringLiteral("pusher:pong")).size() > pongs);
        QVERIFY(m_tr->conectado());
        QCOMPARE(m_pusher->openConnections(), 1);
        QCOMPARE(m_conexion, QList<bool>{true});
        QCOMPARE(finDeConexion(), QStringList());
        // One open connection alone would also hold after a quick loss and reconnection; a single
        // accepted connection rules that out.
        QCOMPARE(m_pusher->connectionsAccepted(), 1);
        break;
    }
    case Fin::Reintenta:
        // Waits for the full number of endings, so that a row with two losses is not judged after
        // the first. The retry then stays pending, because plazos() puts it far beyond the end of
        // the row.
        QTRY_VERIFY_WITH_TIMEOUT(finDeConexion().size() == finales.size(), 10000);
        QVERIFY(m_tr->reintentoPendiente());
        QVERIFY(!m_tr->conectado());
        QCOMPARE(m_tr->intentos(), 1);
        QVERIFY2(finDeConexion()
                     .value(finDeConexion().size() - 1)
                     .endsWith(QLatin1String("), reintento en 2s")),
            qPrintable(finDeConexion().value(finDeConexion().size() - 1)));
        break;
    case Fin::Reconecta:
        QTRY_COMPARE(m_conexion.count(true), conexionesAntes + 1);
        QVERIFY(finDeConexion()
                    .value(finDeConexion().size() - 1)
                    .endsWith(QLatin1String("), reintento en 0s")));
        QCOMPARE(m_tr->intentos(), 0);
        QCOMPARE(m_pusher->connectionsAccepted(), 2);
        // Connections are numbered from 1, so 2 is the one made after the loss; the channel has to
        // be requested again there, exactly once.
        QCOMPARE(m_pusher->subscriptions(2), QStringList{kCanal});
        break;
    case Fin::Rinde:
        QTRY_COMPARE(finDeConexion().size(), finales.size());
        QVERIFY(finDeConexion()
                    .value(finDeConexion().size() - 1)
                    .endsWith(QLatin1String("), sin reintentos")));
        QVERIFY(!m_tr->activo());
        QVERIFY(!m_tr->reintentoPendiente());
        QVERIFY(!m_tr->conectado());
        break;
    }
    const QStringList l = finDeConexion();
    QCOMPARE(l.size(), finales.size());
    for (qsizetype i = 0; i < l.size(); ++i)
        QVERIFY2(l[i].startsWith(finales[i]), qPrintable(l[i]));
    // last() needs a non-empty list, so a client that was lost before it ever subscribed must have
    // reported false as well.
    if (fin != Fin::Sigue && fin != Fin::Reconecta)
        QCOMPARE(m_conexion.last(), false);
    QVERIFY(m_eventos.isEmpty());

    // Nothing is left behind: no connection on either side, no timer, no socket object.
    m_pusher->stopPingStorm();
    // Cancelling the retry takes effect within the call and is checked directly. Sockets close and
    // are deleted through the event loop, hence the polling checks after it.
    m_tr->detener();
    QVERIFY(!m_tr->reintentoPendiente());
    QTRY_COMPARE(m_pusher->openConnections(), 0);
    QTRY_COMPARE(m_server->openConnections(), 0);
    QTRY_VERIFY(m_tr->findChildren<QWebSocket *>().isEmpty());
}

QTEST_GUILESS_MAIN(TestTiempoRealFallos)
#include "tst_tiempo_real_fallos.moc"
