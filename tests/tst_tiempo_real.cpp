// The real-time channel against a real WebSocket endpoint speaking Pusher protocol 7
// and the real broadcasting authorisation route, on the local server.
#include "api_client.h"
#include "certificado_local.h"
#include "tiempo_real_prueba.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

using namespace corvana;
using namespace corvana::test;
using namespace std::chrono_literals;

Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(std::optional<corvana::test::Reply>)
Q_DECLARE_METATYPE(corvana::test::Reply)
Q_DECLARE_METATYPE(corvana::test::LocalServer::Mode)

namespace {

QString volcado(const Json &j)
{
    return QString::fromStdString(j.dump());
}

} // namespace

class TestTiempoReal : public PruebaCanal
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { prepararPrograma(); }
    void init();
    void cleanup();

    void urlConexion_data();
    void urlConexion();
    void conectar_claveDeLaUrl_noSeRegistra();
    void conectar_urlRechazada_fallaEnSeguida();

    void conectar_saludoAutorizacionSuscripcion_suscrito();
    void conectar_tls_sigueLaDecisionDelCertificado_data();
    void conectar_tls_sigueLaDecisionDelCertificado();
    void cierreSeguidoDeCorte_actuaSobreElCodigo_data();
    void cierreSeguidoDeCorte_actuaSobreElCodigo();
    void autorizacion_falla_registraYReintenta_data();
    void autorizacion_falla_registraYReintenta();
    void mensaje_reglasDeLaTrama_data();
    void mensaje_reglasDeLaTrama();
    void mensaje_trasLaSuscripcion_data();
    void mensaje_trasLaSuscripcion();
    void ping_duranteUnaAutorizacionLenta_seRespondeEnSeguida();

    void caido_espera_creceYVuelveTrasSuscribirse();
    void saludo_servidorRoto_reintentaConUnTemporizadorSinFugas_data();
    void saludo_servidorRoto_reintentaConUnTemporizadorSinFugas();
    void saludo_sinRespuesta_desisteAlPlazo_data();
    void saludo_sinRespuesta_desisteAlPlazo();
    void configurar_igualConectado_sinSegundaConexion();
    void configurar_enEspera_conectaEnSeguida();
    void detener_enEspera_cancelaEnSilencio();
    void detener_conectado_elServidorVeElCierre();
    void autorizacion_tardiaDeConexionReemplazada_seDescarta_data();
    void autorizacion_tardiaDeConexionReemplazada_seDescarta();
    void autorizacion_tardiaTrasCaidaDelServidor_seDescarta_data();
    void autorizacion_tardiaTrasCaidaDelServidor_seDescarta();
    void autorizacion_duenoBorradoEntretanto_sinFallo();

    void actividad_delAnuncio_data();
    void actividad_delAnuncio();
    void actividad_silencio_pingYLuegoPerdida();
    void suscripcion_rechazadaUnaVez_autorizaYSuscribeDeNuevo();
    void rechazo_configurarDeNuevo_conecta();

private:
    void crear(std::chrono::milliseconds unidad = 1min, const QString &base = {});
    bool suscribir();
    qsizetype lineasCon(const QString &prefijo) const;
    int timersActivos() const;
    int autorizacionesEnCurso() const;
    void autorizacionEnVuelo(const QString &canal, bool falla);

    std::chrono::milliseconds m_saludo = TiempoReal::Plazos().saludo;
};

void TestTiempoReal::init()
{
    prepararPrueba();
    m_saludo = TiempoReal::Plazos().saludo;
}

void TestTiempoReal::cleanup()
{
    ApiClient::setLimiteRespuesta(20s);
    terminarPrueba();
}

void TestTiempoReal::crear(std::chrono::milliseconds unidad, const QString &base)
{
    TiempoReal::Plazos plazos;
    plazos.reintento = unidad;
    plazos.saludo = m_saludo;
    m_tr = std::make_unique<TiempoReal>(
        ApiClient(base.isEmpty() ? m_server->url() : base, QString::fromLatin1(kToken)),
        [this](const Json &datos) { m_eventos.append(volcado(datos)); },
        [this](bool suscrito) { m_conexion.append(suscrito); }, plazos);
}

bool TestTiempoReal::suscribir()
{
    if (!m_tr)
        crear();
    m_tr->configurar(kCanal, kClave);
    return QTest::qWaitFor([this] { return m_conexion.contains(true); });
}

// Authorisation answers the client has not finished with yet. Their connections stay
// open (setAuthKeepAlive) until the client closes them, which it does only once it has
// handled the answer: every connection to the local server that is not a WebSocket one.
int TestTiempoReal::autorizacionesEnCurso() const
{
    return m_server->openConnections() - m_pusher->openConnections();
}

// A new client configured for `canal` whose authorisation request has reached the
// server, which holds the answer (a refusal with `falla`) back for 300 ms.
void TestTiempoReal::autorizacionEnVuelo(const QString &canal, bool falla)
{
    if (falla)
        m_pusher->setAuthReply(Reply::json(403, R"({"message":"This action is unauthorized."})"));
    m_pusher->setAuthDelay(300ms);
    m_pusher->setAuthKeepAlive(true);
    crear();
    m_tr->configurar(canal, kClave);
    QTRY_COMPARE(m_pusher->authRequests(), 1);
}

