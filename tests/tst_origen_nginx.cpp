// End to end behind a production-like origin: the real program Corvana_Ruviroda signs
// in through nginx (Debian's package), which sends "/api" to the application server
// (a LocalServer) and "/app" to the Pusher endpoint with the WebSocket upgrade headers.
// Over TLS (HTTP/2, a certificate made here, for the development host "localhost") and
// over plain HTTP: sign-in typed on the login screen, the panel, the channel's
// subscription, a pushed event that reloads the panel (whose cards are read over
// AT-SPI, as a screen reader reads them), and the Pusher endpoint restarted behind
// nginx; also with nginx closing the idle REST connection between steps. nginx's
// access log tells which protocol each request came in and on which connection.
#include "app_state_prueba.h"
#include "canal_prueba.h"
#include "e2e/arbol_atspi.h"
#include "e2e/pantalla_x.h"
#include "e2e/programa.h"
#include "llavero.h"
#include "local_server.h"
#include "pusher_server.h"
#include "red_espera.h"
#include "registro_prueba.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <unistd.h>

using namespace corvana;
using namespace corvana::test;

namespace {

const QString programaCompilado = QStringLiteral(CORVANA_PROGRAMA);

// A port of 127.0.0.1 free right now, for nginx to listen on. Another test would have
// to take it in the moment before nginx does; nginx would then not start, and the
// test says so with nginx's error log.
quint16 puertoLibre()
{
    QTcpServer servidor;
    return servidor.listen(QHostAddress::LocalHost, 0) ? servidor.serverPort() : 0;
}

// TCP connections of 127.0.0.1 established on this local port, as the kernel lists
// them: with nginx's port, the clients' connections as nginx holds them.
int conexionesEstablecidas(quint16 puerto)
{
    QFile tabla(QStringLiteral("/proc/net/tcp"));
    if (!tabla.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray local
        = "0100007F:" + QByteArray::number(puerto, 16).toUpper().rightJustified(4, '0');
    int cuantas = 0;
    tabla.readLine(); // the column names
    while (!tabla.atEnd()) {
        const QList<QByteArray> campos = tabla.readLine().simplified().split(' ');
        // "sl local_address rem_address st ...": state 01 is ESTABLISHED.
        if (campos.size() > 3 && campos[1] == local && campos[3] == "01")
            ++cuantas;
    }
    return cuantas;
}

bool aceptaConexiones(quint16 puerto)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, puerto);
    return socket.waitForConnected(1000);
}

// One line of the access log, in the format the configuration below gives it.
struct Acceso
{
    QString protocolo; // $server_protocol: "HTTP/2.0", "HTTP/1.1"
    QString conexion; // $connection
    int peticionesConexion = 0; // $connection_requests
    QString metodo;
    QString ruta;
    int estado = 0;
};

// nginx as the organisation's single origin: one process of the test's own, with its
// prefix, configuration, pid and logs in a temporary folder.
class Nginx
{
public:
    // reposo: nginx's keep-alive timeout in seconds (0: nginx's own, 75 s).
    Nginx(quint16 api, quint16 pusher, bool tls, int reposo)
        : m_tls(tls)
        , m_reposo(reposo)
    {
        m_puerto = puertoLibre();
        const QString base = m_dir.path();
        QDir().mkpath(base + QStringLiteral("/logs"));
        if (tls && !crearCertificado())
            return;
        QFile conf(base + QStringLiteral("/nginx.conf"));
        if (!conf.open(QIODevice::WriteOnly))
            return;
        conf.write(configuracion(api, pusher).toUtf8());
        conf.close();

        morirConLaPrueba(m_proceso);
        m_proceso.setProcessChannelMode(QProcess::ForwardedChannels);
        m_proceso.start(QStringLiteral(CORVANA_NGINX),
            {QStringLiteral("-p"), base, QStringLiteral("-c"), base + QStringLiteral("/nginx.conf"),
                QStringLiteral("-e"), base + QStringLiteral("/logs/error.log")});
        if (m_proceso.waitForStarted(espera))
            m_listo = QTest::qWaitFor(
                [this] {
                    return m_proceso.state() == QProcess::Running && aceptaConexiones(m_puerto);
                },
                espera);
    }
    ~Nginx()
    {
        m_proceso.terminate();
        if (!m_proceso.waitForFinished(espera)) {
            m_proceso.kill();
            m_proceso.waitForFinished(espera);
        }
    }
    Nginx(const Nginx &) = delete;
    Nginx &operator=(const Nginx &) = delete;

