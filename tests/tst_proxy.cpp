// The system's proxy settings ("http_proxy", "https_proxy", "no_proxy", which Qt reads
// through libproxy once prepararRed has turned them on) for the calls and the real-time
// channel, against a real tinyproxy started here and a "proxy" of the test's own that
// answers garbage.
//
// Qt never asks the settings about "localhost" or a loopback address: it goes direct.
// The local server is therefore addressed as 0.0.0.0, which Qt takes for another host
// (so the settings decide), while a connection to it, the proxy's or ours when it goes
// direct, reaches the server listening on 127.0.0.1.
#include "api_client.h"
#include "app_state_prueba.h"
#include "canal_prueba.h"
#include "certificado_local.h"
#include "cliente_http.h"
#include "log.h"
#include "plataforma.h"
#include "pusher_server.h"
#include "red_espera.h"
#include "registro_prueba.h"
#include "tiempo_real.h"

#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

using namespace corvana;
using namespace corvana::test;
using namespace std::chrono_literals;

Q_DECLARE_METATYPE(corvana::test::LocalServer::Mode)
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

const QString sinConexion = QStringLiteral("No se pudo conectar con el servidor.");
const QString tiempoAgotado = QStringLiteral("El servidor tardó demasiado en responder.");
// The host the server is addressed by: see the top of this file.
const QString hostRemoto = QStringLiteral("0.0.0.0");
// The account tinyproxy's BasicAuth asks for.
const QByteArray usuarioProxy = "agente";
const QByteArray claveProxy = "clave-proxy";

// A port of 127.0.0.1 where nobody listens right now.
quint16 puertoLibre()
{
    QTcpServer servidor;
    return servidor.listen(QHostAddress::LocalHost, 0) ? servidor.serverPort() : 0;
}

// The system's proxy settings as the environment gives them; empty unsets.
void ajustesDelSistema(
    const QByteArray &http, const QByteArray &https, const QByteArray &sinProxy = {})
{
    const std::pair<const char *, QByteArray> variables[]
        = {{"http_proxy", http}, {"https_proxy", https}, {"no_proxy", sinProxy}};
    for (const auto &[nombre, valor] : variables) {
        if (valor.isEmpty())
            qunsetenv(nombre);
        else
            qputenv(nombre, valor);
    }
}

// tinyproxy on 127.0.0.1, in the foreground, with its configuration and log in a folder
// of its own. Its log names every request it takes: "GET http://host:port/path" for a
// plain HTTP request, "CONNECT host:port" for a tunnel.
class Tinyproxy
{
public:
    struct Opciones
    {
        bool credenciales = false; // BasicAuth usuarioProxy claveProxy
        bool soloPuerto443 = false; // tunnels to port 443 only
    };

    Tinyproxy() = default;
    explicit Tinyproxy(Opciones opciones)
        : m_opciones(opciones)
    { }
    ~Tinyproxy() { matar(); }

    // Starts it on the port it had before (a restart), or on a free one.
    bool arrancar()
    {
        const bool reinicio = m_puerto != 0;
        for (int intento = 0; intento < 20; ++intento) {
            if (!reinicio)
                m_puerto = puertoLibre();
            if (iniciarProceso())
                return true;
            // Taken meanwhile by someone else, or (a restart) not yet released.
            QTest::qWait(reinicio ? 250 : 0);
        }
        return false;
    }

    // Dies as a crashed proxy does: at once, and every tunnel with it.
    void matar()
    {
        if (m_proceso.state() != QProcess::NotRunning) {
            m_proceso.kill();
            m_proceso.waitForFinished(10000);
        }
    }

    quint16 puerto() const { return m_puerto; }
    // The proxy's address as the settings give it, with an account when asked.
    QByteArray url(const QByteArray &cuenta = {}) const
    {
        return "http://" + (cuenta.isEmpty() ? QByteArray() : cuenta + "@")
            + "127.0.0.1:" + QByteArray::number(m_puerto);
    }

