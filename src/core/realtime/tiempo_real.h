#pragma once

#include "api_client.h"
#include "json_fwd.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>
#include <chrono>
#include <functional>
#include <optional>

namespace corvana {

struct ErrorCanal;

// Periods of the channel; tests shorten them.
struct PlazosTiempoReal
{
    // One second of the reconnection schedule (2, 4, 8, 16, 30 of them).
    std::chrono::milliseconds reintento{std::chrono::seconds(1)};
    // One second of the server's activity_timeout.
    std::chrono::milliseconds actividad{std::chrono::seconds(1)};
    // How long our ping waits for any frame before the connection counts as lost.
    std::chrono::milliseconds esperaPong{std::chrono::seconds(30)};
    // How long an opened connection may go without "pusher:connection_established".
    std::chrono::milliseconds saludo{std::chrono::seconds(20)};
};

// One WebSocket to the server's real-time service (Pusher Channels protocol 7),
// subscribed to one private channel, reconnecting by itself until stopped.
//
// It does not trust a silent socket: after the server's activity_timeout without a
// frame it sends "pusher:ping", and a connection that stays silent after that, or that
// is never announced, counts as lost. Close codes and "pusher:error" codes follow the
// protocol: 4000-4099 stop reconnecting, 4100-4199 back off, 4200-4299 reconnect at once.
class TiempoReal : public QObject
{
    Q_OBJECT
public:
    using OnEvento = std::function<void(const Json &datos)>;
    using OnConexion = std::function<void(bool suscrito)>;

    using Plazos = PlazosTiempoReal;

    // Largest frame, and largest message, taken from the server. Its events are a few
    // hundred bytes (the service itself refuses events over 10 kB); anything larger ends
    // the connection as a failure instead of being buffered.
    static constexpr qint64 maxMensaje = 1024 * 1024;
    // activity_timeout in seconds when the announcement has none, and its bounds.
    static constexpr int actividadPorDefecto = 120;
    static constexpr int actividadMinima = 10;

    TiempoReal(ApiClient client, OnEvento onEvento, OnConexion onConexion, Plazos plazos = {},
        QObject *parent = nullptr);
    ~TiempoReal() override;

    void configurar(const QString &channel, const QString &key);
    void detener();

    // The WebSocket address for a base URL and key.
    static QUrl urlConexion(const QString &baseUrl, const QString &key);
    // Reconnection delay in seconds after the given number of failures.
    static int retrasoSegundos(int intentos);
    // The activity time-out in seconds for the one an announcement asks for (none: the
    // protocol's default).
    static double actividadSegundos(std::optional<double> pedida);

    int intentos() const { return m_intentos; }
    bool activo() const { return m_activo; }
    bool conectado() const { return m_canal != nullptr; }
    bool reintentoPendiente() const;
    const std::optional<QString> &socketId() const { return m_socketId; }
    // Silence after which the current connection is checked with a ping.
    std::chrono::milliseconds actividad() const { return m_actividad; }

private:
    // What a closing code asks of the client.
    enum class Accion {
        Esperar, // reconnect after the back-off
        AlInstante, // reconnect at once (once; then the back-off)
        Rendirse, // do not reconnect with the same settings
    };
    static Accion accionPara(std::optional<int> codigo);

    void conectar();
    void caido(const QString &motivo = {}, Accion accion = Accion::Esperar);
    void cerrar();
    void alCerrarse(QWebSocket *canal);
    void alRecibir();
    void alFaltarActividad();
    QCoro::Task<> mensaje(QString frame);
    void errorDelServidor(const ErrorCanal &error);
    // Authorises the current socket id and subscribes; the only waiting point.
    QCoro::Task<> suscribir();
    void enviar(const QString &evento, const Json &datos);

    ApiClient m_client;
    OnEvento m_onEvento;
    OnConexion m_onConexion;
    Plazos m_plazos;

    std::optional<QString> m_key;
    std::optional<QString> m_channel;
    QPointer<QWebSocket> m_canal;
    QPointer<QTimer> m_timerReintento;
    int m_intentos = 0;
    bool m_activo = false;
    std::optional<QString> m_socketId;

    // Liveness of the current connection: one timer for the announcement, one for the
    // silence before our ping and then for the answer to it.
    QTimer m_timerSaludo;
    QTimer m_timerActividad;
    std::chrono::milliseconds m_actividad{};
    bool m_establecida = false;
    bool m_esperandoPong = false;
    // "pusher:subscribe" sent and not yet answered: an error now refuses it.
    bool m_suscribiendo = false;
    // The code of the last "pusher:error" on this connection, for a close that has none.
    std::optional<int> m_codigoError;
    QString m_mensajeError;
    // The one immediate reconnection was spent and no subscription has succeeded since.
    bool m_inmediatoGastado = false;

    // Counts closed connections, so that an authorisation answer can tell whether the
    // connection it was asked for is still the current one.
    quint64 m_generacion = 0;
    // A socket error of the open connection, acted on once it is clear that no close
    // frame came with it.
    std::optional<QString> m_errorPendiente;
    // An error that QWebSocket reports from inside open().
    bool m_abriendo = false;
    std::optional<QString> m_errorAlAbrir;
};

} // namespace corvana