    bool listo() const { return m_listo; }
    quint16 puerto() const { return m_puerto; }
    // The address the user gives the program.
    QString url() const
    {
        return QStringLiteral("%1://localhost:%2")
            .arg(m_tls ? QStringLiteral("https") : QStringLiteral("http"))
            .arg(m_puerto);
    }

    QList<Acceso> accesos() const
    {
        QList<Acceso> salida;
        for (const QString &linea : leer(QStringLiteral("/logs/access.log"))) {
            const QStringList c = linea.split(u' ');
            if (c.size() == 6)
                salida.append({c[0], c[1], c[2].toInt(), c[3], c[4], c[5].toInt()});
        }
        return salida;
    }
    QStringList registro() const { return leer(QStringLiteral("/logs/access.log")); }
    QStringList errores() const { return leer(QStringLiteral("/logs/error.log")); }

private:
    QStringList leer(const QString &nombre) const
    {
        QFile f(m_dir.path() + nombre);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

    // A self-signed certificate for "localhost", made for this run: the program accepts
    // it only because its build names localhost as a development host.
    bool crearCertificado()
    {
        QProcess openssl;
        openssl.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        openssl.start(QStringLiteral(CORVANA_OPENSSL),
            {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                QStringLiteral("-days"), QStringLiteral("1"), QStringLiteral("-subj"),
                QStringLiteral("/CN=localhost"), QStringLiteral("-addext"),
                QStringLiteral("subjectAltName=DNS:localhost"), QStringLiteral("-keyout"),
                m_dir.filePath(QStringLiteral("clave.pem")), QStringLiteral("-out"),
                m_dir.filePath(QStringLiteral("certificado.pem"))});
        return openssl.waitForFinished(espera) && openssl.exitStatus() == QProcess::NormalExit
            && openssl.exitCode() == 0;
    }

    QString configuracion(quint16 api, quint16 pusher) const
    {
        const QString base = m_dir.path();
        QString c;
        // As root nginx would hand its workers to "nobody"; one process that stays as
        // it was started reads the temporary folder whoever runs the test.
        if (::geteuid() == 0)
            c += QStringLiteral("user root;\n");
        c += QStringLiteral("daemon off;\nmaster_process off;\n");
        c += QStringLiteral("pid %1/nginx.pid;\nerror_log %1/logs/error.log info;\n").arg(base);
        c += QStringLiteral("events { worker_connections 64; }\n");
        c += QStringLiteral("http {\n");
        c += QStringLiteral("    log_format origen '$server_protocol $connection "
                            "$connection_requests $request_method $uri $status';\n");
        c += QStringLiteral("    access_log %1/logs/access.log origen;\n").arg(base);
        if (m_reposo > 0)
            c += QStringLiteral("    keepalive_timeout %1s;\n").arg(m_reposo);
        for (const char *temporal : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
            c += QStringLiteral("    %1_temp_path %2/%1;\n").arg(QLatin1String(temporal), base);
        c += QStringLiteral("    server {\n");
        if (m_tls) {
            c += QStringLiteral("        listen 127.0.0.1:%1 ssl http2;\n").arg(m_puerto);
            c += QStringLiteral("        ssl_certificate %1/certificado.pem;\n").arg(base);
            c += QStringLiteral("        ssl_certificate_key %1/clave.pem;\n").arg(base);
        } else {
            c += QStringLiteral("        listen 127.0.0.1:%1;\n").arg(m_puerto);
        }
        c += QStringLiteral("        server_name localhost;\n");
        c += QStringLiteral("        location /api/ {\n"
                            "            proxy_pass http://127.0.0.1:%1;\n"
                            "            proxy_http_version 1.1;\n"
                            "            proxy_set_header Host $host;\n"
                            "        }\n")
                 .arg(api);
        c += QStringLiteral("        location /app/ {\n"
                            "            proxy_pass http://127.0.0.1:%1;\n"
                            "            proxy_http_version 1.1;\n"
                            "            proxy_set_header Upgrade $http_upgrade;\n"
                            "            proxy_set_header Connection \"upgrade\";\n"
                            "            proxy_set_header Host $host;\n"
                            "        }\n")
                 .arg(pusher);
        c += QStringLiteral("    }\n}\n");
        return c;
    }

    bool m_tls = false;
    int m_reposo = 0;
    quint16 m_puerto = 0;
    bool m_listo = false;
    QTemporaryDir m_dir;
    QProcess m_proceso;
};

// The Pusher endpoint behind "/app", on a port of its own so that it can stop and come
// back on the same one, as a restarted service does.
struct Canal
{
    explicit Canal(quint16 puerto = 0)
    {
        if (servidor.listen(puerto))
            pusher = std::make_unique<PusherServer>(
                servidor, QString::fromLatin1(kClave), QString::fromLatin1(kSecreto));
    }
    LocalServer servidor;
    std::unique_ptr<PusherServer> pusher; // declared after its server: goes first
};

QByteArray filaPanel(const char *nombre, int estado, const char *nombreEstado)
{
    return QByteArray(R"({"id":7,"name":")") + nombre + R"(","campaign":"Norte",)"
        + R"("overtime_until":null,"last_seen":null,"state":{"state_type_id":)"
        + QByteArray::number(estado) + R"(,"name":")" + nombreEstado
        + R"(","color":"#00AA00","started_at":1700000000}})";
}

} // namespace