qsizetype TestTiempoReal::lineasCon(const QString &prefijo) const
{
    qsizetype n = 0;
    for (const QString &l : lineas())
        n += l.startsWith(prefijo);
    return n;
}

// Reconnection timers of the client still running (stopped ones may await deletion).
int TestTiempoReal::timersActivos() const
{
    int n = 0;
    for (const QTimer *t : m_tr->findChildren<QTimer *>(QStringLiteral("reintento")))
        n += t->isActive();
    return n;
}

// ---- Connection URL -------------------------------------------------------------------

void TestTiempoReal::urlConexion_data()
{
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("clave");
    QTest::addColumn<QString>("esperada");
    const QString q = QStringLiteral("?protocol=7&client=corvana-control");
    QTest::newRow("http with port gives ws, same host and port") << "http://127.0.0.1:8080"
                                                                 << "k"
                                                                 << "ws://127.0.0.1:8080/app/k" + q;
    QTest::newRow("https gives wss") << "https://srv.example.com"
                                     << "k"
                                     << "wss://srv.example.com/app/k" + q;
    QTest::newRow("explicit default port kept") << "https://srv.example.com:443"
                                                << "k"
                                                << "wss://srv.example.com:443/app/k" + q;
    QTest::newRow("path, query and fragment replaced")
        << "https://srv.example.com:8443/base/ruta?x=1&protocol=5#f"
        << "k"
        << "wss://srv.example.com:8443/app/k" + q;
    QTest::newRow("user information kept") << "https://ana:secreto@srv.example.com"
                                           << "k"
                                           << "wss://ana:secreto@srv.example.com/app/k" + q;
    QTest::newRow("IPv6 host") << "http://[::1]:6001"
                               << "k"
                               << "ws://[::1]:6001/app/k" + q;
    QTest::newRow("upper-case scheme is still https") << "HTTPS://srv"
                                                      << "k"
                                                      << "wss://srv/app/k" + q;
    QTest::newRow("key with / stays one segment") << "http://h"
                                                  << "a/../b"
                                                  << "ws://h/app/a%2F..%2Fb" + q;
    QTest::newRow("key with ? and & cannot reach the query")
        << "http://h"
        << "a?protocol=1&x"
        << "ws://h/app/a%3Fprotocol%3D1%26x" + q;
    QTest::newRow("key with space and non-ASCII") << "http://h"
                                                  << "a b\u00f1"
                                                  << "ws://h/app/a%20b%C3%B1" + q;
}

void TestTiempoReal::urlConexion()
{
    QFETCH(QString, base);
    QFETCH(QString, clave);
    QFETCH(QString, esperada);
    const QUrl url = TiempoReal::urlConexion(base, clave);
    QVERIFY(url.isValid());
    QCOMPARE(url.toString(QUrl::FullyEncoded), esperada);
}

void TestTiempoReal::conectar_claveDeLaUrl_noSeRegistra()
{
    crear(1min, QStringLiteral("http://ana:secreto@127.0.0.1:%1").arg(m_server->port()));
    m_tr->configurar(kCanal, kClave);
    QCOMPARE(lineas().value(0),
        QStringLiteral("reverb: conectando a ws://ana@127.0.0.1:%1/app/%2"
                       "?protocol=7&client=corvana-control")
            .arg(m_server->port())
            .arg(kClave));
    QVERIFY(!lineas().join('\n').contains(QLatin1String("secreto")));
}

void TestTiempoReal::conectar_urlRechazada_fallaEnSeguida()
{
    crear(1min, QStringLiteral("http://servidor con espacios"));
    m_tr->configurar(kCanal, kClave);
    // Handled before configurar returns: no connection, a retry pending.
    QVERIFY(!m_tr->conectado());
    QVERIFY(m_tr->reintentoPendiente());
    QCOMPARE(m_tr->intentos(), 1);
    QCOMPARE(m_conexion, QList<bool>{false});
    QCOMPARE(lineasCon("reverb: caído (no se pudo conectar: "), 1);
    QVERIFY(lineas().last().endsWith("), reintento en 2s"));
}

// ---- Handshake, authorisation, subscription ------------------------------------------------

void TestTiempoReal::conectar_saludoAutorizacionSuscripcion_suscrito()
{
    crear();
    m_tr->configurar(kCanal, kClave);
    QTRY_COMPARE(m_conexion, QList<bool>{true});
    QCOMPARE(m_tr->intentos(), 0);
    QVERIFY(m_tr->conectado());
    QCOMPARE(m_tr->socketId(), std::optional<QString>(m_pusher->socketIds().value(0)));

    QCOMPARE(m_pusher->handshakeTargets(),
        QList<QByteArray>{QByteArray("/app/") + kClave + "?protocol=7&client=corvana-control"});
    const auto autorizaciones = m_server->requests("POST", "/api/broadcasting/auth");
    QCOMPARE(autorizaciones.size(), 1);
    QCOMPARE(autorizaciones[0].header("Authorization"), QByteArray("Bearer ") + kToken);
    const QString socketId = m_pusher->socketIds().value(0);
    QCOMPARE(QString::fromUtf8(autorizaciones[0].body),
        QStringLiteral(R"({"socket_id":"%1","channel_name":"%2"})").arg(socketId, kCanal));
    const auto suscripciones = m_pusher->received("pusher:subscribe");
    QCOMPARE(suscripciones.size(), 1);
    QCOMPARE(QString::fromUtf8(suscripciones[0].data),
        QStringLiteral(R"({"event":"pusher:subscribe","data":{"channel":"%1","auth":"%2"}})")
            .arg(kCanal, PusherServer::auth(kClave, kSecreto, socketId, kCanal)));
    QCOMPARE(m_pusher->subscriptions(1), QStringList{kCanal});
    QCOMPARE(lineas(),
        (QStringList{QStringLiteral("reverb: conectando a ws://127.0.0.1:%1/app/%2"
                                    "?protocol=7&client=corvana-control")
                         .arg(m_server->port())
                         .arg(kClave),
            QStringLiteral("reverb: suscrito a ") + kCanal}));

    // An event the server pushes reaches onEvento.
    m_pusher->trigger(kCanal, "state.changed", {{"user_name", "Ana"}, {"state_name", "Pausa"}});
    QTRY_COMPARE(m_eventos, QStringList{R"({"user_name":"Ana","state_name":"Pausa"})"});
    QCOMPARE(lineas().last(), QStringLiteral("reverb: state.changed Ana -> Pausa"));
}

