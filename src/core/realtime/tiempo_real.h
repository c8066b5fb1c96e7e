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

// One WebSocket to the server's real-time service (Pusher Channels protocol 7),
// subscribed to one private channel, reconnecting by itself until stopped.
class TiempoReal : public QObject
{
    Q_OBJECT
public:
    using OnEvento = std::function<void(const Json &datos)>;
    using OnConexion = std::function<void(bool suscrito)>;

    TiempoReal(ApiClient client, OnEvento onEvento, OnConexion onConexion,
        std::chrono::milliseconds unidadReintento = std::chrono::seconds(1),
        QObject *parent = nullptr);
    ~TiempoReal() override;

    void configurar(const QString &channel, const QString &key);
    void detener();

    // The WebSocket address for a base URL and key.
    static QUrl urlConexion(const QString &baseUrl, const QString &key);
    // Reconnection delay in seconds after the given number of failures.
    static int retrasoSegundos(int intentos);

    int intentos() const { return m_intentos; }
    bool activo() const { return m_activo; }
    bool conectado() const { return m_canal != nullptr; }
    bool reintentoPendiente() const;
    const std::optional<QString> &socketId() const { return m_socketId; }

private:
    void conectar();
    void caido(const QString &motivo = {});
    void cerrar();
    QCoro::Task<> mensaje(QString frame);
    // Authorises the current socket id and subscribes; the only waiting point.
    QCoro::Task<> suscribir();
    void enviar(const QString &evento, const Json &datos);
    static Json json(const QString &texto);

    ApiClient m_client;
    OnEvento m_onEvento;
    OnConexion m_onConexion;
    std::chrono::milliseconds m_unidadReintento;

    std::optional<QString> m_key;
    std::optional<QString> m_channel;
    QPointer<QWebSocket> m_canal;
    QPointer<QTimer> m_timerReintento;
    int m_intentos = 0;
    bool m_activo = false;
    std::optional<QString> m_socketId;

    // Counts closed connections, so that an authorisation answer can tell whether the
    // connection it was asked for is still the current one.
    quint64 m_generacion = 0;
    // An error that QWebSocket reports from inside open().
    bool m_abriendo = false;
    std::optional<QString> m_errorAlAbrir;
};

} // namespace corvana