    QStringList peticiones() const
    {
        QFile log(m_dir.filePath(QStringLiteral("tinyproxy.log")));
        if (!log.open(QIODevice::ReadOnly))
            return {};
        static const QByteArray marca = "]: Request (file descriptor ";
        QStringList vistas;
        for (const QByteArray &linea : log.readAll().split('\n')) {
            const qsizetype i = linea.indexOf(marca);
            const qsizetype inicio = i < 0 ? -1 : linea.indexOf("): ", i);
            if (inicio < 0)
                continue;
            QByteArray peticion = linea.mid(inicio + 3);
            peticion.truncate(peticion.lastIndexOf(" HTTP/"));
            vistas.append(QString::fromUtf8(peticion));
        }
        return vistas;
    }

private:
    bool iniciarProceso()
    {
        QFile conf(m_dir.filePath(QStringLiteral("tinyproxy.conf")));
        if (!conf.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        QByteArray texto = "Port " + QByteArray::number(m_puerto)
            + "\nListen 127.0.0.1\nTimeout 60\nMaxClients 50\nLogLevel Connect\nLogFile \""
            + m_dir.filePath(QStringLiteral("tinyproxy.log")).toUtf8() + "\"\n";
        if (m_opciones.credenciales)
            texto += "BasicAuth " + usuarioProxy + " " + claveProxy + "\n";
        if (m_opciones.soloPuerto443)
            texto += "ConnectPort 443\n";
        conf.write(texto);
        conf.close();

        m_proceso.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_proceso.start(QStringLiteral(CORVANA_TINYPROXY),
            {QStringLiteral("-d"), QStringLiteral("-c"), conf.fileName()});
        if (!m_proceso.waitForStarted(10000))
            return false;
        // Up once it takes connections; gone at once when the port was taken.
        const bool arriba = QTest::qWaitFor(
            [this] {
                if (m_proceso.state() != QProcess::Running)
                    return true;
                QTcpSocket prueba;
                prueba.connectToHost(QHostAddress::LocalHost, m_puerto);
                return prueba.waitForConnected(200);
            },
            10000);
        if (arriba && m_proceso.state() == QProcess::Running)
            return true;
        matar();
        return false;
    }

    Opciones m_opciones{};
    QTemporaryDir m_dir;
    QProcess m_proceso;
    quint16 m_puerto = 0;
};

// A "proxy" that is none: it answers whatever comes with bytes that are not HTTP, or
// with nothing.
class ProxyBasura : public QObject
{
public:
    enum class Modo {
        BasuraYCierra, // garbage, then the connection closed
        BasuraYSigue, // garbage, and the connection left open
        Callado, // the connection taken, and nothing said
    };

    explicit ProxyBasura(Modo modo)
        : m_modo(modo)
    {
        m_servidor.listen(QHostAddress::LocalHost, 0);
        connect(&m_servidor, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = m_servidor.nextPendingConnection()) {
                s->setParent(this);
                connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    s->readAll();
                    if (m_modo == Modo::Callado || s->property("respondido").toBool())
                        return;
                    s->setProperty("respondido", true);
                    static const char basura[] = "\x01\xff\x00 basura \x7f\r\n\r\n\x16\x03\x01";
                    s->write(basura, sizeof basura - 1);
                    if (m_modo == Modo::BasuraYCierra)
                        s->disconnectFromHost();
                });
            }
        });
    }

    QByteArray url() const
    {
        return "http://127.0.0.1:" + QByteArray::number(m_servidor.serverPort());
    }

private:
    Modo m_modo;
    QTcpServer m_servidor;
};

// How a proxy fails a case of the fault tables.
enum class Fallo {
    PideCredenciales, // BasicAuth, and the settings give no account
    CredencialesErradas, // BasicAuth, and the settings give a wrong one
    CredencialesBuenas, // BasicAuth, and the settings give the right one: no fault
    NoEscucha, // nothing listens where the settings point
    RechazaTunel, // tunnels only to port 443
    BasuraYCierra,
    BasuraYSigue,
    Callado,
};

} // namespace

Q_DECLARE_METATYPE(Fallo)

class TestProxy : public PruebaEstado
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void llamadasYCanal_siguenLosAjustes_data();
    void llamadasYCanal_siguenLosAjustes();
    void llamada_proxyQueFalla_mensajeDentroDelPlazo_data();
    void llamada_proxyQueFalla_mensajeDentroDelPlazo();
    void canal_proxyQueFalla_caeYEsperaSuTurno_data();
    void canal_proxyQueFalla_caeYEsperaSuTurno();
    void proxyCaido_sesionSinConexionYVuelve_data();
    void proxyCaido_sesionSinConexionYVuelve();

