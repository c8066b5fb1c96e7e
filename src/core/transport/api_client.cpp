#include "api_client.h"

#include "cliente_http.h"
#include "config.h"
#include "json_texto.h"
#include "red_cuerpo.h"

#include <QCoroFuture>
#include <QCoroNetworkReply>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QIODevice>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QtConcurrentRun>
#include <exception>
#include <memory>
#include <nlohmann/json.hpp>

namespace corvana {

Q_LOGGING_CATEGORY(lcRed, "corvana.red")

namespace {

using namespace std::chrono_literals;

std::chrono::milliseconds s_limiteRespuesta = 20s;
qint64 s_limiteCuerpo = ApiClient::limiteCuerpoPorDefecto;

const QString textoTiempoAgotado = QStringLiteral("El servidor tardó demasiado en responder.");
const QString textoSinConexion = QStringLiteral("No se pudo conectar con el servidor.");

// Replies and clients are released from the event loop: the coroutine resumes inside
// the reply's own finished signal, where deleting it is not allowed.
struct BorrarLuego
{
    void operator()(QObject *objeto) const { objeto->deleteLater(); }
};

// A header value with a line break would let a text from outside (the token comes from
// the server, or from storage) add headers of its own; such a request is never sent.
bool valorSeguro(const QByteArray &valor)
{
    return !valor.contains('\r') && !valor.contains('\n') && !valor.contains('\0');
}

std::optional<QNetworkRequest> solicitud(const QUrl &url, const Cabeceras &cabeceras)
{
    QNetworkRequest peticion(url);
    for (const auto &[nombre, valor] : cabeceras) {
        if (!valorSeguro(valor))
            return std::nullopt;
        peticion.setRawHeader(nombre, valor);
    }
    // send follows the redirects of a GET itself (see siguienteSalto); a redirected POST
    // is answered by its own status and never resent elsewhere.
    peticion.setAttribute(
        QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // Compressed answers are accepted (Qt asks for gzip and deflate itself). A panel's
    // rows repeat, so they compress far more than Qt's bomb check allows; the size of
    // what is unpacked is bounded by acotarCuerpo instead.
    peticion.setDecompressedSafetyCheckThreshold(ApiClient::limiteCuerpo());
    return peticion;
}

ApiClient::Peticion get(const QUrl &url, const Cabeceras &cabeceras)
{
    return {solicitud(url, cabeceras), std::nullopt};
}

ApiClient::Peticion post(const QUrl &url, const Cabeceras &cabeceras, QByteArray cuerpo = {})
{
    return {solicitud(url, cabeceras), std::move(cuerpo)};
}

// A request body that can be read once only. Qt's HTTP layer sends a request again
// when its connection is cut before an answer, also after the server has read it;
// with a body it cannot rewind, Qt fails the request (ContentReSendError) instead, so a
// POST reaches the server at most once. A connection the server closed while idle is
// noticed before the request goes out, which then goes out once on a new one.
class CuerpoUnaVez : public QIODevice
{
public:
    CuerpoUnaVez(QByteArray datos, QObject *parent)
        : QIODevice(parent)
        , m_datos(std::move(datos))
    {
        open(QIODevice::ReadOnly);
    }
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override
    {
        return m_datos.size() - m_leido + QIODevice::bytesAvailable();
    }

protected:
    qint64 readData(char *data, qint64 maxlen) override
    {
        const qint64 n = qMin(maxlen, qint64(m_datos.size() - m_leido));
        if (n <= 0)
            return m_leido == m_datos.size() ? -1 : 0;
        memcpy(data, m_datos.constData() + m_leido, size_t(n));
        m_leido += n;
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

public:
    bool reset() override { return false; }

private:
    QByteArray m_datos;
    qsizetype m_leido = 0;
};

// A plain-HTTP request goes to an HTTP proxy whole, body and all. One that wants
// credentials answers 407 without passing it on, and Qt answers that with the settings'
// account by sending the request again, which a body that cannot rewind cannot be
// (ContentReSendError, though the server never saw it). So the account the settings give
// goes with such a request from the start, as the Basic credentials that an account in
// "http_proxy" stands for. Tunnels (https) need none of this: Qt answers the proxy
// before any of the request is sent.
void conCredencialesDelProxy(QNetworkRequest &solicitud)
{
    if (solicitud.url().scheme() != QLatin1String("http"))
        return;
    const QList<QNetworkProxy> proxies
        = QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery(solicitud.url()));
    if (proxies.isEmpty() || proxies.first().type() != QNetworkProxy::HttpProxy
        || proxies.first().user().isEmpty())
        return;
    const QNetworkProxy &proxy = proxies.first();
    solicitud.setRawHeader("Proxy-Authorization",
        "Basic " + (proxy.user() + u':' + proxy.password()).toUtf8().toBase64());
}

QNetworkReply *enviar(
    QNetworkAccessManager &red, QNetworkRequest solicitud, const std::optional<QByteArray> &cuerpo)
{
    if (!cuerpo)
        return red.get(solicitud);
    conCredencialesDelProxy(solicitud);
    // A known length, and no copy for Qt to rewind: see CuerpoUnaVez.
    solicitud.setHeader(QNetworkRequest::ContentLengthHeader, cuerpo->size());
    solicitud.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
    auto *dispositivo = new CuerpoUnaVez(*cuerpo, nullptr);
    QNetworkReply *reply = red.post(solicitud, dispositivo);
    dispositivo->setParent(reply); // read by Qt until the reply ends
    return reply;
}

QByteArray cuerpoJson(const Json &objeto)
{
    return QByteArray::fromStdString(objeto.dump(-1, ' ', false, Json::error_handler_t::replace));
}

std::string utf8(const QString &texto)
{
    return texto.toStdString();
}

// Errors that Qt reports for an HTTP status it did receive; the status speaks for itself.
bool esErrorDeEstado(QNetworkReply::NetworkError error)
{
    if (error == QNetworkReply::NoError)
        return true;
    if (error >= QNetworkReply::ContentAccessDenied && error <= QNetworkReply::UnknownContentError)
        return true;
    if (error >= QNetworkReply::InternalServerError && error <= QNetworkReply::UnknownServerError)
        return true;
    return error == QNetworkReply::ProtocolInvalidOperationError;
}

// Cuts the exchange off as soon as its body is known to be too large: announced by
// Content-Length, or grown past the limit while it arrives. The reply then holds at most
// the limit and one more network read, never the whole of a hostile answer.
void acotarCuerpo(QNetworkReply *reply, const std::shared_ptr<bool> &excedido)
{
    const qint64 limite = ApiClient::limiteCuerpo();
    auto revisar = [reply, excedido, limite] {
        if (*excedido)
            return;
        bool conLargo = false;
        const qint64 anunciado
            = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&conLargo);
        if ((conLargo && anunciado > limite) || reply->bytesAvailable() > limite) {
            *excedido = true;
            reply->abort();
        }
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, revisar);
    QObject::connect(reply, &QNetworkReply::readyRead, reply, revisar);
}

constexpr int maximoSaltos = 5;

bool mismoOrigen(const QUrl &a, const QUrl &b)
{
    return a.scheme() == b.scheme() && a.host() == b.host()
        && a.port(a.scheme() == QLatin1String("https") ? 443 : 80)
        == b.port(b.scheme() == QLatin1String("https") ? 443 : 80);
}

// The request that follows a redirect answer, or none when the answer stands for itself:
// not a GET, not a redirect, no usable target, or a step down from HTTPS to HTTP.
// Qt would follow it too, but would also carry the bearer token to whatever host the
// answer names; here the token goes only to the origin it was meant for.
std::optional<QNetworkRequest> siguienteSalto(const QNetworkReply &reply)
{
    if (reply.operation() != QNetworkAccessManager::GetOperation)
        return std::nullopt;
    const int codigo = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (codigo != 301 && codigo != 302 && codigo != 303 && codigo != 307 && codigo != 308)
        return std::nullopt;
    const QUrl objetivo = reply.attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
    if (!objetivo.isValid() || objetivo.isEmpty())
        return std::nullopt;
    const QUrl desde = reply.url();
    const QUrl hacia = desde.resolved(objetivo);
    const QString esquema = hacia.scheme();
    if (!hacia.isValid() || hacia.host().isEmpty()
        || (esquema != QLatin1String("https") && esquema != QLatin1String("http"))
        || (desde.scheme() == QLatin1String("https") && esquema != QLatin1String("https")))
        return std::nullopt;
    QNetworkRequest siguiente = reply.request();
    siguiente.setUrl(hacia);
    if (!mismoOrigen(desde, hacia))
        siguiente.setRawHeader("Authorization", QByteArray()); // a null value removes it
    // The validators belong to the first address, not to this one.
    siguiente.setRawHeader("If-None-Match", QByteArray());
    siguiente.setRawHeader("If-Modified-Since", QByteArray());
    return siguiente;
}

Json exigirObjeto(std::optional<Json> respuesta, const char *llamada)
{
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
    for (const Json &elemento : *respuesta)
        registros.append(Registro::fromJson(elemento));
    return registros;
}

} // namespace

ApiException::ApiException(QString message, Causa causa)
    : m_message(std::move(message))
    , m_utf8(m_message.toUtf8())
    , m_causa(causa)
{ }

ApiClient::ApiClient(
    const QString &servidor, std::optional<QString> token, std::shared_ptr<ClienteHttp> cliente)
    : m_baseUrl(normalize(servidor))
    , m_token(std::move(token))
    , m_cliente(std::move(cliente))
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

QUrl ApiClient::uri(const QString &ruta) const
{
    return QUrl(m_baseUrl + QLatin1String("/api/v1") + ruta);
}

Cabeceras ApiClient::headers() const
{
    Cabeceras cabeceras{{"Accept", "application/json"}, {"Content-Type", "application/json"}};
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

qint64 ApiClient::limiteCuerpo()
{
    return s_limiteCuerpo;
}

void ApiClient::setLimiteCuerpo(qint64 bytes)
{
    s_limiteCuerpo = bytes;
}

// Reads no member of this client, so a caller may let the client go once the call started.
QCoro::Task<std::optional<Json>> ApiClient::send(Peticion peticion) const
{
    co_return interpretar(co_await intercambio(std::move(peticion)));
}

QCoro::Task<ApiClient::Respuesta> ApiClient::intercambio(Peticion peticion) const
{
    // The session's client, or, outside a session, one of its own: no connection of
    // it outlives the exchange. Held here, so the exchange may outlive its session.
    const std::shared_ptr<ClienteHttp> cliente
        = m_cliente ? m_cliente : std::make_shared<ClienteHttp>();
    if (!peticion.solicitud) {
        qCDebug(lcRed) << "invalid request: not sent";
        throw ApiException(textoSinConexion, ApiException::Causa::Conexion);
    }
    QNetworkRequest solicitud = std::move(*peticion.solicitud);
    const bool esGet = !peticion.cuerpo;
    const QUrl direccion = solicitud.url();
    if (const ClienteHttp::Validada *anterior = esGet ? cliente->validada(direccion) : nullptr) {
        if (!anterior->etag.isEmpty())
            solicitud.setRawHeader("If-None-Match", anterior->etag);
        if (!anterior->modificada.isEmpty())
            solicitud.setRawHeader("If-Modified-Since", anterior->modificada);
    }
    std::unique_ptr<QNetworkReply, BorrarLuego> reply(
        enviar(cliente->red(), solicitud, peticion.cuerpo));
    // Shared with the reply's signal handlers, which may outlive this frame by an event.
    const auto excedido = std::make_shared<bool>(false);
    acotarCuerpo(reply.get(), excedido);

    // One limit for the whole exchange, redirects included. It bounds this request
    // alone: aborting it closes its own connection, and the session's other calls go
    // on over theirs.
    const QDeadlineTimer plazo(limiteRespuesta());
    for (int saltos = 0;; ++saltos) {
        bool terminado = reply->isFinished();
        const auto resto = plazo.remainingTimeAsDuration();
        if (!terminado && resto.count() > 0)
            terminado = co_await qCoro(reply.get())
                            .waitForFinished(std::chrono::ceil<std::chrono::milliseconds>(resto));
        if (!terminado && !reply->isFinished()) {
            // Close the exchange, so a stalled server does not keep connections open.
            reply->abort();
            qCDebug(lcRed) << "no answer in time:"
                           << reply->url().toDisplayString(QUrl::RemoveUserInfo);
            throw ApiException(textoTiempoAgotado, ApiException::Causa::Conexion);
        }
        if (saltos == maximoSaltos || !esErrorDeEstado(reply->error()))
            break;
        const std::optional<QNetworkRequest> siguiente = siguienteSalto(*reply);
        if (!siguiente)
            break;
        reply.reset(cliente->red().get(*siguiente));
        acotarCuerpo(reply.get(), excedido);
    }
    if (*excedido) {
        qCDebug(lcRed) << "answer too large:" << reply->url().toDisplayString(QUrl::RemoveUserInfo);
        throw ApiException(textoSinConexion, ApiException::Causa::Conexion);
    }

    const QVariant estado = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // A POST answered 307 or 308: Qt rewinds the body to follow it even when it will
    // not, and a body that cannot rewind makes that a ContentReSendError. The answer
    // came whole, and stands for itself.
    const bool redirigido = reply->error() == QNetworkReply::ContentReSendError
        && (estado.toInt() == 307 || estado.toInt() == 308);
    // Below 400 the status is no error: an error then is the body's (a compressed body
    // that does not unpack), and what arrived is not the answer.
    if (!redirigido
        && (!estado.isValid() || !esErrorDeEstado(reply->error())
            || (estado.toInt() < 400 && reply->error() != QNetworkReply::NoError))) {
        qCDebug(lcRed) << "no connection:" << reply->url().toDisplayString(QUrl::RemoveUserInfo)
                       << reply->error() << reply->errorString();
        throw ApiException(textoSinConexion, ApiException::Causa::Conexion);
    }
    Respuesta respuesta;
    respuesta.codigo = estado.toInt();
    respuesta.cuerpo = reply->readAll();
    respuesta.contentType = reply->rawHeader(QByteArrayLiteral("Content-Type"));
    respuesta.url = reply->url();
    if (esGet && respuesta.url == direccion)
        validar(*cliente, reply->rawHeader(QByteArrayLiteral("ETag")),
            reply->rawHeader(QByteArrayLiteral("Last-Modified")), respuesta);
    co_return respuesta;
}

// A GET answer against the validators the session keeps: a 304 to validators that were
// sent becomes the answer they stood for; a 2xx answer that offers validators is kept
// for the next request. A 304 with nothing kept (none was asked for) stays a 304, an
// answer of a status outside 2xx, and the address starts afresh.
void ApiClient::validar(
    ClienteHttp &cliente, QByteArray etag, QByteArray modificada, Respuesta &respuesta)
{
    if (respuesta.codigo == 304) {
        if (const ClienteHttp::Validada *anterior = cliente.validada(respuesta.url)) {
            respuesta.codigo = 200;
            respuesta.cuerpo = anterior->cuerpo;
            respuesta.contentType = anterior->contentType;
            return;
        }
        qCDebug(lcRed) << "304 without an earlier answer from"
                       << respuesta.url.toDisplayString(QUrl::RemoveUserInfo);
    }
    if (respuesta.codigo < 200 || respuesta.codigo > 299) {
        cliente.olvidar(respuesta.url);
        return;
    }
    cliente.recordar(respuesta.url,
        {std::move(etag), std::move(modificada), respuesta.cuerpo, respuesta.contentType});
}

std::optional<Json> ApiClient::interpretar(const Respuesta &respuesta)
{
    const QString texto
        = decodificarCuerpo(respuesta.cuerpo, juegoDeCaracteres(respuesta.contentType));
    const std::optional<Json> valor = texto.isEmpty() ? std::nullopt : decode(texto);

    const int codigo = respuesta.codigo;
    if (codigo >= 200 && codigo <= 299)
        return valor;
    qCDebug(lcRed) << "answer" << codigo << "from"
                   << respuesta.url.toDisplayString(QUrl::RemoveUserInfo);
    throw ApiException(message(valor).value_or(QStringLiteral("Error ") + QString::number(codigo)));
}

std::optional<QString> ApiClient::message(const std::optional<Json> &valor)
{
    if (!valor || !valor->is_object())
        return std::nullopt;
    const auto errores = valor->find("errors");
    if (errores != valor->end() && errores->is_object() && !errores->empty()) {
        const Json &primero = errores->begin().value();
        if (primero.is_array() && !primero.empty())
            return textoJson(primero.front());
        return textoJson(primero);
    }
    const auto mensaje = valor->find("message");
    if (mensaje != valor->end() && !mensaje->is_null())
        return textoJson(*mensaje);
    return std::nullopt;
}

std::optional<Json> ApiClient::decode(const QString &texto)
{
    return leerJson(texto);
}

QCoro::Task<Json> ApiClient::login(const QString &usuario, const QString &password) const
{
    // Never the bearer header: signing in must not present an older session.
    const Cabeceras cabeceras{{"Accept", "application/json"}, {"Content-Type", "application/json"}};
    const Json cuerpo{
        {"username", utf8(usuario)}, {"password", utf8(password)}, {"device_name", "desktop"}};
    auto respuesta
        = co_await send(post(uri(QStringLiteral("/login")), cabeceras, cuerpoJson(cuerpo)));
    co_return exigirObjeto(std::move(respuesta), "login");
}

QCoro::Task<> ApiClient::logout() const
{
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
    co_return lista<TipoEstado>(respuesta, "/estados");
}

QCoro::Task<QList<EmpleadoPanel>> ApiClient::panel() const
{
    std::optional<PanelLeido> leido = co_await panelSiCambio({});
    co_return leido ? std::move(leido->filas) : QList<EmpleadoPanel>{};
}

QCoro::Task<std::optional<ApiClient::PanelLeido>> ApiClient::panelSiCambio(
    QByteArray anterior) const
{
    // Thousands of rows take tens of milliseconds to decode: that happens on a worker
    // thread, so the window keeps painting meanwhile. The document is built and freed
    // there too; only the finished rows come back. The fingerprint is taken there as
    // well: in a quiet period every answer is the last one again, and is not decoded.
    struct Decodificado
    {
        QList<EmpleadoPanel> filas;
        QByteArray huella;
        bool igual = false;
        std::exception_ptr error;
    };
    Respuesta respuesta = co_await intercambio(get(uri(QStringLiteral("/panel")), headers()));
    // The future is made before awaiting it: g++ 12 mishandles a closure that
    // captures by move inside a co_await expression.
    QFuture<Decodificado> futuro = QtConcurrent::run(
        [anterior = std::move(anterior)](const Respuesta &r) {
            Decodificado d;
            try {
                if (r.codigo >= 200 && r.codigo <= 299) {
                    d.huella = QCryptographicHash::hash(r.cuerpo, QCryptographicHash::Sha256);
                    if (!anterior.isEmpty() && d.huella == anterior) {
                        d.igual = true;
                        return d;
                    }
                }
                const std::optional<Json> valor = interpretar(r);
                if (!valor)
                    throw ErrorDecodificacion("la respuesta de /panel debe ser una lista JSON");
                d.filas = EmpleadoPanel::listaFromJson(*valor);
            } catch (...) {
                d.error = std::current_exception();
            }
            return d;
        },
        std::move(respuesta));
    Decodificado resultado = co_await futuro;
    if (resultado.error)
        std::rethrow_exception(resultado.error);
    if (resultado.igual)
        co_return std::nullopt;
    co_return PanelLeido{std::move(resultado.filas), std::move(resultado.huella)};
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
    auto respuesta = co_await send(post(url, headers(), cuerpoJson(cuerpo)));
    co_return exigirObjeto(std::move(respuesta), "/broadcasting/auth");
}

} // namespace corvana