class TestOrigenNginx : public QObject
{
    Q_OBJECT

private:
    // The channel's lines of the program's log, without their timestamps.
    static QStringList lineasCanal(const Programa &programa)
    {
        QStringList salida;
        for (const QString &linea : programa.log()) {
            const qsizetype inicio = linea.indexOf(QLatin1String("reverb: "));
            if (inicio >= 0)
                salida.append(linea.mid(inicio));
        }
        return salida;
    }
    static int cuantas(const Programa &programa, const QString &linea)
    {
        return int(lineasCanal(programa).count(linea));
    }

    // Whether the panel on screen shows the employee's card in that state, as a screen
    // reader reads it: the card's name, and the state first in its description.
    bool tarjetaEnPantalla(const Programa &programa, const char *nombre, const char *estado) const
    {
        const QString enEstado = QString::fromUtf8(estado) + QStringLiteral(", ");
        for (const NodoAccesible &nodo : m_atspi->nodosDe(programa.pid())) {
            if (nodo.nombre == QString::fromUtf8(nombre) && nodo.descripcion.startsWith(enEstado))
                return true;
        }
        return false;
    }

    // Pushes a state change and waits for the program to log it, to reload the panel
    // through nginx (which by then answers the new row) and to show the new state.
    void empujarYVerPanel(Programa &programa, LocalServer &api, PusherServer &pusher,
        const char *nombre, const char *estado)
    {
        const QString linea = QStringLiteral("reverb: state.changed %1 -> %2")
                                  .arg(QString::fromUtf8(nombre), QString::fromUtf8(estado));
        m_panel = "[" + filaPanel(nombre, 2, estado) + "]";
        // Counted before the push: the reload may reach the server before the log is read.
        const qsizetype antes = api.requests("GET", "/api/v1/panel").size();
        pusher.trigger(QString::fromLatin1(kCanal), QStringLiteral("state.changed"),
            {{"user_name", nombre}, {"state_name", estado}});
        QTRY_VERIFY2_WITH_TIMEOUT(
            cuantas(programa, linea) == 1, qPrintable(lineasCanal(programa).join(u'\n')), espera);
        QTRY_VERIFY_WITH_TIMEOUT(api.requests("GET", "/api/v1/panel").size() > antes, espera);
        QTRY_VERIFY_WITH_TIMEOUT(tarjetaEnPantalla(programa, nombre, estado), espera);
    }