private:
    static void filasFallos(bool canal);
    void servidor(LocalServer::Mode modo);
    QString base() const;
    QString destino() const { return hostRemoto + u':' + QString::number(m_server->port()); }
    // The proxy of a fault table's row, started; its address as the settings give it.
    QByteArray proxyQueFalla(Fallo fallo);
    // The settings for a server of `modo` whose scheme's proxy is `proxy`; the other
    // scheme's points where nobody listens, so a call or a channel that takes the wrong
    // one fails.
    void ajustes(LocalServer::Mode modo, const QByteArray &proxy, const QByteArray &sinProxy = {});
    static QStringList lineas()
    {
        return lineasLog(carpetaDatos() + QStringLiteral("/log.txt"), QStringLiteral("reverb: "));
    }
    static qsizetype lineasCon(const QString &prefijo)
    {
        qsizetype n = 0;
        for (const QString &l : lineas())
            n += l.startsWith(prefijo);
        return n;
    }

    QTemporaryDir m_home;
    std::unique_ptr<PusherServer> m_pusher;
    std::optional<Tinyproxy> m_proxy;
    std::unique_ptr<ProxyBasura> m_basura;
};

void TestProxy::initTestCase()
{
    prepararPrograma();
    QVERIFY(m_home.isValid());
    hogarPrivado(m_home.path());
    // Only the settings each case gives: none of the machine's own.
    for (const char *nombre : {"HTTP_PROXY", "HTTPS_PROXY", "NO_PROXY", "ALL_PROXY", "all_proxy"})
        qunsetenv(nombre);
    ajustesDelSistema({}, {});
    prepararRed();
    // The local server's certificate names "localhost" and 127.0.0.1, not the host it
    // is reached by here.
    CertificadoLocal::instalar(std::make_unique<CertificadoLocal>(QStringList{hostRemoto}));
}

void TestProxy::init()
{
    QFile::remove(carpetaDatos() + QStringLiteral("/log.txt"));
    prepararPrueba();
}

void TestProxy::cleanup()
{
    ApiClient::setLimiteRespuesta(20s);
    m_estado.reset();
    m_pusher.reset();
    terminarPrueba();
    m_proxy.reset();
    m_basura.reset();
    ajustesDelSistema({}, {});
}