void TestTiempoReal::conectar_tls_sigueLaDecisionDelCertificado_data()
{
    QTest::addColumn<bool>("porNombre");
    QTest::addColumn<bool>("suscrito");
    QTest::newRow("development host: accepted") << true << true;
    QTest::newRow("other host: refused") << false << false;
}

void TestTiempoReal::conectar_tls_sigueLaDecisionDelCertificado()
{
    QFETCH(bool, porNombre);
    if (porNombre)
        CORVANA_REQUIERE_LOCALHOST();
    QFETCH(bool, suscrito);
    m_pusher.reset();
    m_server = std::make_unique<LocalServer>(LocalServer::Mode::Tls);
    QVERIFY(m_server->listen());
    m_pusher = std::make_unique<PusherServer>(*m_server, kClave, kSecreto);
    CertificadoLocal::instalar(std::make_unique<CertificadoLocal>(QStringList{"localhost"}));

    crear(1min, porNombre ? m_server->urlLocalhost() : m_server->url());
    m_tr->configurar(kCanal, kClave);
    QVERIFY(lineas().value(0).startsWith("reverb: conectando a wss://"));
    if (suscrito) {
        QTRY_COMPARE(m_conexion, QList<bool>{true});
    } else {
        QTRY_VERIFY(m_tr->reintentoPendiente());
        QCOMPARE(lineasCon("reverb: caído (error: "), 1);
        QCOMPARE(m_pusher->connectionsAccepted(), 0);
    }
    CertificadoLocal::instalar(nullptr);
}

void TestTiempoReal::cierreSeguidoDeCorte_actuaSobreElCodigo_data()
{
    QTest::addColumn<LocalServer::Mode>("modo");
    QTest::newRow("ws") << LocalServer::Mode::Http;
    QTest::newRow("wss") << LocalServer::Mode::Tls;
}

// A close frame and, right behind it, the end of the connection (a proxy in front of a
// server that stops): whichever of the socket's signals comes first, the client acts
// on the close code, with the same log line and the same delay, every time.
void TestTiempoReal::cierreSeguidoDeCorte_actuaSobreElCodigo()
{
    QFETCH(LocalServer::Mode, modo);
    m_pusher.reset();
    m_server = std::make_unique<LocalServer>(modo);
    QVERIFY(m_server->listen());
    m_pusher = std::make_unique<PusherServer>(*m_server, kClave, kSecreto);
    m_pusher->setAuthToken(QString::fromLatin1(kToken));
    CertificadoLocal::instalar(std::make_unique<CertificadoLocal>(QStringList{"127.0.0.1"}));

    crear(10ms);
    QVERIFY(suscribir());
    QStringList caidas;
    for (int vuelta = 1; vuelta <= 20; ++vuelta) {
        m_pusher->dropAll(PusherServer::Drop::CloseThenCut);
        QTRY_COMPARE(lineasCon("reverb: caído"), vuelta);
        QTRY_COMPARE(m_conexion.count(true), vuelta + 1);
    }
    for (const QString &l : lineas()) {
        if (l.startsWith("reverb: caído"))
            caidas.append(l);
    }
    CertificadoLocal::instalar(nullptr);
    QCOMPARE(caidas,
        QStringList(20,
            QStringLiteral("reverb: caído (conexión cerrada por el servidor), reintento en 0s")));
}

void TestTiempoReal::autorizacion_falla_registraYReintenta_data()
{
    QTest::addColumn<std::optional<QString>>("tokenDelServidor");
    QTest::addColumn<std::optional<Reply>>("respuesta");
    QTest::addColumn<QString>("linea");
    QTest::newRow("401 from the route")
        << std::optional<QString>("otro") << std::optional<Reply>() << "reverb: auth falló (";
    QTest::newRow("answer without auth")
        << std::optional<QString>() << std::optional<Reply>(Reply::json(200, "{}"))
        << "reverb: auth falló (respuesta sin auth)";
    QTest::newRow("answer not an object")
        << std::optional<QString>() << std::optional<Reply>(Reply::json(200, "[1]"))
        << "reverb: auth falló (";
    QTest::newRow("never answered")
        << std::optional<QString>() << std::optional<Reply>(Reply::never())
        << "reverb: auth falló (El servidor tardó demasiado en responder.)";
}