    std::unique_ptr<PantallaX> m_x;
    std::unique_ptr<ArbolAtspi> m_atspi;
    QProcess m_busAccesible;
    QByteArray m_panel;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(QFile::exists(programaCompilado), CORVANA_PROGRAMA);
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("no X display: run through tools/pruebas.sh");
        QTRY_VERIFY_WITH_TIMEOUT((m_x = std::make_unique<PantallaX>())->abierta(), espera);
        // The accessibility bus: the desktop's when there is one, else one of the
        // test's own, gone with it (the session bus would start one on demand and keep
        // it for every later suite).
        const QString nombreBus = QStringLiteral("org.a11y.Bus");
        if (!QDBusConnection::sessionBus().interface()->isServiceRegistered(nombreBus)) {
            morirConLaPrueba(m_busAccesible);
            m_busAccesible.start(QStringLiteral("/usr/libexec/at-spi-bus-launcher"),
                {QStringLiteral("--launch-immediately")});
            QTRY_VERIFY2_WITH_TIMEOUT(
                QDBusConnection::sessionBus().interface()->isServiceRegistered(nombreBus),
                "no AT-SPI bus (package at-spi2-core)", espera);
        }
        m_atspi = std::make_unique<ArbolAtspi>();
        QVERIFY2(m_atspi->conectado(), "no AT-SPI bus (package at-spi2-core)");
        completar(LlaveroSistema().borrar());
    }
    void cleanup() { completar(LlaveroSistema().borrar()); }
    void cleanupTestCase()
    {
        m_atspi.reset();
        m_busAccesible.terminate();
        m_busAccesible.waitForFinished(espera);
    }

    void sesionDetrasDeNginx_data()
    {
        QTest::addColumn<bool>("tls");
        // nginx's keep-alive timeout in seconds, 0 for its own (75 s). A short one
        // closes the program's idle REST connection before each step that follows.
        QTest::addColumn<int>("reposo");
        QTest::newRow("TLS with HTTP/2") << true << 0;
        QTest::newRow("plain HTTP") << false << 0;
        QTest::newRow("TLS with HTTP/2, idle connection closed") << true << 1;
        QTest::newRow("plain HTTP, idle connection closed") << false << 1;
    }
    void sesionDetrasDeNginx()
    {
        QFETCH(bool, tls);
        QFETCH(int, reposo);
        CORVANA_REQUIERE_LOCALHOST();
#ifndef CORVANA_LOCALHOST_DESARROLLO
        if (tls)
            QSKIP("the program was built without localhost as a development host "
                  "(CORVANA_HOSTS_DESARROLLO)");
#endif

        // The application server: sign-in, the supervisor, the panel and the channel's
        // authorisation (signed as the Pusher endpoint signs).
        LocalServer api;
        QVERIFY(api.listen());
        rutasSesion(api,
            usuarioJson(false, true,
                QByteArray("{\"key\":\"") + kClave + "\",\"channel\":\"" + kCanal + "\"}"));
        m_panel = "[" + filaPanel("Luis", 1, "Trabajando") + "]";
        api.route(
            "GET", "/api/v1/panel", [this](const Request &) { return Reply::json(200, m_panel); });
        PusherServer firmas(api, QString::fromLatin1(kClave), QString::fromLatin1(kSecreto));
        firmas.setAuthToken(QString::fromLatin1(tokenServidor));

        auto canal = std::make_unique<Canal>();
        QVERIFY(canal->pusher);
        const quint16 puertoCanal = canal->servidor.port();

        Nginx nginx(api.port(), puertoCanal, tls, reposo);
        QVERIFY2(nginx.listo(), qPrintable(nginx.errores().join(u'\n')));

        // Sign-in on the login screen, the server taken from the preferences.
        Programa programa(programaCompilado);
        programa.preferencias(nginx.url());
        // Qt's accessibility bridge on whatever the desktop's setting says.
        programa.setEntorno(
            QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        PASO(programa.iniciar());
        std::optional<VentanaX> ventana;
        QTRY_VERIFY_WITH_TIMEOUT(
            (ventana = m_x->ventanaPrincipal(programa.pid())) && m_x->tieneFoco(ventana->id),
            espera);
        // The window shows its waiting view first: keys typed before the login screen
        // has replaced it are lost.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                const auto nodos = m_atspi->nodosDe(programa.pid());
                return std::any_of(nodos.cbegin(), nodos.cend(), [](const NodoAccesible &nodo) {
                    return nodo.nombre == QLatin1String("Usuario");
                });
            }(),
            espera);
        QVERIFY(PantallaX::teclear(QStringLiteral("ana"), QStringLiteral("Tab")));
        QVERIFY(PantallaX::teclear(QStringLiteral("clave secreta"), QStringLiteral("Return")));

        QTRY_VERIFY_WITH_TIMEOUT(!api.requests("GET", "/api/v1/panel").isEmpty(), espera);
        const auto logins = api.requests("POST", "/api/v1/login");
        QCOMPARE(logins.size(), 1);
        const auto cuerpo
            = nlohmann::json::parse(logins.first().body.toStdString(), nullptr, false);
        QVERIFY2(cuerpo.is_object(), logins.first().body.constData());
        QCOMPARE(QString::fromStdString(cuerpo.value("username", "")), QStringLiteral("ana"));
        QCOMPARE(
            QString::fromStdString(cuerpo.value("password", "")), QStringLiteral("clave secreta"));
        QCOMPARE(api.requests("GET", "/api/v1/yo").first().header("Authorization"),
            QByteArray("Bearer ") + tokenServidor);

        // The channel: authorised through "/api", subscribed through "/app".
        const QString suscrito = QStringLiteral("reverb: suscrito a ") + kCanal;
        QTRY_VERIFY2_WITH_TIMEOUT(cuantas(programa, suscrito) == 1,
            qPrintable(lineasCanal(programa).join(u'\n')), espera);
        QCOMPARE(canal->pusher->subscriptions(canal->pusher->lastConnection()),
            QStringList{QString::fromLatin1(kCanal)});
        QCOMPARE(firmas.authRequests(), 1);
        // The panel on screen, as a screen reader reads it.
        QTRY_VERIFY_WITH_TIMEOUT(tarjetaEnPantalla(programa, "Luis", "Trabajando"), espera);
        // With a short keep-alive, nginx closes the REST connection once it is idle
        // and keeps the WebSocket: the reload after the event (and, after the restart,
        // the authorisation) goes out once, on a new connection, and succeeds.
        const auto esperarReposo = [&] {
            if (reposo > 0)
                QTRY_COMPARE_WITH_TIMEOUT(conexionesEstablecidas(nginx.puerto()), 1, espera);
        };
        PASO(esperarReposo());
        PASO(empujarYVerPanel(programa, api, *canal->pusher, "Luis", "Pausa"));
        PASO(esperarReposo());

        // The Pusher endpoint stops as such a service does: a close frame asking the
        // clients to reconnect (4200), the connection closed once answered, nginx
        // closing its side with it, then the endpoint gone. The program acts on the
        // code, and once the endpoint is back on the same port it connects,
        // authorises and subscribes again, and the next event reaches the panel too.
        canal->pusher->dropAll(PusherServer::Drop::Close);
        QTRY_COMPARE_WITH_TIMEOUT(canal->pusher->openConnections(), 0, espera);
        canal.reset();
        const auto caidas = [&] {
            return lineasCanal(programa).filter(
                QRegularExpression(QStringLiteral("^reverb: caído")));
        };
        QTRY_VERIFY2_WITH_TIMEOUT(
            !caidas().isEmpty(), qPrintable(lineasCanal(programa).join(u'\n')), espera);
        QCOMPARE(caidas().first(),
            QStringLiteral("reverb: caído (conexión cerrada por el servidor), reintento en 0s"));
        canal = std::make_unique<Canal>(puertoCanal);
        QVERIFY(canal->pusher);
        // The back-off may already be at its third step (2 + 4 + 8 s) by now.
        QTRY_VERIFY2_WITH_TIMEOUT(cuantas(programa, suscrito) == 2,
            qPrintable(lineasCanal(programa).join(u'\n')), 2 * espera);
        QCOMPARE(canal->pusher->subscriptions(canal->pusher->lastConnection()),
            QStringList{QString::fromLatin1(kCanal)});
        QCOMPARE(firmas.authRequests(), 2);
        PASO(empujarYVerPanel(programa, api, *canal->pusher, "Marta", "Almuerzo"));
        QCOMPARE(api.requests("POST", "/api/v1/login").size(), 1);

        // What nginx saw: every REST call on the protocol of the row, and connections
        // that carried more than one request.
        const QString registro = nginx.registro().join(u'\n');
        QList<Acceso> rest;
        QList<Acceso> websocket;
        for (const Acceso &a : nginx.accesos()) {
            if (a.ruta.startsWith(QLatin1String("/api/")))
                rest.append(a);
            else if (a.ruta.startsWith(QLatin1String("/app/")))
                websocket.append(a);
        }
        QVERIFY2(rest.size() >= 4, qPrintable(registro));
        QSet<QString> conexiones;
        int masDeUna = 0;
        for (const Acceso &a : std::as_const(rest)) {
            QVERIFY2(a.protocolo == (tls ? QLatin1String("HTTP/2.0") : QLatin1String("HTTP/1.1")),
                qPrintable(registro));
            // The calls this session makes; an update check may find no route (404).
            if (QStringList{QStringLiteral("/api/v1/login"), QStringLiteral("/api/v1/yo"),
                    QStringLiteral("/api/v1/panel"), QStringLiteral("/api/broadcasting/auth")}
                    .contains(a.ruta))
                QVERIFY2(a.estado == 200, qPrintable(registro));
            conexiones.insert(a.conexion);
            masDeUna = std::max(masDeUna, a.peticionesConexion);
        }
        // HTTP/2 carries the whole session on one connection (one TLS handshake) while
        // nginx keeps it; over HTTP/1.1 calls that overlap may open a second one, and
        // a connection nginx closed is replaced, but there is no connection per call.
        if (tls && reposo == 0)
            QVERIFY2(conexiones.size() == 1, qPrintable(registro));
        else
            QVERIFY2(conexiones.size() < rest.size(), qPrintable(registro));
        // Closed while idle twice: the sign-in's connection, the reload's, the restart's.
        if (reposo > 0)
            QVERIFY2(conexiones.size() >= 3, qPrintable(registro));
        QVERIFY2(masDeUna > 1, qPrintable(registro));
        // The first channel's upgrade is logged once that connection ended, with the
        // restart; the WebSocket is HTTP/1.1 whatever the REST calls speak.
        QVERIFY2(!websocket.isEmpty(), qPrintable(registro));
        QCOMPARE(websocket.first().protocolo, QStringLiteral("HTTP/1.1"));
        QCOMPARE(websocket.first().estado, 101);
    }
};

QTEST_GUILESS_MAIN(TestOrigenNginx)
#include "tst_origen_nginx.moc"
