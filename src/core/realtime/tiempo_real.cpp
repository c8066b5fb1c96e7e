#include "tiempo_real.h"

#include "canal.h"
#include "certificado_local.h"
#include "log.h"
#include "tarea.h"

#include <QLoggingCategory>
#include <QUrlQuery>
#include <algorithm>
#include <cstdint>
#include <exception>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace corvana {

Q_LOGGING_CATEGORY(lcTiempoReal, "corvana.tiemporeal")

namespace {

const QString motivoCerrada = QStringLiteral("conexión cerrada por el servidor");
const QString motivoSinSaludo = QStringLiteral("sin pusher:connection_established");
const QString motivoSinPong = QStringLiteral("sin respuesta al ping");
const QString motivoSuscripcion = QStringLiteral("suscripción rechazada");

// Close codes that QWebSocket itself sends when the server breaks the framing rules
// (bad frame, text that is not UTF-8, a frame or message over the limit).
bool cierreDeProtocolo(int codigo)
{
    return codigo == QWebSocketProtocol::CloseCodeProtocolError
        || codigo == QWebSocketProtocol::CloseCodeDatatypeNotSupported
        || codigo == QWebSocketProtocol::CloseCodeWrongDatatype
        || codigo == QWebSocketProtocol::CloseCodeTooMuchData;
}

QString texto(const Json &valor)
{
    return QString::fromStdString(valor.dump(-1, ' ', false, Json::error_handler_t::replace));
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

TiempoReal::TiempoReal(
    ApiClient client, OnEvento onEvento, OnConexion onConexion, Plazos plazos, QObject *parent)
    : QObject(parent)
    , m_client(std::move(client))
    , m_onEvento(std::move(onEvento))
    , m_onConexion(std::move(onConexion))
    , m_plazos(plazos)
{
    for (QTimer *timer : {&m_timerSaludo, &m_timerActividad}) {
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
    }
    connect(&m_timerSaludo, &QTimer::timeout, this, [this] { caido(motivoSinSaludo); });
    connect(&m_timerActividad, &QTimer::timeout, this, &TiempoReal::alFaltarActividad);
}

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

double TiempoReal::actividadSegundos(std::optional<double> pedida)
{
    // As the reference client: the server may ask for a shorter check, never a longer one.
    return std::clamp(
        pedida.value_or(actividadPorDefecto), double(actividadMinima), double(actividadPorDefecto));
}

TiempoReal::Accion TiempoReal::accionPara(std::optional<int> codigo)
{
    if (!codigo)
        return Accion::Esperar;
    if (*codigo >= 4000 && *codigo <= 4099)
        return Accion::Rendirse;
    if (*codigo >= 4200 && *codigo <= 4299)
        return Accion::AlInstante;
    return Accion::Esperar;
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

    QWebSocket *canal = CertificadoLocal::createWebSocket(url, this);
    canal->setMaxAllowedIncomingFrameSize(maxMensaje);
    canal->setMaxAllowedIncomingMessageSize(maxMensaje);
    m_canal = canal;
    connect(canal, &QWebSocket::textMessageReceived, this, [this](const QString &frame) {
        alRecibir();
        lanzar(mensaje(frame), "real-time frame");
    });
    // Binary frames are not part of the protocol: they prove the server is there and
    // are otherwise dropped.
    connect(canal, &QWebSocket::binaryMessageReceived, this, &TiempoReal::alRecibir);
    connect(canal, &QWebSocket::disconnected, this, [this, canal] { alCerrarse(canal); });
    connect(
        canal, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this, [this, canal] {
            if (m_abriendo) {
                // The first error ends the registration: no end notice follows it.
                canal->disconnect(this);
                m_errorAlAbrir = canal->errorString();
                return;
            }
            // A close frame may have come with the cut (a proxy drops the connection
            // right behind its server's close), and TLS may report the cut before the
            // frame is read. The frame decides, if it comes within this turn of the
            // event loop (alCerrarse); only a connection that ends without one is an
            // error.
            if (!m_errorPendiente)
                m_errorPendiente = canal->errorString();
            QTimer::singleShot(0, this, [this, canal = QPointer<QWebSocket>(canal)] {
                if (!canal || canal != m_canal || !m_errorPendiente)
                    return; // closed meanwhile, with its code
                const QString error = *std::exchange(m_errorPendiente, std::nullopt);
                canal->disconnect(this);
                // A failed connection has nothing left to close politely.
                canal->abort();
                caido(QStringLiteral("error: ") + error);
            });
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
        return;
    }
    // Covers the TCP and TLS set-up, the upgrade and the announcement: a server that
    // accepts and then says nothing, or only pings, does not hold the channel.
    m_timerSaludo.start(m_plazos.saludo);
}

void TiempoReal::alCerrarse(QWebSocket *canal)
{
    const int codigo = canal->closeCode();
    // A socket error and no close frame: the connection broke, and the error says how.
    if (const std::optional<QString> error = std::exchange(m_errorPendiente, std::nullopt);
        error && codigo == QWebSocketProtocol::CloseCodeNormal && canal->closeReason().isEmpty()) {
        canal->disconnect(this);
        canal->abort();
        caido(QStringLiteral("error: ") + *error);
        return;
    }
    if (cierreDeProtocolo(codigo)) {
        caido(QStringLiteral("error: ") + canal->closeReason());
        return;
    }
    // A server may say why in "pusher:error" and then close without a code.
    std::optional<int> motivo = m_codigoError;
    QString explicacion = m_mensajeError;
    if (codigo >= 4000 && codigo <= 4999) {
        motivo = codigo;
        explicacion = canal->closeReason();
    }
    const Accion accion = accionPara(motivo);
    if (accion == Accion::Rendirse)
        caido(QStringLiteral("código %1: %2").arg(QString::number(*motivo), explicacion), accion);
    else
        caido(motivoCerrada, accion);
}

void TiempoReal::alRecibir()
{
    if (!m_establecida)
        return;
    m_esperandoPong = false;
    m_timerActividad.start(m_actividad);
}

void TiempoReal::alFaltarActividad()
{
    if (!m_canal)
        return;
    if (m_esperandoPong) {
        caido(motivoSinPong);
        return;
    }
    m_esperandoPong = true;
    enviar(QStringLiteral("pusher:ping"), Json::object());
    m_timerActividad.start(m_plazos.esperaPong);
}

void TiempoReal::caido(const QString &motivo, Accion accion)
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

    if (accion == Accion::Rendirse) {
        // The same key and server would be refused again: wait for new settings (a
        // new sign-in or configurar with other credentials).
        m_activo = false;
        logApp(
            QStringLiteral("reverb: rechazado por el servidor (%1), sin reintentos").arg(motivo));
        return;
    }
    int segundos = 0;
    if (accion == Accion::AlInstante && !m_inmediatoGastado) {
        // Only once: a server that keeps asking for it gets the back-off.
        m_inmediatoGastado = true;
    } else {
        ++m_intentos;
        segundos = retrasoSegundos(m_intentos);
    }
    logApp(QStringLiteral("reverb: caído (%1), reintento en %2s")
               .arg(motivo, QString::number(segundos)));

    auto *timer = new QTimer(this);
    timer->setObjectName(QStringLiteral("reintento"));
    timer->setSingleShot(true);
    // A coarse timer may fire 5 % early: 28.5 s instead of 30.
    timer->setTimerType(Qt::PreciseTimer);
    timer->setInterval(m_plazos.reintento * segundos);
    connect(timer, &QTimer::timeout, this, &TiempoReal::conectar);
    m_timerReintento = timer;
    timer->start();
}

void TiempoReal::cerrar()
{
    // Any authorisation still under way belongs to the connection that ends here.
    ++m_generacion;
    m_timerSaludo.stop();
    m_timerActividad.stop();
    m_establecida = false;
    m_esperandoPong = false;
    m_suscribiendo = false;
    m_codigoError.reset();
    m_mensajeError.clear();
    m_errorPendiente.reset();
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
    const std::optional<MensajeCanal> leido = MensajeCanal::leer(frame);
    if (!leido)
        co_return;
    const QString &evento = leido->evento;
    const Json &datos = leido->datos;

    if (evento == u"pusher:connection_established") {
        const std::optional<SaludoCanal> saludo = SaludoCanal::fromJson(datos);
        if (!saludo)
            co_return;
        m_socketId = saludo->socketId;
        m_establecida = true;
        m_timerSaludo.stop();
        m_actividad = std::chrono::duration_cast<std::chrono::milliseconds>(
            actividadSegundos(saludo->actividad)
            * std::chrono::duration<double, std::milli>(m_plazos.actividad));
        alRecibir();
        co_await suscribir();
    } else if (evento == u"pusher_internal:subscription_succeeded") {
        m_suscribiendo = false;
        m_inmediatoGastado = false;
        m_intentos = 0;
        logApp(QStringLiteral("reverb: suscrito a ") + m_channel.value_or(QString()));
        if (m_onConexion)
            m_onConexion(true);
    } else if (evento == u"pusher:ping") {
        enviar(QStringLiteral("pusher:pong"), Json::object());
    } else if (evento == u"pusher:error") {
        logApp(QStringLiteral("reverb: pusher:error ") + texto(datos));
        errorDelServidor(ErrorCanal::fromJson(datos));
    } else if (evento == u"pusher:subscription_error") {
        caido(motivoSuscripcion + QStringLiteral(": ") + texto(datos));
    } else if (evento == u"state.changed") {
        const CambioCanal cambio = CambioCanal::fromJson(datos);
        logApp(QStringLiteral("reverb: state.changed %1 -> %2").arg(cambio.usuario, cambio.estado));
        if (m_onEvento)
            m_onEvento(datos);
    }
}

void TiempoReal::errorDelServidor(const ErrorCanal &error)
{
    // An error while the subscription is pending is its answer: authorise and
    // subscribe again on a new connection, after the back-off.
    if (m_suscribiendo) {
        caido(motivoSuscripcion);
        return;
    }
    if (!error.codigo)
        return;
    const qint64 codigo = *error.codigo;
    if (codigo < 4000 || codigo > 4299)
        return;
    m_codigoError = int(codigo);
    m_mensajeError = error.mensaje;
    const Accion accion = accionPara(m_codigoError);
    if (accion == Accion::Rendirse) {
        caido(QStringLiteral("código %1: %2").arg(QString::number(codigo), m_mensajeError), accion);
    } else if (!m_establecida) {
        // Refused before the announcement: this connection will never be of use. Once
        // established, the server closes it itself and the code applies then.
        caido(QStringLiteral("pusher:error ") + QString::number(codigo), accion);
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
    qCDebug(lcTiempoReal).noquote() << "authorisation answer for" << channel;

    if (!self) {
        qCDebug(lcTiempoReal) << "authorisation dropped: the client is gone";
        co_return;
    }
    if (m_generacion != generacion || !m_canal) {
        // Its connection was closed or replaced meanwhile; the current one is not its
        // business, and the loss was already counted when it ended.
        qCDebug(lcTiempoReal) << "authorisation dropped: the connection was replaced";
        co_return;
    }
    const Json *firma = fallo ? nullptr : firmaDeAutorizacion(respuesta);
    if (!fallo && !firma) {
        fallo = std::make_exception_ptr(std::runtime_error("respuesta sin auth"));
    }
    if (!fallo) {
        enviar(QStringLiteral("pusher:subscribe"),
            Json{{"channel", channel.toStdString()}, {"auth", *firma}});
        m_suscribiendo = true;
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

} // namespace corvana