void TestTiempoReal::autorizacion_falla_registraYReintenta()
{
    QFETCH(std::optional<QString>, tokenDelServidor);
    QFETCH(std::optional<Reply>, respuesta);
    QFETCH(QString, linea);
    m_pusher->setAuthToken(tokenDelServidor);
    m_pusher->setAuthReply(respuesta);
    ApiClient::setLimiteRespuesta(300ms);
    crear();
    m_tr->configurar(kCanal, kClave);

    QTRY_VERIFY(m_tr->reintentoPendiente());
    QCOMPARE(m_conexion, QList<bool>{false});
    QCOMPARE(m_tr->intentos(), 1);
    QVERIFY(!m_tr->conectado());
    QVERIFY(!m_tr->socketId());
    const QStringList l = lineas();
    QCOMPARE(l.size(), 3);
    QVERIFY2(l[1].startsWith(linea), qPrintable(l[1]));
    QVERIFY(l[1].endsWith(')'));
    QCOMPARE(l[2], QStringLiteral("reverb: caído (), reintento en 2s"));
    QCOMPARE(m_pusher->received("pusher:subscribe").size(), 0);
    QTRY_COMPARE(m_pusher->openConnections(), 0);
    // Neither the WebSocket nor the authorisation exchange is left open.
    QTRY_COMPARE(m_server->openConnections(), 0);
}

// ---- Frames -------------------------------------------------------------------------------

enum class Efecto { Ninguno, FalloAuth, Suscrito };
Q_DECLARE_METATYPE(Efecto)

void TestTiempoReal::mensaje_reglasDeLaTrama_data()
{
    QTest::addColumn<QString>("trama");
    QTest::addColumn<bool>("binario");
    QTest::addColumn<Efecto>("efecto");
    const QString bueno = R"({"event":"pusher:connection_established","data":{"socket_id":"ID"}})";
    QTest::newRow("binary frame") << bueno << true << Efecto::Ninguno;
    QTest::newRow("not JSON") << R"({"event":)" << false << Efecto::Ninguno;
    QTest::newRow("not an object")
        << R"(["pusher:connection_established"])" << false << Efecto::Ninguno;
    QTest::newRow("event not text")
        << R"({"event":7,"data":{"socket_id":"ID"}})" << false << Efecto::Ninguno;
    QTest::newRow("data a number")
        << R"({"event":"pusher:connection_established","data":5})" << false << Efecto::Ninguno;
    QTest::newRow("data a list") << R"({"event":"pusher:connection_established","data":[]})"
                                 << false << Efecto::Ninguno;
    QTest::newRow("socket_id not text")
        << R"({"event":"pusher:connection_established","data":{"socket_id":12}})" << false
        << Efecto::Ninguno;
    QTest::newRow("unknown event")
        << R"({"event":"client-x","data":{"socket_id":"ID"}})" << false << Efecto::Ninguno;
    QTest::newRow("data text not an object")
        << R"({"event":"pusher:connection_established","data":"[1,2]"})" << false
        << Efecto::FalloAuth;
    QTest::newRow("data text not JSON")
        << R"({"event":"pusher:connection_established","data":"socket"})" << false
        << Efecto::FalloAuth;
    QTest::newRow("no socket_id")
        << R"({"event":"pusher:connection_established","data":{"activity_timeout":30}})" << false
        << Efecto::FalloAuth;
    QTest::newRow("data null") << R"({"event":"pusher:connection_established","data":null})"
                               << false << Efecto::FalloAuth;
    QTest::newRow("data as object") << bueno << false << Efecto::Suscrito;
    QTest::newRow("data as text, channel ignored")
        << R"({"channel":7,"event":"pusher:connection_established","data":"{\"socket_id\":\"ID\"}"})"
        << false << Efecto::Suscrito;
}

void TestTiempoReal::mensaje_reglasDeLaTrama()
{
    QFETCH(QString, trama);
    QFETCH(bool, binario);
    QFETCH(Efecto, efecto);
    m_pusher->setAnnounce(false);
    crear();
    m_tr->configurar(kCanal, kClave);
    QTRY_COMPARE(m_pusher->openConnections(), 1);
    trama.replace("ID", m_pusher->socketIds().value(0));
    if (binario)
        m_pusher->sendBinary(trama.toUtf8());
    else
        m_pusher->sendText(trama);

    switch (efecto) {
    case Efecto::Ninguno:
        // A ping answered after it proves the frame was handled (in order) and ignored.
        m_pusher->sendPing();
        QTRY_COMPARE(m_pusher->received("pusher:pong").size(), 1);
        QCOMPARE(m_pusher->authRequests(), 0);
        QVERIFY(m_tr->conectado());
        QVERIFY(!m_tr->reintentoPendiente());
        QVERIFY(m_conexion.isEmpty());
        QCOMPARE(m_pusher->openConnections(), 1);
        QCOMPARE(lineas().size(), 1); // "conectando a" only
        break;
    case Efecto::FalloAuth:
        QTRY_VERIFY(m_tr->reintentoPendiente());
        QCOMPARE(m_pusher->authRequests(), 0); // no socket id: no call at all
        QCOMPARE(lineas().value(1), QStringLiteral("reverb: auth falló (falta socket_id)"));
        QCOMPARE(lineas().value(2), QStringLiteral("reverb: caído (), reintento en 2s"));
        QCOMPARE(m_conexion, QList<bool>{false});
        break;
    case Efecto::Suscrito:
        QTRY_COMPARE(m_conexion, QList<bool>{true});
        QCOMPARE(m_pusher->subscriptions(1), QStringList{kCanal});
        break;
    }
}

