#pragma once

#include "api_client.h"
#include "cliente_http.h"
#include "conectividad.h"
#include "jornada.h"
#include "llavero.h"
#include "models.h"
#include "novedades.h"
#include "tiempo_real.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <chrono>
#include <memory>
#include <optional>

namespace corvana {

// Periods of the background work; tests shorten them.
struct Periodos
{
    std::chrono::milliseconds latido{std::chrono::seconds(30)};
    std::chrono::milliseconds panel{std::chrono::seconds(10)};
    std::chrono::milliseconds actualizacion{std::chrono::seconds(3600)};
    // Unit of the real-time reconnection delays (2, 4, 8, 16, 30 units).
    std::chrono::milliseconds unidadReintento{std::chrono::seconds(1)};
    // How long a stored session waits for the network at start when the system reports
    // none (a machine that starts the program at log-in often has none for a few
    // seconds); then it is restored, or discarded, as without the wait.
    std::chrono::milliseconds esperaRed{std::chrono::seconds(30)};
    // How often the workday's end is compared with the clock.
    std::chrono::milliseconds revisionJornada{std::chrono::seconds(15)};
};

// An employee action that the server refused, kept for the screens until the next
// action that succeeds, so that they can say what failed and repeat it.
struct AccionFallida
{
    enum class Tipo { CambioEstado, Extension };
    Tipo tipo = Tipo::CambioEstado;
    qint64 valor = 0; // the state type's id, or the minutes of the extension
    QString nombre; // the state type's name as offered then; empty for an extension
    QString mensaje; // the ApiException's message
    quint64 numero = 0; // each failure its own number: a notice is told once per failure
};

// The one session object every screen reads. Only it writes its fields; it emits
// cambiado() after each change a screen must see.
class AppState : public QObject
{
    Q_OBJECT
public:
    explicit AppState(
        std::unique_ptr<Llavero> llavero, Periodos periodos = {}, QObject *parent = nullptr);
    ~AppState() override;

    const QString &servidor() const { return m_servidor; }
    const std::optional<QString> &token() const { return m_token; }
    const std::optional<Usuario> &usuario() const { return m_usuario; }
    const QList<TipoEstado> &estados() const { return m_estados; }
    const QList<EmpleadoPanel> &panel() const { return m_panel; }
    const std::optional<QString> &error() const { return m_error; }
    // The last employee action that failed with a server message, until an action
    // succeeds, the notice is dismissed or the session ends. `error` keeps the
    // message too, for the login screen.
    const std::optional<AccionFallida> &accionFallida() const { return m_fallo; }
    // Whether a change to this state type, or an extension, is waiting for the
    // server. Changes are told by accionesCambiadas(), not cambiado().
    bool cambiando(qint64 stateTypeId) const { return m_cambios.contains(stateTypeId); }
    bool extendiendo() const { return m_extensiones > 0; }
    // Whether the last failed sign-in never reached the server (no connection, no
    // answer in time), so that the screen can point at the address, not the credentials.
    bool loginSinServidor() const { return m_loginSinServidor; }
    bool cargando() const { return m_cargando; }
    bool listo() const { return m_listo; }
    // Whether the last background call (heartbeat or panel reload) failed; the next
    // one that succeeds clears it. Read-only for the screens; changes are told by
    // conexionCambiada(), not cambiado(), so nothing else rebuilds for it.
    bool sinConexion() const { return m_sinConexion; }
    // The credential store did not keep this session (it refused, or never answered):
    // it ends when the program closes. Raised once per run, until descartarAviso().
    bool avisoSesionNoGuardada() const { return m_avisoSesionNoGuardada; }

    // The signed-in employee's workday end, and when to tell it.
    Jornada &jornada() const { return *m_jornada; }

    // Where the restore at start learns whether the system has a network; without
    // one (or without a source that knows), the restore does not wait.
    void setConectividad(std::unique_ptr<Conectividad> conectividad);

    // Session.
    QCoro::Task<> init();
    QCoro::Task<> login(QString usuario, QString password);
    QCoro::Task<> logout();
    void cambiarServidor(const QString &url);
    void dispose();
    void descartarAviso();