// A fresh local server of that mode with the Pusher endpoint and the session's routes.
void TestProxy::servidor(LocalServer::Mode modo)
{
    m_pusher.reset();
    m_server = std::make_unique<LocalServer>(modo);
    QVERIFY(m_server->listen());
    m_pusher = std::make_unique<PusherServer>(*m_server, kClave, kSecreto);
    rutasSesion(*m_server,
        usuarioJson(true, true,
            QByteArray(R"({"key":")") + kClave + R"(","channel":")" + kCanal + R"("})"));
}

QString TestProxy::base() const
{
    return (m_server->mode() == LocalServer::Mode::Tls ? QStringLiteral("https://")
                                                       : QStringLiteral("http://"))
        + destino();
}

void TestProxy::ajustes(LocalServer::Mode modo, const QByteArray &proxy, const QByteArray &sinProxy)
{
    const QByteArray nadie = "http://127.0.0.1:" + QByteArray::number(puertoLibre());
    if (modo == LocalServer::Mode::Tls)
        ajustesDelSistema(nadie, proxy, sinProxy);
    else
        ajustesDelSistema(proxy, nadie, sinProxy);
}

// ---- Where the traffic goes ----------------------------------------------------------------

void TestProxy::llamadasYCanal_siguenLosAjustes_data()
{
    QTest::addColumn<LocalServer::Mode>("modo");
    QTest::addColumn<bool>("porElProxy");
    QTest::newRow("http through http_proxy") << LocalServer::Mode::Http << true;
    QTest::newRow("https through https_proxy, tunnelled") << LocalServer::Mode::Tls << true;
    QTest::newRow("http host in no_proxy goes direct") << LocalServer::Mode::Http << false;
    QTest::newRow("https host in no_proxy goes direct") << LocalServer::Mode::Tls << false;
}

// Sign-in, calls of one session, the channel's authorisation, connection and a pushed
// event: all through the proxy of the address's scheme, or all direct for a host the
// settings exempt.
void TestProxy::llamadasYCanal_siguenLosAjustes()
{
    QFETCH(LocalServer::Mode, modo);
    QFETCH(bool, porElProxy);
    servidor(modo);
    m_proxy.emplace();
    QVERIFY(m_proxy->arrancar());
    ajustes(modo, m_proxy->url(),
        porElProxy ? QByteArray() : "intranet.example," + hostRemoto.toUtf8());

    const auto cliente = std::make_shared<ClienteHttp>();
    const auto entrada = esperar(ApiClient(base(), std::nullopt, cliente)
                                     .login(QStringLiteral("ana"), QStringLiteral("secreta")));
    QVERIFY2(entrada.ok(), qPrintable(entrada.desenlace.mensaje));
    const ApiClient api(base(), QString::fromLatin1(kToken), cliente);
    QVERIFY(esperar(api.me()).ok());
    QVERIFY(esperar(api.heartbeat()).ok());
    QVERIFY(esperar(api.panel()).ok());

    QList<bool> suscrito;
    QStringList eventos;
    TiempoReal canal(
        ApiClient(base(), QString::fromLatin1(kToken)),
        [&eventos](const Json &datos) { eventos.append(QString::fromStdString(datos.dump())); },
        [&suscrito](bool s) { suscrito.append(s); });
    canal.configurar(kCanal, kClave);
    QTRY_COMPARE(suscrito, QList<bool>{true});
    m_pusher->trigger(kCanal, "state.changed", {{"user_name", "Ana"}, {"state_name", "Pausa"}});
    QTRY_COMPARE(eventos.size(), 1);

    const QStringList vistas = m_proxy->peticiones();
    if (!porElProxy) {
        QCOMPARE(vistas, QStringList());
        return;
    }
    const QString tunel = QStringLiteral("CONNECT ") + destino();
    QStringList esperadas;
    if (modo == LocalServer::Mode::Tls) {
        // Every connection the server took came through a tunnel of the proxy's.
        QVERIFY(m_server->connectionsAccepted() >= 6);
        for (int i = 0; i < m_server->connectionsAccepted(); ++i)
            esperadas.append(tunel);
    } else {
        // Every call was handed to the proxy whole; the channel went through a tunnel.
        for (const Request &r : m_server->requests())
            esperadas.append(r.hasHeader("Upgrade") ? tunel
                                                    : QString::fromUtf8(r.method)
                        + QStringLiteral(" http://") + destino() + QString::fromUtf8(r.target));
        QCOMPARE(m_server->requests().size(), 6);
    }
    QCOMPARE(vistas, esperadas);
}

// ---- A proxy that fails ----------------------------------------------------------------------

void TestProxy::filasFallos(bool canal)
{
    QTest::addColumn<LocalServer::Mode>("modo");
    QTest::addColumn<Fallo>("fallo");
    // The call's message; none: it succeeds (the channel subscribes).
    QTest::addColumn<std::optional<QString>>("mensaje");
    const std::pair<LocalServer::Mode, const char *> modos[]
        = {{LocalServer::Mode::Http, "http"}, {LocalServer::Mode::Tls, "https"}};
    for (const auto &[modo, esquema] : modos) {
        const auto fila = [esquema](const char *caso) -> QTestData & {
            return QTest::newRow(qPrintable(QStringLiteral("%1: %2").arg(esquema, caso)));
        };
        fila("asks for credentials the settings do not give")
            << modo << Fallo::PideCredenciales << std::optional(sinConexion);
        // tinyproxy answers a wrong account 401 rather than 407: to a plain-HTTP call
        // that is the server's own answer, as far as any client can tell.
        fila("refuses the credentials the settings give")
            << modo << Fallo::CredencialesErradas
            << std::optional(
                   modo == LocalServer::Mode::Http ? QStringLiteral("Error 401") : sinConexion);
        fila("takes the credentials the settings give")
            << modo << Fallo::CredencialesBuenas << std::optional<QString>();
        fila("not listening") << modo << Fallo::NoEscucha << std::optional(sinConexion);
        // A plain HTTP call is handed to the proxy whole, with no tunnel to refuse; the
        // channel always asks for one.
        if (canal || modo == LocalServer::Mode::Tls)
            fila("refuses the tunnel") << modo << Fallo::RechazaTunel << std::optional(sinConexion);
        fila("answers garbage and closes")
            << modo << Fallo::BasuraYCierra << std::optional(sinConexion);
        fila("answers garbage and stays open")
            << modo << Fallo::BasuraYSigue << std::optional(sinConexion);
        fila("takes the connection and says nothing")
            << modo << Fallo::Callado << std::optional(tiempoAgotado);
    }
}

QByteArray TestProxy::proxyQueFalla(Fallo fallo)
{
    switch (fallo) {
    case Fallo::PideCredenciales:
    case Fallo::CredencialesErradas:
    case Fallo::CredencialesBuenas:
        m_proxy.emplace(Tinyproxy::Opciones{.credenciales = true});
        break;
    case Fallo::RechazaTunel:
        m_proxy.emplace(Tinyproxy::Opciones{.soloPuerto443 = true});
        break;
    case Fallo::NoEscucha:
        return "http://127.0.0.1:" + QByteArray::number(puertoLibre());
    case Fallo::BasuraYCierra:
        m_basura = std::make_unique<ProxyBasura>(ProxyBasura::Modo::BasuraYCierra);
        return m_basura->url();
    case Fallo::BasuraYSigue:
        m_basura = std::make_unique<ProxyBasura>(ProxyBasura::Modo::BasuraYSigue);
        return m_basura->url();
    case Fallo::Callado:
        m_basura = std::make_unique<ProxyBasura>(ProxyBasura::Modo::Callado);
        return m_basura->url();
    }
    if (!m_proxy->arrancar())
        qFatal("tinyproxy did not start");
    if (fallo == Fallo::CredencialesErradas)
        return m_proxy->url(usuarioProxy + ":otra");
    if (fallo == Fallo::CredencialesBuenas)
        return m_proxy->url(usuarioProxy + ":" + claveProxy);
    return m_proxy->url();
}

void TestProxy::llamada_proxyQueFalla_mensajeDentroDelPlazo_data()
{
    filasFallos(false);
}

// The connection's message, or the time-out's at the bound for a proxy that says
// nothing: no prompt, no hang, nothing reaches the server. The POST and the GET of one
// session both; with the account the settings give, both go through.
void TestProxy::llamada_proxyQueFalla_mensajeDentroDelPlazo()
{
    QFETCH(LocalServer::Mode, modo);
    QFETCH(Fallo, fallo);
    QFETCH(std::optional<QString>, mensaje);
    servidor(modo);
    ajustes(modo, proxyQueFalla(fallo));
    if (fallo == Fallo::Callado)
        ApiClient::setLimiteRespuesta(1s);

    // The POST first: a new session's first request, as a sign-in is.
    const auto cliente = std::make_shared<ClienteHttp>();
    QSignalSpy credenciales(&cliente->red(), &QNetworkAccessManager::proxyAuthenticationRequired);
    const ApiClient api(base(), QString::fromLatin1(kToken), cliente);
    const auto salida = esperar(api.leave());
    const auto latido = esperar(api.heartbeat());
    // Nobody is ever asked when the settings give an account; without one, the
    // question is answered with nothing, once per call.
    QCOMPARE(credenciales.size(), fallo == Fallo::PideCredenciales ? 2 : 0);
    if (!mensaje) {
        QVERIFY2(salida.ok(), qPrintable(salida.desenlace.mensaje));
        QVERIFY2(latido.ok(), qPrintable(latido.desenlace.mensaje));
        QCOMPARE(m_server->requests("POST", "/api/v1/empleado/leave").size(), 1);
        QCOMPARE(m_server->requests().size(), 2);
        return;
    }
    QCOMPARE(nombre(salida.desenlace.tipo), nombre(Desenlace::Tipo::Api));
    QCOMPARE(salida.desenlace.mensaje, *mensaje);
    QCOMPARE(nombre(latido.desenlace.tipo), nombre(Desenlace::Tipo::Api));
    QCOMPARE(latido.desenlace.mensaje, *mensaje);
    QCOMPARE(m_server->requests().size(), 0);
}

void TestProxy::canal_proxyQueFalla_caeYEsperaSuTurno_data()
{
    filasFallos(true);
}

// The channel counts a proxy that fails as a lost connection: one line, the back-off.
void TestProxy::canal_proxyQueFalla_caeYEsperaSuTurno()
{
    QFETCH(LocalServer::Mode, modo);
    QFETCH(Fallo, fallo);
    QFETCH(std::optional<QString>, mensaje);
    servidor(modo);
    m_pusher->setAuthToken(QString::fromLatin1(kToken));
    ajustes(modo, proxyQueFalla(fallo));

    TiempoReal::Plazos plazos;
    plazos.reintento = 1min;
    if (fallo == Fallo::Callado)
        plazos.saludo = 1s;
    QList<bool> suscrito;
    TiempoReal canal(
        ApiClient(base(), QString::fromLatin1(kToken)), {},
        [&suscrito](bool s) { suscrito.append(s); }, plazos);
    canal.configurar(kCanal, kClave);
    if (!mensaje) {
        QTRY_COMPARE(suscrito, QList<bool>{true});
        return;
    }
    QTRY_VERIFY(canal.reintentoPendiente());
    QCOMPARE(suscrito, QList<bool>{false});
    QCOMPARE(canal.intentos(), 1);
    const QStringList l = lineas();
    QCOMPARE(l.size(), 2);
    QVERIFY2(l[1].startsWith(QStringLiteral("reverb: caído (")), qPrintable(l[1]));
    QVERIFY2(l[1].endsWith(QStringLiteral("), reintento en 2s")), qPrintable(l[1]));
    QCOMPARE(l[1].contains(QStringLiteral("sin pusher:connection_established")),
        fallo == Fallo::Callado);
    QCOMPARE(m_pusher->connectionsAccepted(), 0);
    QCOMPARE(m_server->connectionsAccepted(), 0);
}

// ---- A proxy that dies mid-session -----------------------------------------------------------

void TestProxy::proxyCaido_sesionSinConexionYVuelve_data()
{
    QTest::addColumn<LocalServer::Mode>("modo");
    QTest::newRow("http") << LocalServer::Mode::Http;
    QTest::newRow("https") << LocalServer::Mode::Tls;
}

// As when the server dies: the heartbeat and the panel reload fail into "sin conexión"
// and the channel takes its back-off; all of it comes back once the proxy does.
void TestProxy::proxyCaido_sesionSinConexionYVuelve()
{
    QFETCH(LocalServer::Mode, modo);
    servidor(modo);
    m_pusher->setAuthToken(QString::fromLatin1(tokenServidor));
    m_proxy.emplace();
    QVERIFY(m_proxy->arrancar());
    ajustes(modo, m_proxy->url());

    AppState &e = nuevo(std::nullopt, periodosCortos());
    e.cambiarServidor(base());
    QVERIFY(!lanza(e.login(QStringLiteral("ana"), QStringLiteral("secreta"))));
    QVERIFY(e.usuario());
    QTRY_COMPARE(lineasCon(QStringLiteral("reverb: suscrito a ")), 1);
    QTRY_VERIFY(m_server->requests("GET", "/api/v1/empleado/heartbeat").size() >= 2);
    QVERIFY(!e.sinConexion());
    const qsizetype antes = m_proxy->peticiones().size();
    QVERIFY(antes >= 5);

    m_proxy->matar();
    QTRY_VERIFY(e.sinConexion());
    QTRY_VERIFY(lineasCon(QStringLiteral("reverb: caído (")) >= 1);
    QTRY_COMPARE(m_pusher->openConnections(), 0);
    // The server is reached only through the proxy: nothing arrives meanwhile.
    const qsizetype latidos = m_server->requests("GET", "/api/v1/empleado/heartbeat").size();
    QTest::qWait(200);
    QCOMPARE(m_server->requests("GET", "/api/v1/empleado/heartbeat").size(), latidos);

    QVERIFY(m_proxy->arrancar());
    QTRY_VERIFY_WITH_TIMEOUT(!e.sinConexion(), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(lineasCon(QStringLiteral("reverb: suscrito a ")), 2, 10000);
    QVERIFY(m_server->requests("GET", "/api/v1/empleado/heartbeat").size() > latidos);
    QVERIFY(m_proxy->peticiones().size() > antes);
}

QTEST_GUILESS_MAIN(TestProxy)
#include "tst_proxy.moc"