void TestTiempoReal::mensaje_trasLaSuscripcion_data()
{
    QTest::addColumn<QString>("trama");
    QTest::addColumn<QString>("linea"); // empty: none
    QTest::addColumn<QString>("evento"); // empty: onEvento not called

    QTest::newRow("state.changed, data as text")
        << R"({"event":"state.changed","channel":"private-panel","data":"{\"user_name\":\"Ana\",\"state_name\":\"Pausa\",\"id\":3}"})"
        << "reverb: state.changed Ana -> Pausa"
        << R"({"user_name":"Ana","state_name":"Pausa","id":3})";
    QTest::newRow("state.changed, data as object")
        << R"({"event":"state.changed","data":{"state_name":"Baño","user_name":"Éva"}})"
        << "reverb: state.changed Éva -> Baño"
        << R"({"state_name":"Baño","user_name":"Éva"})";
    QTest::newRow("state.changed without user_name")
        << R"({"event":"state.changed","data":{"state_name":"Pausa"}})"
        << "reverb: state.changed null -> Pausa"
        << R"({"state_name":"Pausa"})";
    QTest::newRow("state.changed without either") << R"({"event":"state.changed"})"
                                                  << "reverb: state.changed null -> null"
                                                  << "{}";
    QTest::newRow("pusher:error, data as object")
        << R"({"event":"pusher:error","data":{"code":4201,"message":"Pong reply not received"}})"
        << R"(reverb: pusher:error {"code":4201,"message":"Pong reply not received"})"
        << "";
    QTest::newRow("pusher:error, data as text")
        << R"({"event":"pusher:error","data":"{\"message\":\"x\",\"code\":null}"})"
        << R"(reverb: pusher:error {"message":"x","code":null})"
        << "";
    QTest::newRow("pusher:error without data") << R"({"event":"pusher:error"})"
                                               << "reverb: pusher:error {}"
                                               << "";
    // Nesting this deep would exhaust the stack when copied or printed.
    const QString hondo = QString(100000, u'[') + QString(100000, u']');
    QTest::newRow("nesting too deep: dropped")
        << R"({"event":"pusher:error","data":{"a":)" + hondo + "}}"
        << ""
        << "";
    QTest::newRow("data text nested too deep: empty object")
        << R"({"event":"state.changed","data":"{\"user_name\":)" + hondo + R"(}"})"
        << "reverb: state.changed null -> null"
        << "{}";
    QTest::newRow("other event ignored") << R"({"event":"pusher_internal:member_added","data":{}})"
                                         << ""
                                         << "";
}

void TestTiempoReal::mensaje_trasLaSuscripcion()
{
    QFETCH(QString, trama);
    QFETCH(QString, linea);
    QFETCH(QString, evento);
    QVERIFY(suscribir());
    const qsizetype antes = lineas().size();
    m_pusher->sendText(trama);
    m_pusher->sendPing();
    QTRY_COMPARE(m_pusher->received("pusher:pong").size(), 1);

    QCOMPARE(lineas().mid(antes), linea.isEmpty() ? QStringList() : QStringList{linea});
    QCOMPARE(m_eventos, evento.isEmpty() ? QStringList() : QStringList{evento});
    // Nothing here ends the connection.
    QVERIFY(m_tr->conectado());
    QCOMPARE(m_pusher->openConnections(), 1);
    QCOMPARE(m_conexion, QList<bool>{true});
}

void TestTiempoReal::ping_duranteUnaAutorizacionLenta_seRespondeEnSeguida()
{
    m_pusher->setAuthDelay(30s);
    crear();
    m_tr->configurar(kCanal, kClave);
    QTRY_COMPARE(m_pusher->authRequests(), 1);
    m_pusher->sendPing();
    QTRY_COMPARE(m_pusher->received("pusher:pong").size(), 1);
    QCOMPARE(QString::fromUtf8(m_pusher->received("pusher:pong")[0].data),
        QStringLiteral(R"({"event":"pusher:pong","data":{}})"));
    QVERIFY(m_conexion.isEmpty());
    QCOMPARE(m_pusher->received("pusher:subscribe").size(), 0);
    // cleanup deletes the client with the authorisation still under way.
}

// ---- Reconnection ------------------------------------------------------------------------

