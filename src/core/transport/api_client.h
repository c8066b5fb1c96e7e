#pragma once

#include "cabeceras.h"
#include "json_fwd.h"
#include "models.h"

#include <QCoroTask>
#include <QList>
#include <QNetworkRequest>
#include <QPair>
#include <QString>
#include <QUrl>
#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>

namespace corvana {

class ClienteHttp;

// A failure of a server call whose message is shown to the user unchanged.
class ApiException : public std::exception
{
public:
    // Where the call failed: the server answered with an error, or it was never
    // reached (no connection, no answer in time, an answer too large to take).
    enum class Causa { Respuesta, Conexion };

    explicit ApiException(QString message, Causa causa = Causa::Respuesta);
    const QString &message() const { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }
    // The server was not reached: its address, not what was sent, is what to check.
    bool deConexion() const { return m_causa == Causa::Conexion; }

private:
    QString m_message;
    QByteArray m_utf8;
    Causa m_causa;
};

// Server access: a value holding the normalised base URL, the session token and the
// session's HTTP client, shared by every copy. Without one, each call uses an HTTP
// client of its own, closed when the call ends.
class ApiClient
{
public:
    ApiClient(const QString &servidor, std::optional<QString> token,
        std::shared_ptr<ClienteHttp> cliente = nullptr);

    static QString normalize(const QString &texto);

    const QString &baseUrl() const { return m_baseUrl; }
    const std::optional<QString> &token() const { return m_token; }

    QUrl uri(const QString &ruta) const;
    Cabeceras headers() const;

    // One request: a GET, or a POST with its body. No request: it could not be formed
    // (a header value with a line break), which fails like a connection that cannot be
    // made.
    struct Peticion
    {
        std::optional<QNetworkRequest> solicitud;
        std::optional<QByteArray> cuerpo;
    };
    // The decoded answer (absent for an empty or non-JSON body) of a 2xx status.
    // Throws ApiException for transport failures and other statuses, and
    // ErrorDecodificacion for bytes invalid in the answer's character set.
    QCoro::Task<std::optional<Json>> send(Peticion peticion) const;

    static std::optional<QString> message(const std::optional<Json> &valor);
    static std::optional<Json> decode(const QString &texto);

    // Session calls.
    QCoro::Task<Json> login(const QString &usuario, const QString &password) const;
    QCoro::Task<> logout() const;
    QCoro::Task<Usuario> me() const;

    // Status, panel and news calls.
    QCoro::Task<QList<TipoEstado>> estados() const;
    QCoro::Task<QList<EmpleadoPanel>> panel() const;
    // The panel rows with the fingerprint (SHA-256) of the body they were read from;
    // none when the body has the fingerprint `anterior` (the same bytes, or a "304 Not
    // Modified" to them), which is then neither decoded nor grouped again. Only the
    // fingerprint is kept between reloads, not the body.
    struct PanelLeido
    {
        QList<EmpleadoPanel> filas;
        QByteArray huella;
    };
    QCoro::Task<std::optional<PanelLeido>> panelSiCambio(QByteArray anterior) const;
    QCoro::Task<Json> actual() const;
    QCoro::Task<Json> heartbeat() const;
    QCoro::Task<Json> cambiarEstado(qint64 stateTypeId) const;
    QCoro::Task<Json> extender(int minutos) const;
    QCoro::Task<> leave() const;
    QCoro::Task<Json> novedades() const;
    QCoro::Task<Json> broadcastAuth(const QString &socketId, const QString &channelName) const;

    // How long one exchange may take. Tests shorten it.
    static std::chrono::milliseconds limiteRespuesta();
    static void setLimiteRespuesta(std::chrono::milliseconds limite);

    // The largest answer body accepted, in bytes (64 MiB: a panel of 100,000 rows weighs
    // about 18 MB). A larger one is cut off while it arrives. Tests lower it.
    static constexpr qint64 limiteCuerpoPorDefecto = qint64(64) * 1024 * 1024;
    static qint64 limiteCuerpo();
    static void setLimiteCuerpo(qint64 bytes);

private:
    // An exchange that completed with a status: its body not yet read as text or JSON.
    struct Respuesta
    {
        int codigo = 0;
        QByteArray cuerpo;
        QByteArray contentType;
        QUrl url;
    };
    // Throws ApiException for transport failures and time-outs.
    QCoro::Task<Respuesta> intercambio(Peticion peticion) const;
    // The rest of send: charset, JSON, and the status. Touches nothing but its argument,
    // so it may run on any thread.
    static std::optional<Json> interpretar(const Respuesta &respuesta);
    static void validar(
        ClienteHttp &cliente, QByteArray etag, QByteArray modificada, Respuesta &respuesta);

    QString m_baseUrl;
    std::optional<QString> m_token;
    std::shared_ptr<ClienteHttp> m_cliente;
};

} // namespace corvana
