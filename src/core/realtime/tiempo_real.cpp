#include "tiempo_real.h"

#include "certificado_local.h"
#include "log.h"
#include "tarea.h"

#include <QLoggingCategory>
#include <QUrlQuery>
#include <algorithm>
#include <exception>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace corvana {

Q_LOGGING_CATEGORY(lcTiempoReal, "corvana.tiemporeal")

namespace {

const QString motivoCerrada = QStringLiteral("conexión cerrada por el servidor");

QString texto(const Json &valor)
{
    return QString::fromStdString(valor.dump(-1, ' ', false, Json::error_handler_t::replace));
}

// A member for the log: a JSON text as it is, absent or null as "null", anything
// else as JSON.
QString miembro(const Json &objeto, const char *nombre)
{
    const auto it = objeto.find(nombre);
    if (it == objeto.end())
        return QStringLiteral("null");
    return it->is_string() ? QString::fromStdString(it->get<std::string>()) : texto(*it);
}

QString textoDeFallo(std::exception_ptr fallo)
{
    try {
        std::rethrow_exception(fallo);
    } catch (const ApiException &e) {
        return e.message();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("error desconocido");
    }
}

} // namespace

TiempoReal::TiempoReal(ApiClient client, OnEvento onEvento, OnConexion onConexion,
    std::chrono::milliseconds unidadReintento, QObject *parent)
    : QObject(parent)
    , m_client(std::move(client))
    , m_onEvento(std::move(onEvento))
    , m_onConexion(std::move(onConexion))
    , m_unidadReintento(unidadReintento)
{ }

TiempoReal::~TiempoReal()
{
    // Going away is no loss of connection: no callbacks, no log line, no retry.
    m_activo = false;
    cerrar();
}

QUrl TiempoReal::urlConexion(const QString &baseUrl, const QString &key)
{
    const QUrl base(baseUrl);
    if (!base.isValid())
        return {}; // refused by the WebSocket: reported as a failure to connect
    QUrl url;
    url.setScheme(
        base.scheme() == QLatin1String("https") ? QStringLiteral("wss") : QStringLiteral("ws"));
    url.setUserInfo(base.userInfo(QUrl::FullyEncoded), QUrl::StrictMode);
    url.setHost(base.host(QUrl::FullyEncoded), QUrl::StrictMode);
    url.setPort(base.port());
    // The key comes from the server: encoded as one path segment, a "/" or "?" in it
    // cannot reach another path or the query.
    url.setPath(QStringLiteral("/app/") + QString::fromLatin1(QUrl::toPercentEncoding(key)),
        QUrl::StrictMode);
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("protocol"), QStringLiteral("7"));
    query.addQueryItem(QStringLiteral("client"), QStringLiteral("corvana-control"));
    url.setQuery(query);
    return url;
}

int TiempoReal::retrasoSegundos(int intentos)
{
    return std::clamp(1 << std::clamp(intentos, 1, 5), 2, 30);
}

bool TiempoReal::reintentoPendiente() const
{
    return m_timerReintento && m_timerReintento->isActive();
}

void TiempoReal::configurar(const QString &channel, const QString &key)
{
    if (m_key == key && m_channel == channel && m_canal)
        return;
    m_key = key;
    m_channel = channel;
    m_activo = true;
    conectar();
}

void TiempoReal::detener()
{
    m_activo = false;
    cerrar();
    m_socketId.reset();
    if (m_onConexion)
        m_onConexion(false);
}

void TiempoReal::conectar()
{
    cerrar();
    if (!m_activo || !m_key)
        return;

    const QUrl url = urlConexion(m_client.baseUrl(), *m_key);
    // A password in the server address stays out of the log.
    logApp(QStringLiteral("reverb: conectando a ")
        + url.toString(QUrl::RemovePassword | QUrl::FullyEncoded));

    QWebSocket *canal = CertificadoLocal::nuevoWebSocket(this);
    m_canal = canal;
    connect(canal, &QWebSocket::textMessageReceived, this,
        [this](const QString &frame) { lanzar(mensaje(frame), "tiempo real: mensaje"); });
    // Binary frames are not part of the protocol: no connection, so they are dropped.
    connect(canal, &QWebSocket::disconnected, this, [this] { caido(motivoCerrada); });
    connect(
        canal, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this, [this, canal] {
            // The first error ends the registration: no end notice follows it.
            canal->disconnect(this);
            if (m_abriendo) {
                m_errorAlAbrir = canal->errorString();
                return;
            }
            const QString error = canal->errorString();
            // A failed connection has nothing left to close politely.
            canal->abort();
            caido(QStringLiteral("error: ") + error);
        });

    // QWebSocket reports a URL it refuses from inside open(); that is a failure to
    // open, handled once open() has returned and the socket is no longer in use.
    m_abriendo = true;
    m_errorAlAbrir.reset();
    canal->open(url);
    m_abriendo = false;
    if (m_errorAlAbrir) {
        const QString error = *std::exchange(m_errorAlAbrir, std::nullopt);
        caido(QStringLiteral("no se pudo conectar: ") + error);
    }
}