void TestTiempoReal::caido_espera_creceYVuelveTrasSuscribirse()
{
    QCOMPARE(TiempoReal::retrasoSegundos(5), 30);
    // 5 ms stand for a second: the whole sequence takes about half a second.
    crear(5ms);
    m_pusher->setCloseOnConnect(PusherServer::Close{4100, QStringLiteral("Over capacity")});
    m_tr->configurar(kCanal, kClave);
    QTRY_VERIFY_WITH_TIMEOUT(m_tr->intentos() >= 6, 20000);
    // The retry waits on a precise timer: a coarse one may fire 5 % early.
    QTRY_VERIFY(m_tr->reintentoPendiente());
    const QList<QTimer *> pendiente = m_tr->findChildren<QTimer *>(QStringLiteral("reintento"));
    QCOMPARE(pendiente.size(), 1);
    QCOMPARE(pendiente[0]->timerType(), Qt::PreciseTimer);
    QCOMPARE(pendiente[0]->interval(), 30 * 5);
    m_pusher->setCloseOnConnect(std::nullopt);
    m_tr->configurar(kCanal, kClave);
    QTRY_VERIFY(m_conexion.contains(true));
    QCOMPARE(m_tr->intentos(), 0);
    const qsizetype suscrito = lineas().indexOf(QStringLiteral("reverb: suscrito a ") + kCanal);
    QVERIFY(suscrito > 0);

    m_pusher->close({4100, QStringLiteral("Over capacity")});
    QTRY_COMPARE(lineasCon("reverb: suscrito a "), 2);
    m_tr->detener();

    static const QRegularExpression caido(
        QStringLiteral("^reverb: caído \\((.*)\\), reintento en (\\d+)s$"));
    QList<int> antes;
    QList<int> despues;
    QStringList l = lineas();
    for (qsizetype i = 0; i < l.size(); ++i) {
        const auto m = caido.match(l[i]);
        if (m.hasMatch()) {
            QCOMPARE(m.captured(1), QStringLiteral("conexión cerrada por el servidor"));
            (i < suscrito ? antes : despues).append(m.captured(2).toInt());
        }
    }
    QVERIFY(antes.size() >= 6);
    QCOMPARE(antes.mid(0, 6), (QList<int>{2, 4, 8, 16, 30, 30}));
    for (int s : antes.mid(6))
        QCOMPARE(s, 30);
    QCOMPARE(despues, QList<int>{2});
}

void TestTiempoReal::saludo_servidorRoto_reintentaConUnTemporizadorSinFugas_data()
{
    QTest::addColumn<Reply>("respuesta");
    QTest::newRow("404 instead of the upgrade")
        << Reply::json(404, R"({"message":"No encontrado"})");
    QTest::newRow("200 with garbage")
        << Reply{200, {}, QByteArray("\x01\xff") + "basura", {}, false, {}};
    QTest::newRow("closed at once") << Reply{101, {}, {}, {}, false, 0};
    QTest::newRow("cut halfway through the answer")
        << Reply{101, {{"Upgrade", "websocket"}, {"Connection", "Upgrade"}}, {}, {}, false, 20};
}

void TestTiempoReal::saludo_servidorRoto_reintentaConUnTemporizadorSinFugas()
{
    QFETCH(Reply, respuesta);
    m_pusher.reset(); // the plain HTTP server answers the handshake
    m_server->route("GET", QByteArray("/app/") + kClave, respuesta);
    crear(5ms);
    m_tr->configurar(kCanal, kClave);

    QTRY_VERIFY_WITH_TIMEOUT(m_tr->intentos() >= 5, 20000);
    // Whatever moment this is: at most one retry pending, at most one connection.
    QVERIFY(timersActivos() <= 1);
    QVERIFY(m_server->openConnections() <= 1);
    QVERIFY(!m_conexion.contains(true));
    const QStringList l = lineas();
    QCOMPARE(lineasCon("reverb: caído ("),
        lineasCon("reverb: conectando a ") - !m_tr->reintentoPendiente());

    m_tr->detener();
    QCOMPARE(timersActivos(), 0);
    QVERIFY(!m_tr->conectado());
    QTRY_COMPARE(m_server->openConnections(), 0);
    QCOMPARE(lineas().size(), l.size()); // stopping logs nothing
}

void TestTiempoReal::saludo_sinRespuesta_desisteAlPlazo_data()
{
    QTest::addColumn<bool>("detenerAntes");
    QTest::newRow("deadline passes: lost, one retry") << false;
    QTest::newRow("stopped before the deadline: silent") << true;
}

void TestTiempoReal::saludo_sinRespuesta_desisteAlPlazo()
{
    // An upgrade that is never answered holds the channel only until the deadline.
    QFETCH(bool, detenerAntes);
    m_pusher.reset();
    m_server->route("GET", QByteArray("/app/") + kClave, Reply::never());
    m_saludo = detenerAntes ? 1h : 200ms;
    crear();
    m_tr->configurar(kCanal, kClave);
    QTRY_COMPARE(m_server->requests("GET", QByteArray("/app/") + kClave).size(), 1);
    QCOMPARE(m_server->openConnections(), 1);

    if (detenerAntes) {
        QVERIFY(m_tr->conectado());
        m_tr->detener();
        QCOMPARE(m_conexion, QList<bool>{false});
        QCOMPARE(lineas().size(), 1); // "conectando a" only
    } else {
        QTRY_VERIFY(m_tr->reintentoPendiente());
        QCOMPARE(m_conexion, QList<bool>{false});
        QCOMPARE(lineas().value(1),
            QStringLiteral("reverb: caído (sin pusher:connection_established), reintento en 2s"));
        QCOMPARE(timersActivos(), 1);
    }
    QVERIFY(!m_tr->conectado());
    QTRY_COMPARE(m_server->openConnections(), 0);
}

void TestTiempoReal::configurar_igualConectado_sinSegundaConexion()
{
    QVERIFY(suscribir());
    const qsizetype antes = lineas().size();
    m_tr->configurar(kCanal, kClave);
    m_pusher->sendPing();
    QTRY_COMPARE(m_pusher->received("pusher:pong").size(), 1);
    QCOMPARE(m_pusher->connectionsAccepted(), 1);
    QCOMPARE(m_pusher->authRequests(), 1);
    QCOMPARE(lineas().size(), antes);
    QCOMPARE(m_conexion, QList<bool>{true});
}

