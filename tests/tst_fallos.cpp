// Every kind of server call against a server that misbehaves the way real deployments
// do. Each fault states its outcome once; each call kind states how that outcome shows
// in the session: a message for the user's own actions, silence for background work.
// Runs against the real Secret Service that the test command starts.
#include "app_state_prueba.h"
#include "red_espera.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QUuid>
#include <functional>
#include <nlohmann/json.hpp>

using namespace corvana;
using namespace corvana::test;
using namespace std::chrono_literals;

namespace {

const QString sinConexion = QStringLiteral("No se pudo conectar con el servidor.");
const QString tiempoAgotado = QStringLiteral("El servidor tardó demasiado en responder.");

// Short limits for the faulty call only: the rows wait for the time-out, not 20 s.
constexpr auto limite = 400ms;
constexpr qint64 limiteCuerpo = 64 * 1024;

enum class Servidor {
    Cerrado, // nothing listens on the port
    Http,
    TlsAutofirmado, // TLS with a certificate nobody vouches for
    HttpEnUrlTls, // a plain HTTP server behind an "https://" address
};

struct Fallo
{
    const char *nombre;
    Servidor servidor;
    std::function<Reply()> respuesta; // what the server answers to every request
    // The ApiException message the call fails with; none: it fails with an error of
    // another kind (the answer is not JSON of the expected shape, or not text at all).
    std::optional<QString> mensaje;
    // Qt 6.4 may take the close of a cut chunked body for its end; the cut text is then
    // not JSON and the call fails with a type error instead of the message.
    bool oErrorDeTipo = false;
};

Reply html(int codigo)
{
    Reply r;
    r.status = codigo;
    r.headers = {{"Content-Type", "text/html; charset=utf-8"}};
    r.body = "<!DOCTYPE html><html><body><h1>" + QByteArray::number(codigo)
        + "</h1><p>nginx</p></body></html>";
    return r;
}

// A JSON object big enough that a cut or a trickle lands inside its body.
const QByteArray objetoLargo
    = R"({"state":null,"reset":false,"relleno":")" + QByteArray(300, 'x') + R"("})";

QList<Fallo> fallos()
{
    return {
        {"refused port", Servidor::Cerrado, [] { return Reply::json(200, "{}"); }, sinConexion},
        {"accepts and never answers", Servidor::Http, [] { return Reply::never(); }, tiempoAgotado},
        {"headers then stall", Servidor::Http,
            [] {
                Reply r = Reply::json(200, objetoLargo);
                r.stallAfterHead = true;
                return r;
            },
            tiempoAgotado},
        // One byte per second against the 20 s limit, scaled down to the short limit.
        {"trickles one byte at a time", Servidor::Http,
            [] {
                Reply r = Reply::json(200, objetoLargo);
                r.trickle = limite / 20;
                return r;
            },
            tiempoAgotado},
        {"reset mid-body", Servidor::Http,
            [] {
                Reply r = Reply::json(200, objetoLargo);
                r.resetAfter = 200;
                return r;
            },
            sinConexion},
        {"500 with an HTML body", Servidor::Http, [] { return html(500); },
            QStringLiteral("Error 500")},
        {"503 with an HTML body", Servidor::Http, [] { return html(503); },
            QStringLiteral("Error 503")},
        {"200 with invalid JSON", Servidor::Http,
            [] { return Reply::json(200, R"({"state":null,"reset":tru)"); }, std::nullopt},
        {"200 with JSON nested 10,000 deep", Servidor::Http,
            [] {
                return Reply::json(
                    200, "{\"a\":" + QByteArray(10000, '[') + QByteArray(10000, ']') + "}");
            },
            std::nullopt},
        // Announced as UTF-8, written in ISO-8859-1.
        {"200 with a wrong charset", Servidor::Http,
            [] {
                Reply r = Reply::json(200,
                    "{\"message\":\"Contrase\xF1"
                    "a\"}");
                r.headers = {{"Content-Type", "application/json; charset=utf-8"}};
                return r;
            },
            std::nullopt},
        {"200 with a truncated chunked body", Servidor::Http,
            [] {
                Reply r = Reply::json(200, "20\r\n{\"state\":null,\"reset\":false,\"re\r\n");
                r.headers.append({QByteArray("Transfer-Encoding"), QByteArray("chunked")});
                return r;
            },
            sinConexion, true},
        // Cut off when the length is announced, without waiting for the bytes.
        {"oversize body, announced", Servidor::Http,
            [] {
                Reply r = Reply::json(200, "[");
                r.headers.append(
                    {QByteArray("Content-Length"), QByteArray::number(limiteCuerpo * 1024)});
                r.holdOpen = true;
                return r;
            },
            sinConexion},
        // Cut off while it arrives: the server never ends the body.
        {"oversize body, unannounced", Servidor::Http,
            [] {
                const QByteArray trozo = "[" + QByteArray(limiteCuerpo * 2, ' ');
                Reply r = Reply::json(
                    200, QByteArray::number(trozo.size(), 16) + "\r\n" + trozo + "\r\n");
                r.headers.append({QByteArray("Transfer-Encoding"), QByteArray("chunked")});
                r.holdOpen = true;
                return r;
            },
            sinConexion},
        {"TLS with a self-signed certificate", Servidor::TlsAutofirmado,
            [] { return Reply::json(200, "{}"); }, sinConexion},
        {"plain HTTP on a TLS URL", Servidor::HttpEnUrlTls, [] { return Reply::json(200, "{}"); },
            sinConexion},
    };
}

// How each call kind shows a failure:
//  - sign-in: the message in `error`, nobody signed in, nothing stored; an error of
//    another kind reaches the caller and leaves `error` empty;
//  - restoring the session: signed out, the stored token gone, no message;
//  - heartbeat and panel reload (background): nothing changes, nothing is notified;
//  - state change and extension: the message in `error` and one notification, the
//    state unchanged; an error of another kind reaches the caller;
//  - news and the channel's authorisation: the failure reaches the caller.
enum class Llamada { Entrar, Restaurar, Latido, Panel, CambioEstado, Extension, Novedades, Canal };

const QList<QPair<Llamada, const char *>> llamadas{
    {Llamada::Entrar, "sign-in"},
    {Llamada::Restaurar, "restore"},
    {Llamada::Latido, "heartbeat"},
    {Llamada::Panel, "panel reload"},
    {Llamada::CambioEstado, "state change"},
    {Llamada::Extension, "extension"},
    {Llamada::Novedades, "news"},
    {Llamada::Canal, "broadcast auth"},
};

} // namespace