void TiempoReal::caido(const QString &motivo)
{
    const QPointer<TiempoReal> self(this);
    m_socketId.reset();
    if (m_onConexion)
        m_onConexion(false);
    if (!self)
        return;
    cerrar();
    if (!m_activo)
        return;

    ++m_intentos;
    const int segundos = retrasoSegundos(m_intentos);
    logApp(QStringLiteral("reverb: caído (%1), reintento en %2s")
               .arg(motivo, QString::number(segundos)));

    auto *timer = new QTimer(this);
    timer->setSingleShot(true);
    timer->setInterval(m_unidadReintento * segundos);
    connect(timer, &QTimer::timeout, this, &TiempoReal::conectar);
    m_timerReintento = timer;
    timer->start();
}

void TiempoReal::cerrar()
{
    // Any authorisation still under way belongs to the connection that ends here.
    ++m_generacion;
    if (QTimer *timer = m_timerReintento) {
        m_timerReintento = nullptr;
        timer->stop();
        timer->deleteLater();
    }
    if (QWebSocket *canal = m_canal) {
        m_canal = nullptr;
        // Unregistered first, so that closing it does not report a loss.
        canal->disconnect(this);
        if (canal->state() == QAbstractSocket::ConnectedState) {
            canal->close();
            canal->flush(); // the close frame leaves before the socket is deleted
        } else {
            canal->abort(); // still connecting: there is nobody to say goodbye to
        }
        // This may run inside one of the socket's own signals.
        canal->deleteLater();
    }
}

QCoro::Task<> TiempoReal::mensaje(QString frame)
{
    // The same decoding as the REST answers, which also refuses nesting deep enough
    // to exhaust the stack.
    const std::optional<Json> decodificada = ApiClient::decode(frame);
    if (!decodificada || !decodificada->is_object())
        co_return;
    const Json &entrada = *decodificada;
    const auto itEvento = entrada.find("event");
    if (itEvento != entrada.end() && !itEvento->is_string())
        co_return;
    Json datos = Json::object();
    if (const auto it = entrada.find("data"); it != entrada.end()) {
        if (it->is_string())
            datos = json(QString::fromStdString(it->get<std::string>()));
        else if (it->is_object())
            datos = *it;
        else if (!it->is_null())
            co_return;
    }
    const std::string evento = itEvento != entrada.end() ? itEvento->get<std::string>() : "";

    if (evento == "pusher:connection_established") {
        const auto itSocket = datos.find("socket_id");
        if (itSocket != datos.end() && !itSocket->is_string())
            co_return;
        m_socketId.reset();
        if (itSocket != datos.end())
            m_socketId = QString::fromStdString(itSocket->get<std::string>());
        co_await suscribir();
    } else if (evento == "pusher_internal:subscription_succeeded") {
        m_intentos = 0;
        logApp(QStringLiteral("reverb: suscrito a ") + m_channel.value_or(QString()));
        if (m_onConexion)
            m_onConexion(true);
    } else if (evento == "pusher:ping") {
        enviar(QStringLiteral("pusher:pong"), Json::object());
    } else if (evento == "pusher:error") {
        logApp(QStringLiteral("reverb: pusher:error ") + texto(datos));
    } else if (evento == "state.changed") {
        logApp(QStringLiteral("reverb: state.changed %1 -> %2")
                   .arg(miembro(datos, "user_name"), miembro(datos, "state_name")));
        if (m_onEvento)
            m_onEvento(datos);
    }
}

QCoro::Task<> TiempoReal::suscribir()
{
    // The call outlives nothing it borrows: the client and the names are copies, and
    // the connection it was made for is recognised by its generation afterwards.
    const QPointer<TiempoReal> self(this);
    const quint64 generacion = m_generacion;
    const ApiClient client = m_client;
    const std::optional<QString> socketId = m_socketId;
    const QString channel = m_channel.value_or(QString());

    std::exception_ptr fallo;
    Json respuesta;
    try {
        if (!socketId)
            throw std::runtime_error("falta socket_id");
        respuesta = co_await client.broadcastAuth(*socketId, channel);
    } catch (...) {
        fallo = std::current_exception();
    }
    qCDebug(lcTiempoReal).noquote() << "respuesta de autorización para" << channel;

    if (!self) {
        qCDebug(lcTiempoReal) << "autorización descartada: el cliente ya no existe";
        co_return;
    }
    if (m_generacion != generacion || !m_canal) {
        // Its connection was closed or replaced meanwhile; the current one is not its
        // business, and the loss was already counted when it ended.
        qCDebug(lcTiempoReal) << "autorización descartada: la conexión ya no es la misma";
        co_return;
    }
    if (!fallo && !respuesta.contains("auth")) {
        fallo = std::make_exception_ptr(std::runtime_error("respuesta sin auth"));
    }
    if (!fallo) {
        enviar(QStringLiteral("pusher:subscribe"),
            Json{{"channel", channel.toStdString()}, {"auth", respuesta["auth"]}});
        co_return;
    }
    logApp(QStringLiteral("reverb: auth falló (") + textoDeFallo(fallo) + QLatin1Char(')'));
    caido();
}

void TiempoReal::enviar(const QString &evento, const Json &datos)
{
    if (!m_canal)
        return;
    const Json salida{{"event", evento.toStdString()}, {"data", datos}};
    m_canal->sendTextMessage(texto(salida));
}

Json TiempoReal::json(const QString &texto)
{
    std::optional<Json> valor = ApiClient::decode(texto);
    if (!valor || !valor->is_object())
        return Json::object();
    return std::move(*valor);
}

} // namespace corvana