void TestTiempoReal::configurar_enEspera_conectaEnSeguida()
{
    QVERIFY(suscribir());
    m_pusher->dropAll(PusherServer::Drop::Abort);
    QTRY_VERIFY(m_tr->reintentoPendiente());
    QCOMPARE(m_conexion, (QList<bool>{true, false}));
    QVERIFY(lineas().last().startsWith("reverb: caído (error: "));
    QVERIFY(lineas().last().endsWith("), reintento en 2s"));

    m_tr->configurar(kCanal, kClave); // the retry is a minute away
    QVERIFY(!m_tr->reintentoPendiente());
    QTRY_COMPARE(m_conexion, (QList<bool>{true, false, true}));
    QCOMPARE(m_pusher->connectionsAccepted(), 2);
    QCOMPARE(m_pusher->openConnections(), 1);
}

void TestTiempoReal::detener_enEspera_cancelaEnSilencio()
{
    QVERIFY(suscribir());
    m_pusher->close({4100, QStringLiteral("Over capacity")});
    QTRY_VERIFY(m_tr->reintentoPendiente());
    const QStringList antes = lineas();
    m_conexion.clear();

    m_tr->detener();
    QVERIFY(!m_tr->reintentoPendiente());
    QVERIFY(!m_tr->activo());
    QCOMPARE(m_conexion, QList<bool>{false});
    QCOMPARE(lineas(), antes);
}

void TestTiempoReal::detener_conectado_elServidorVeElCierre()
{
    QVERIFY(suscribir());
    const QStringList antes = lineas();
    m_tr->detener();
    QVERIFY(!m_tr->conectado());
    QCOMPARE(m_conexion, (QList<bool>{true, false}));
    QTRY_COMPARE(m_pusher->openConnections(), 0);
    QTRY_COMPARE(m_server->openConnections(), 0);
    QCOMPARE(lineas(), antes);
    QVERIFY(!m_tr->reintentoPendiente());
}

void TestTiempoReal::autorizacion_tardiaDeConexionReemplazada_seDescarta_data()
{
    QTest::addColumn<bool>("falla");
    QTest::newRow("late signature") << false;
    QTest::newRow("late refusal") << true;
}

void TestTiempoReal::autorizacion_tardiaDeConexionReemplazada_seDescarta()
{
    QFETCH(bool, falla);
    PASO(autorizacionEnVuelo(QStringLiteral("private-viejo"), falla));

    // Another channel replaces the connection while its authorisation is under way.
    m_pusher->setAuthReply(std::nullopt);
    m_pusher->setAuthDelay(0ms);
    m_tr->configurar(kCanal, kClave);
    QTRY_COMPARE(m_conexion, QList<bool>{true});

    // Both answers handled.
    QCOMPARE(m_pusher->authRequests(), 2);
    QTRY_COMPARE(autorizacionesEnCurso(), 0);
    // Anything the late answer had sent would arrive before this pong.
    m_pusher->sendPing();
    QTRY_COMPARE(m_pusher->received("pusher:pong").size(), 1);

    const auto suscripciones = m_pusher->received("pusher:subscribe");
    QCOMPARE(suscripciones.size(), 1);
    QCOMPARE(suscripciones[0].connection, 2);
    QCOMPARE(m_pusher->subscriptions(2), QStringList{kCanal});
    QCOMPARE(m_pusher->openConnections(), 1);
    QVERIFY(m_tr->conectado());
    QVERIFY(!m_tr->reintentoPendiente());
    QCOMPARE(m_tr->intentos(), 0);
    QCOMPARE(m_conexion, QList<bool>{true});
    QCOMPARE(lineasCon("reverb: auth falló"), 0);
    QCOMPARE(lineasCon("reverb: caído"), 0);
}

void TestTiempoReal::autorizacion_tardiaTrasCaidaDelServidor_seDescarta_data()
{
    autorizacion_tardiaDeConexionReemplazada_seDescarta_data();
}

void TestTiempoReal::autorizacion_tardiaTrasCaidaDelServidor_seDescarta()
{
    // The loss was counted when the connection ended; the late answer adds no
    // failure, no log line and no second retry.
    QFETCH(bool, falla);
    PASO(autorizacionEnVuelo(kCanal, falla));
    m_pusher->dropAll(PusherServer::Drop::Abort);
    QTRY_VERIFY(m_tr->reintentoPendiente());

    QTRY_COMPARE(autorizacionesEnCurso(), 0); // the late answer handled
    QCOMPARE(m_tr->intentos(), 1);
    QVERIFY(m_tr->reintentoPendiente());
    QCOMPARE(timersActivos(), 1);
    QCOMPARE(m_conexion, QList<bool>{false});
    QCOMPARE(lineasCon("reverb: auth falló"), 0);
    QCOMPARE(lineasCon("reverb: caído"), 1);
    QCOMPARE(m_pusher->received("pusher:subscribe").size(), 0);
}