Q_DECLARE_METATYPE(Llamada)

class TestFallos : public PruebaEstado
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { prepararPrograma(); }
    void init()
    {
        prepararPrueba();
        rutasSesion(*m_server, usuarioJson(true, true));
        m_servicio = QStringLiteral("Corvana Ruviroda pruebas ")
            + QUuid::createUuid().toString(QUuid::WithoutBraces);
    }
    void cleanup()
    {
        ApiClient::setLimiteRespuesta(20s);
        ApiClient::setLimiteCuerpo(ApiClient::limiteCuerpoPorDefecto);
        terminarPrueba();
        completar(LlaveroSistema(m_servicio).borrar());
    }

    void matriz_data();
    void matriz();

private:
    // A session object whose credential store is a fresh entry of the real one.
    AppState &nuevoSistema()
    {
        m_estado = std::make_unique<AppState>(
            std::make_unique<LlaveroSistema>(m_servicio), periodosLargos());
        return *m_estado;
    }
    std::optional<QString> guardado() { return completar(LlaveroSistema(m_servicio).leer()).token; }

    QString m_servicio;
};

void TestFallos::matriz_data()
{
    QTest::addColumn<int>("fallo");
    QTest::addColumn<Llamada>("llamada");
    const QList<Fallo> todos = fallos();
    for (int f = 0; f < todos.size(); ++f) {
        for (const auto &[llamada, nombre] : llamadas)
            QTest::addRow("%s / %s", todos.at(f).nombre, nombre) << f << llamada;
    }
}

