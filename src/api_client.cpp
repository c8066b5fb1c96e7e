/*
 * Each endpoint method builds a request, hands it to send and checks the shape of the JSON that
 * comes back. The get and post helpers prepare a callable first; send then runs it on a fresh
 * network client, waits up to the time limit shared by the whole process, and decodes the body.
 * Transport failures, timeouts and statuses outside 200 to 299 leave as ApiException carrying a
 * text in Spanish, while a body or record of the wrong shape leaves as ErrorDecodificacion. A
 * caller of an endpoint therefore has both kinds to handle.
 */
#include "api_client.h"

#include "certificado_local.h"
#include "config.h"
#include "red_cuerpo.h"

#include <QCoroNetworkReply>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <memory>
#include <nlohmann/json.hpp>

namespace corvana {

Q_LOGGING_CATEGORY(lcRed, "corvana.red")

namespace {

using namespace std::chrono_literals;

// Read by send when it begins to wait, so a new value applies to later waits and not to one
// already running.
std::chrono::milliseconds s_limiteRespuesta = 20s;

const QString textoTiempoAgotado = QStringLiteral("El servidor tardó demasiado en responder.");
const QString textoSinConexion = QStringLiteral("No se pudo conectar con el servidor.");

// Replies and clients are released from the event loop: the coroutine resumes inside
// the reply's own finished signal, where deleting it is not allowed.
struct BorrarLuego
{
    // unique_ptr calls its deleter only for a non-null pointer, so no check is needed here.
    void operator()(QObject *objeto) const { objeto->deleteLater(); }
};

enum class Metodo { Get, Post };

// A header value with a line break would let a text from outside (the token comes from
// the server, or from storage) add headers of its own; such a request is never sent.
bool valorSeguro(const QByteArray &valor)
{
    return !valor.contains('\r') && !valor.contains('\n') && !valor.contains('\0');
}

// Gives nullopt instead of throwing; get and post turn that into a null reply, which send reports
// as a connection failure.
std::optional<QNetworkRequest> solicitud(const QUrl &url, const Cabeceras &cabeceras, Metodo metodo)
{
    QNetworkRequest peticion(url);
    for (const auto &[nombre, valor] : cabeceras) {
        // Only the values are checked, because the header names are all literals in this file.
        if (!valorSeguro(valor))
            return std::nullopt;
        peticion.setRawHeader(nombre, valor);
    }
    if (metodo == Metodo::Get) {
        // Redirects from http to https are followed, but not from https down to http.
        peticion.setAttribute(
            QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
        peticion.setMaximumRedirectsAllowed(5);
    } else {
        // A redirected POST is answered by its own status; it is never resent elsewhere.
        peticion.setAttribute(
            QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    }
    return peticion;
}

// The request is built at once and owned by the callable, so the address and headers passed in may
// be temporaries. The network client arrives later, from send.
ApiClient::Peticion get(const QUrl &url, const Cabeceras &cabeceras)
{
    return [peticion = solicitud(url, cabeceras, Metodo::Get)](
               QNetworkAccessManager &cliente) -> QNetworkReply * {
        return peticion ? cliente.get(*peticion) : nullptr;
    };
}

// The body is moved into the callable and stays empty for the calls that send none, such as
// logout.
ApiClient::Peticion post(const QUrl &url, const Cabeceras &cabeceras, QByteArray cuerpo = {})
{
    return [peticion = solicitud(url, cabeceras, Metodo::Post), cuerpo = std::move(cuerpo)](
               QNetworkAccessManager &cliente) -> QNetworkReply * {
        return peticion ? cliente.post(*peticion, cuerpo) : nullptr;
    };
}

QByteArray cuerpoJson(const Json &objeto)
{
    // Compact output with accents kept as UTF-8. The replace handler substitutes invalid UTF-8,
    // where the default handler would throw.
    return QByteArray::fromStdString(objeto.dump(-1, ' ', false, Json::error_handler_t::replace));
}

std::string utf8(const QString &texto)
{
    return texto.toStdString();
}

// Errors that Qt reports for an HTTP status it did receive; the status speaks for itself.
bool esErrorDeEstado(QNetworkReply::NetworkError error)
{
    // The range checks rely on Qt grouping its content and server errors by number. A 404 arrives
    // as ContentNotFoundError and gives true; a connection dropped halfway through the body gives
    // false even though a status was received.
    if (error == QNetworkReply::NoError)
        return true;
    if (error >= QNetworkReply::ContentAccessDenied && error <= QNetworkReply::UnknownContentError)
        return true;
    if (error >= QNetworkReply::InternalServerError && error <= QNetworkReply::UnknownServerError)
        return true;
    // A redirect that is not followed (too many in a row, or to a less safe scheme) is
    // answered by its own status as well.
    return error == QNetworkReply::ProtocolInvalidOperationError
        || error == QNetworkReply::TooManyRedirectsError
        || error == QNetworkReply::InsecureRedirectError;
}

Json exigirObjeto(std::optional<Json> respuesta, const char *llamada)
{
    // A missing value covers both an empty body and text that is not valid JSON, since send
    // returns nullopt for each.
    if (!respuesta || !respuesta->is_object())
        throw ErrorDecodificacion(
            std::string("la respuesta de ") + llamada + " debe ser un objeto JSON");
    return std::move(*respuesta);
}

template <typename Registro>
QList<Registro> lista(const std::optional<Json> &respuesta, const char *llamada)
{
    if (!respuesta || !respuesta->is_array())
        throw ErrorDecodificacion(
            std::string("la respuesta de ") + llamada + " debe ser una lista JSON");
    QList<Registro> registros;
    registros.reserve(static_cast<qsizetype>(respuesta->size()));
    // An exception from a single record abandons the whole list; no partial list is returned.
    for (const Json &elemento : *respuesta)
        registros.append(Registro::fromJson(elemento));
    return registros;
}

} // namespace

// The bytes are made from the member, not from the parameter, which has already been moved from.
// This needs m_message to be declared before m_utf8 in the class.
ApiException::ApiException(QString message)
    : m_message(std::move(message))
    , m_utf8(m_message.toUtf8())
{ }

ApiClient::ApiClient(const QString &servidor, std::optional<QString> token)
    : m_baseUrl(normalize(servidor))
    , m_token(std::move(token))
{ }

QString ApiClient::normalize(const QString &texto)
{
    QString url = texto.trimmed();
    if (url.isEmpty())
        url = AppConfig::servidorPorDefecto;
    if (!url.startsWith(QLatin1String("http://")) && !url.startsWith(QLatin1String("https://")))
        url.prepend(QLatin1String("https://"));
    static const QRegularExpression barrasFinales(QStringLiteral("/+$"));
    url.remove(barrasFinales);
    return url;
}

// Plain text concatenation, so the route must start with a slash.
QUrl ApiClient::uri(const QString &ruta) const
{
    return QUrl(m_baseUrl + QLatin1String("/api/v1") + ruta);
}

Cabeceras ApiClient::headers() const
{
    Cabeceras cabeceras{{"Accept", "application/json"}, {"Content-Type", "application/json"}};
    // An empty token counts as no token: the request then goes out without an Authorization
    // header.
    if (m_token && !m_token->isEmpty())
        cabeceras.append({"Authorization", "Bearer " + m_token->toUtf8()});
    return cabeceras;
}

std::chrono::milliseconds ApiClient::limiteRespuesta()
{
    return s_limiteRespuesta;
}

void ApiClient::setLimiteRespuesta(std::chrono::milliseconds limite)
{
    s_limiteRespuesta = limite;
}

// Reads no member of this client, so a caller may let the client go once the call started.
QCoro::Task<std::optional<Json>> ApiClient::send(Peticion peticion) const
{
    // A client of its own per request: no connection outlives the exchange.
    std::unique_ptr<QNetworkAccessManager, BorrarLuego> cliente(
        CertificadoLocal::nuevoClienteHttp(nullptr));
    // Declared after the client so that it is released first: its deletion is queued ahead of that
    // of the client that created it.
    std::unique_ptr<QNetworkReply, BorrarLuego> reply(peticion(*cliente));
    if (!reply) {
        qCDebug(lcRed) << "petición no válida: no se envía";
        throw ApiException(textoSinConexion);
    }
    // Copied before the wait, so the log lines name the address first requested even if a redirect
    // changes the reply's own.
    const QUrl url = reply->url();

    bool terminado = reply->isFinished();
    if (!terminado)
        terminado = co_await qCoro(reply.get()).waitForFinished(limiteRespuesta());
    // The second check keeps an answer that completed just as the limit ran out.
    if (!terminado && !reply->isFinished()) {
        // Close the exchange, so a stalled server does not keep connections open.
        reply->abort();
        // User information embedded in the address is kept out of the log.
        qCDebug(lcRed) << "sin respuesta a tiempo:" << url.toDisplayString(QUrl::RemoveUserInfo);
        throw ApiException(textoTiempoAgotado);
    }

    const QVariant estado = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // No status means that no HTTP answer arrived. A status together with a transport error means
    // the answer was cut short, so its partial body is not decoded.
    if (!estado.isValid() || !esErrorDeEstado(reply->error())) {
        qCDebug(lcRed) << "sin conexión:" << url.toDisplayString(QUrl::RemoveUserInfo)
                       << reply->error() << reply->errorString();
        throw ApiException(textoSinConexion);
    }
    const int codigo = estado.toInt();

    // This runs before the status is examined, so an undecodable body raises ErrorDecodificacion
    // even when the status is an error.
    const QString texto = decodificarCuerpo(
        reply->readAll(), juegoDeCaracteres(reply->rawHeader(QByteArrayLiteral("Content-Type"))));
    const std::optional<Json> valor = texto.isEmpty() ? std::nullopt : decode(texto);

    if (codigo >= 200 && codigo <= 299)
        co_return valor;
    qCDebug(lcRed) << "respuesta" << codigo << "de" << url.toDisplayString(QUrl::RemoveUserInfo);
    // A 502 whose body is an HTML page has no JSON message and ends up as "Error 502".
    throw ApiException(message(valor).value_or(QStringLiteral("Error ") + QString::number(codigo)));
}

std::optional<QString> ApiClient::message(const std::optional<Json> &valor)
{
    if (!valor || !valor->is_object())
        return std::nullopt;
    const auto errores = valor->find("errors");
    // Field errors win over the general message, and only the first text of the first field is
    // used: {"errors":{"minutes":["a","b"]},"message":"c"} gives "a".
    if (errores != valor->end() && errores->is_object() && !errores->empty()) {
        const Json &primero = errores->begin().value();
        if (primero.is_array() && !primero.empty())
            return textoJson(primero.front());
        return textoJson(primero);
    }
    const auto mensaje = valor->find("message");
    // A null message counts as absent, which lets send fall back to the status number.
    if (mensaje != valor->end() && !mensaje->is_null())
        return textoJson(*mensaje);
    return std::nullopt;
}

std::optional<Json> ApiClient::decode(const QString &texto)
{
    const QByteArray bytes = texto.toUtf8();
    // Nesting is checked on the raw bytes, before the parser builds any value from them.
    if (anidamientoExcesivo(bytes))
        return std::nullopt;
    // With exceptions turned off, a syntax error yields a discarded value, mapped to nullopt
    // below. The text "null" is valid and gives a value holding null, which differs from nullopt.
    Json valor = Json::parse(bytes.cbegin(), bytes.cend(), nullptr, false);
    if (valor.is_discarded())
        return std::nullopt;
    return valor;
}

QCoro::Task<Json> ApiClient::login(const QString &usuario, const QString &password) const
{
    // Never the bearer header: signing in must not present an older session.
    const Cabeceras cabeceras{{"Accept", "application/json"}, {"Content-Type", "application/json"}};
    const Json cuerpo{
        {"username", utf8(usuario)}, {"password", utf8(password)}, {"device_name", "desktop"}};
    // The arguments are copied into the body before the first suspension, so the caller's strings
    // need not outlive the call. The answer goes back whole; this client's own token does not
    // change.
    auto respuesta
        = co_await send(post(uri(QStringLiteral("/login")), cabeceras, cuerpoJson(cuerpo)));
    co_return exigirObjeto(std::move(respuesta), "login");
}

QCoro::Task<> ApiClient::logout() const
{
    // The answer's content is ignored; only an exception signals failure.
    co_await send(post(uri(QStringLiteral("/logout")), headers()));
}

QCoro::Task<Usuario> ApiClient::me() const
{
    auto respuesta = co_await send(get(uri(QStringLiteral("/yo")), headers()));
    co_return Usuario::fromJson(exigirObjeto(std::move(respuesta), "/yo"));
}

QCoro::Task<QList<TipoEstado>> ApiClient::estados() const
{
    const auto respuesta = co_await send(get(uri(QStringLiteral("/estados")), headers()));
    // The route is passed again only to name the call in the error text.
    co_return lista<TipoEstado>(respuesta, "/estados");
}

QCoro::Task<QList<EmpleadoPanel>> ApiClient::panel() const
{
    const auto respuesta = co_await send(get(uri(QStringLiteral("/panel")), headers()));
    co_return lista<EmpleadoPanel>(respuesta, "/panel");
}

QCoro::Task<Json> ApiClient::actual() const
{
    auto respuesta = co_await send(get(uri(QStringLiteral("/empleado")), headers()));
    co_return exigirObjeto(std::move(respuesta), "/empleado");
}

QCoro::Task<Json> ApiClient::heartbeat() const
{
    auto respuesta = co_await send(get(uri(QStringLiteral("/empleado/heartbeat")), headers()));
    co_return exigirObjeto(std::move(respuesta), "/empleado/heartbeat");
}

QCoro::Task<Json> ApiClient::cambiarEstado(qint64 stateTypeId) const
{
    const Json cuerpo{{"state_type_id", stateTypeId}};
    auto respuesta = co_await send(
        post(uri(QStringLiteral("/empleado/estado")), headers(), cuerpoJson(cuerpo)));
    co_return exigirObjeto(std::move(respuesta), "/empleado/estado");
}

QCoro::Task<Json> ApiClient::extender(int minutos) const
{
    const Json cuerpo{{"minutes", minutos}};
    auto respuesta = co_await send(
        post(uri(QStringLiteral("/empleado/extender")), headers(), cuerpoJson(cuerpo)));
    co_return exigirObjeto(std::move(respuesta), "/empleado/extender");
}

QCoro::Task<> ApiClient::leave() const
{
    co_await send(post(uri(QStringLiteral("/empleado/leave")), headers()));
}

QCoro::Task<Json> ApiClient::novedades() const
{
    const QUrl url(m_baseUrl + QLatin1String("/api/v1/app/novedades"));
    auto respuesta = co_await send(get(url, headers()));
    co_return exigirObjeto(std::move(respuesta), "/app/novedades");
}

QCoro::Task<Json> ApiClient::broadcastAuth(
    const QString &socketId, const QString &channelName) const
{
    // Outside "/api/v1": the real-time service's own authorisation endpoint.
    const QUrl url(m_baseUrl + QLatin1String("/api/broadcasting/auth"));
    const Json cuerpo{{"socket_id", utf8(socketId)}, {"channel_name", utf8(channelName)}};
    // The names are already copied into the body here, so neither reference is read after the
    // coroutine suspends.
    auto respuesta = co_await send(post(url, headers(), cuerpoJson(cuerpo)));
    co_return exigirObjeto(std::move(respuesta), "/broadcasting/auth");
}

} // namespace corvana