void TestTiempoReal::autorizacion_duenoBorradoEntretanto_sinFallo()
{
    PASO(autorizacionEnVuelo(kCanal, false));
    m_tr.reset();
    QTRY_COMPARE(autorizacionesEnCurso(), 0); // the late answer handled
    QTRY_COMPARE(m_pusher->openConnections(), 0);
    QVERIFY(m_conexion.isEmpty()); // going away is not reported as a loss
}

// ---- Liveness and refusals ------------------------------------------------------------

void TestTiempoReal::actividad_delAnuncio_data()
{
    QTest::addColumn<QString>("datos"); // the announcement's data, besides socket_id
    QTest::addColumn<double>("segundos");
    QTest::newRow("as announced") << R"("activity_timeout":30)" << 30.0;
    QTest::newRow("absent: 120") << "" << 120.0;
    QTest::newRow("null: 120") << R"("activity_timeout":null)" << 120.0;
    QTest::newRow("text: 120") << R"("activity_timeout":"30")" << 120.0;
    QTest::newRow("below 10: 10") << R"("activity_timeout":3)" << 10.0;
    QTest::newRow("zero: 10") << R"("activity_timeout":0)" << 10.0;
    QTest::newRow("negative: 10") << R"("activity_timeout":-5)" << 10.0;
    QTest::newRow("above 120: 120") << R"("activity_timeout":86400)" << 120.0;
    QTest::newRow("fraction kept") << R"("activity_timeout":12.5)" << 12.5;
}

void TestTiempoReal::actividad_delAnuncio()
{
    QFETCH(QString, datos);
    QFETCH(double, segundos);
    m_pusher->setAnnounce(false);
    crear();
    m_tr->configurar(kCanal, kClave);
    QTRY_COMPARE(m_pusher->openConnections(), 1);
    // "data" as a JSON text, as the service sends it.
    const QString objeto = QStringLiteral(R"({"socket_id":"%1"%2%3})")
                               .arg(m_pusher->socketIds().value(0),
                                   datos.isEmpty() ? QString() : QStringLiteral(","), datos);
    m_pusher->sendText(QString::fromStdString(
        Json{{"event", "pusher:connection_established"}, {"data", objeto.toStdString()}}.dump()));
    QTRY_COMPARE(m_conexion, QList<bool>{true});
    // One second of activity is a real second here.
    QCOMPARE(m_tr->actividad(), std::chrono::milliseconds(qint64(segundos * 1000)));
}

void TestTiempoReal::actividad_silencio_pingYLuegoPerdida()
{
    // The server announces 10 s (10 ms here) and then neither answers nor closes.
    m_pusher->setActivityTimeout(10);
    TiempoReal::Plazos plazos;
    plazos.reintento = 1min;
    plazos.actividad = 1ms;
    plazos.esperaPong = 200ms;
    m_tr = std::make_unique<TiempoReal>(
        ApiClient(m_server->url(), QString::fromLatin1(kToken)), nullptr,
        [this](bool suscrito) { m_conexion.append(suscrito); }, plazos);
    QVERIFY(suscribir());
    QCOMPARE(m_tr->actividad(), 10ms);
    m_pusher->setSilent(true);
    m_pusher->clearReceived(); // pings before the silence were answered

    QTRY_VERIFY(m_tr->reintentoPendiente());
    const auto pings = m_pusher->received("pusher:ping");
    QVERIFY(!pings.isEmpty());
    for (const PusherServer::Frame &ping : pings)
        QCOMPARE(ping.data, QByteArray(R"({"event":"pusher:ping","data":{}})"));
    QCOMPARE(m_conexion, (QList<bool>{true, false}));
    QCOMPARE(
        lineas().last(), QStringLiteral("reverb: caído (sin respuesta al ping), reintento en 2s"));
    QTRY_COMPARE(m_pusher->openConnections(), 0);
}

void TestTiempoReal::suscripcion_rechazadaUnaVez_autorizaYSuscribeDeNuevo()
{
    m_pusher->refuseSubscriptions(PusherServer::Refusal::PusherError, 1);
    crear(5ms);
    m_tr->configurar(kCanal, kClave);
    QTRY_COMPARE(m_conexion, (QList<bool>{false, true}));
    QCOMPARE(m_pusher->authRequests(), 2);
    QCOMPARE(m_pusher->received("pusher:subscribe").size(), 2);
    QCOMPARE(m_pusher->openConnections(), 1);
    QCOMPARE(m_pusher->subscriptions(2), QStringList{kCanal});
    QCOMPARE(m_tr->intentos(), 0);
    QCOMPARE(lineasCon("reverb: caído (suscripción rechazada), reintento en 2s"), 1);
}

void TestTiempoReal::rechazo_configurarDeNuevo_conecta()
{
    // A refusal waits for new settings; being given them (a new sign-in, other
    // credentials) starts again at once.
    QVERIFY(suscribir());
    m_pusher->close({4001, QStringLiteral("Application does not exist")});
    QTRY_VERIFY(!m_tr->activo());
    QVERIFY(!m_tr->reintentoPendiente());
    QCOMPARE(lineasCon("reverb: rechazado por el servidor ("), 1);

    m_tr->configurar(kCanal, kClave);
    QVERIFY(m_tr->activo());
    QTRY_COMPARE(m_conexion, (QList<bool>{true, false, true}));
    QCOMPARE(m_pusher->connectionsAccepted(), 2);
}

QTEST_GUILESS_MAIN(TestTiempoReal)
#include "tst_tiempo_real.moc"