void TestFallos::matriz()
{
    QFETCH(int, fallo);
    QFETCH(Llamada, llamada);
    const Fallo caso = fallos().at(fallo);

    // The misbehaving server.
    LocalServer malo(caso.servidor == Servidor::TlsAutofirmado ? LocalServer::Mode::Tls
                                                               : LocalServer::Mode::Http);
    QVERIFY(malo.listen());
    malo.setFallback([respuesta = caso.respuesta](const Request &) { return respuesta(); });
    QString url = malo.url();
    if (caso.servidor == Servidor::HttpEnUrlTls) {
        url.replace(QLatin1String("http://"), QLatin1String("https://"));
    } else if (caso.servidor == Servidor::Cerrado) {
        QTcpServer libre;
        QVERIFY(libre.listen(QHostAddress::LocalHost));
        url = QStringLiteral("http://127.0.0.1:%1").arg(libre.serverPort());
    }

    AppState &estado = nuevoSistema();
    if (llamada == Llamada::Restaurar) {
        QVERIFY2(completar(LlaveroSistema(m_servicio).escribir(QString(tokenServidor)))
                == Llavero::Respuesta::Hecho,
            "needs a Secret Service: run the tests through tools/pruebas.sh");
        QSettings().setValue(QStringLiteral("servidor"), url);
    } else {
        completar(estado.init());
    }
    const bool conSesion = llamada == Llamada::Latido || llamada == Llamada::Panel
        || llamada == Llamada::CambioEstado || llamada == Llamada::Extension;
    if (conSesion) {
        estado.cambiarServidor(m_server->url());
        QVERIFY(!lanza(estado.login(QStringLiteral("ana"), QStringLiteral("secreta"))));
        QVERIFY(estado.usuario());
    }
    const std::optional<Usuario> antes = estado.usuario();
    const qsizetype filasAntes = estado.panel().size();
    if (llamada != Llamada::Restaurar)
        estado.cambiarServidor(url);

    ApiClient::setLimiteRespuesta(limite);
    ApiClient::setLimiteCuerpo(limiteCuerpo);
    QSignalSpy avisos(&estado, &AppState::cambiado);
    Desenlace desenlace;
    switch (llamada) {
    case Llamada::Entrar:
        desenlace
            = esperar(estado.login(QStringLiteral("ana"), QStringLiteral("secreta"))).desenlace;
        break;
    case Llamada::Restaurar:
        desenlace = esperar(estado.init()).desenlace;
        break;
    case Llamada::Latido:
        desenlace = esperar(estado.latir()).desenlace;
        break;
    case Llamada::Panel:
        desenlace = esperar(estado.refrescarPanel()).desenlace;
        break;
    case Llamada::CambioEstado:
        desenlace = esperar(estado.cambiarEstado(2)).desenlace;
        break;
    case Llamada::Extension:
        desenlace = esperar(estado.extender(30)).desenlace;
        break;
    case Llamada::Novedades:
        desenlace = esperar(estado.novedades()).desenlace;
        break;
    case Llamada::Canal:
        desenlace = esperar(ApiClient(url, QString(tokenServidor))
                                .broadcastAuth(QStringLiteral("123.456"),
                                    QStringLiteral("private-panel.supervision")))
                        .desenlace;
        break;
    }

    std::optional<QString> mensaje = caso.mensaje;
    if (caso.oErrorDeTipo && desenlace.tipo == Desenlace::Tipo::Decodificacion)
        mensaje.reset();

    // The failure as the call kind passes it on.
    const bool alUsuario = llamada == Llamada::Entrar || llamada == Llamada::CambioEstado
        || llamada == Llamada::Extension;
    const bool enSilencio
        = llamada == Llamada::Restaurar || llamada == Llamada::Latido || llamada == Llamada::Panel;
    if (enSilencio || (alUsuario && mensaje)) {
        QCOMPARE(nombre(desenlace.tipo), nombre(Desenlace::Tipo::Exito));
    } else if (mensaje) {
        QCOMPARE(nombre(desenlace.tipo), nombre(Desenlace::Tipo::Api));
        QCOMPARE(desenlace.mensaje, *mensaje);
    } else {
        QVERIFY2(desenlace.tipo == Desenlace::Tipo::Decodificacion
                || desenlace.tipo == Desenlace::Tipo::Otro,
            nombre(desenlace.tipo));
    }
    QCOMPARE(estado.error(), alUsuario ? mensaje : std::nullopt);

    // The session as the call kind leaves it.
    switch (llamada) {
    case Llamada::Entrar:
    case Llamada::Restaurar:
        QVERIFY(estado.listo());
        QVERIFY(!estado.cargando());
        QCOMPARE(estado.token(), std::nullopt);
        QVERIFY(!estado.usuario());
        QCOMPARE(guardado(), std::nullopt);
        break;
    case Llamada::Latido:
    case Llamada::Panel:
    case Llamada::CambioEstado:
    case Llamada::Extension:
        QCOMPARE(avisos.size(), enSilencio || !mensaje ? 0 : 1);
        QCOMPARE(estado.token(), QString(tokenServidor));
        QCOMPARE(guardado(), QString(tokenServidor));
        QVERIFY(estado.usuario());
        QCOMPARE(estado.usuario()->state->stateTypeId, antes->state->stateTypeId);
        QCOMPARE(estado.panel().size(), filasAntes);
        // Its periodic work goes on (read from its timers: ticks at a pace a test could
        // watch would reach the misbehaving server and blur the case).
        QVERIFY(temporizadorActivo(estado, "latido"));
        QVERIFY(temporizadorActivo(estado, "panel"));
        break;
    case Llamada::Novedades:
    case Llamada::Canal:
        QCOMPARE(avisos.size(), 0);
        break;
    }

    // Nothing stays open on the misbehaving server once the call has ended.
    QTRY_COMPARE(malo.openConnections(), 0);
}

QTEST_GUILESS_MAIN(TestFallos)
#include "tst_fallos.moc"