    // Periodic work and employee actions.
    void arrancarTimers();
    void pararTimers();
    QCoro::Task<> latir();
    QCoro::Task<> refrescarActual();
    static Usuario conEstado(const Usuario &usuario, std::optional<EstadoActual> estado);
    QCoro::Task<> cargarDatos();
    QCoro::Task<> refrescarPanel();
    QCoro::Task<> cambiarEstado(qint64 stateTypeId);
    QCoro::Task<> extender(int minutos);
    QCoro::Task<> marcarSalida();
    // How long marcarSalida may take: the bound of the one request it sends.
    static std::chrono::milliseconds plazoSalida() { return ApiClient::limiteRespuesta(); }
    // Repeats exactly the action of accionFallida(). Does nothing while a retry or that
    // same action is still waiting for the server: a double press sends one request.
    QCoro::Task<> reintentar();
    void descartarFallo();
    // The about screen's news; an ErrorDecodificacion when the answer is not an object.
    QCoro::Task<Novedades> novedades();

Q_SIGNALS:
    void cambiado();
    void conexionCambiada();
    void accionesCambiadas();

private:
    // What a wait needs to know when it ends: whether this object still exists and
    // the session it began in is still the current one (no sign-out or failed sign-in
    // has ended it meanwhile).
    class Vigencia
    {
    public:
        explicit Vigencia(AppState *estado)
            : m_estado(estado)
            , m_sesion(estado->m_sesion)
        { }
        explicit operator bool() const { return m_estado && m_estado->m_sesion == m_sesion; }
        bool existe() const { return !m_estado.isNull(); }

    private:
        QPointer<AppState> m_estado;
        quint64 m_sesion;
    };

    ApiClient client() const;
    // The next call starts the session's HTTP client afresh: nothing of the one before
    // (connections, cookies, credentials, validators) is used again.
    void renovarCliente();
    void olvidarSesion();
    QCoro::Task<> limpiar();
    QCoro::Task<> entrar(QString usuario, QString password, Vigencia vigencia);
    QCoro::Task<> guardarToken(QString token, Vigencia vigencia);
    void avisarSesionNoGuardada();
    QCoro::Task<> esperarRed();
    QCoro::Task<> abrirSesion(Vigencia vigencia);
    static QCoro::Task<bool> descartarFallido(QPointer<AppState> self, bool descartar);
    void terminarAccion(std::optional<AccionFallida> fallo);
    void anotarCambio(qint64 stateTypeId, int delta);
    // A running timer named after its work ("latido", "panel", "actualizacion"), so
    // that the object tree of a running session tells what it is doing.
    QTimer *nuevoTimer(
        std::chrono::milliseconds periodo, void (AppState::*tick)(), const char *nombre);
    void tickActualizacion();
    void tickLatido();
    void tickPanel();
    void anotarConexion(bool sinConexion);
    void seguirJornada();
    QCoro::Task<> releerJornada(Vigencia vigencia);

    std::unique_ptr<Llavero> m_llavero;
    std::unique_ptr<Conectividad> m_conectividad;
    Periodos m_periodos;
    Jornada *m_jornada = nullptr;

    QString m_servidor;
    std::optional<QString> m_token;
    std::optional<Usuario> m_usuario;
    QList<TipoEstado> m_estados;
    QList<EmpleadoPanel> m_panel;
    std::optional<QString> m_error;
    // The HTTP client every call of this session shares; made at the first call.
    mutable std::shared_ptr<ClienteHttp> m_cliente;
    // The fingerprint of the body the rows of m_panel were read from: the same answer
    // again is not decoded or shown again.
    QByteArray m_panelHuella;
    bool m_loginSinServidor = false;
    bool m_cargando = false;
    bool m_listo = false;
    bool m_sinConexion = false;
    bool m_avisoSesionNoGuardada = false;
    bool m_avisoDado = false;
    std::optional<AccionFallida> m_fallo;
    quint64 m_fallos = 0;
    QHash<qint64, int> m_cambios; // state changes under way, per state type id
    int m_extensiones = 0;
    bool m_reintentando = false;

    QPointer<QTimer> m_timerLatido;
    QPointer<QTimer> m_timerPanel;
    QPointer<QTimer> m_timerActualizacion;
    QPointer<TiempoReal> m_tiempoReal;

    // Counts ended sessions: an answer that arrives after its session ended is dropped,
    // and a sign-in that a sign-out overtook stops.
    quint64 m_sesion = 0;
    bool m_desechado = false;
    // Panel loads started, and the number of the one whose rows are in m_panel.
    quint64 m_panelPedidos = 0;
    quint64 m_panelGuardado = 0;
};

} // namespace corvana
