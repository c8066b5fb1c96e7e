#include "app_state.h"

#include "actualizador.h"
#include "config.h"
#include "memoria.h"
#include "respuestas.h"
#include "tarea.h"

#include <QCoroSignal>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QLoggingCategory>
#include <QScopeGuard>
#include <QSettings>
#include <QUrl>
#include <exception>
#include <nlohmann/json.hpp>

namespace corvana {

Q_LOGGING_CATEGORY(lcEstado, "corvana.estado")

namespace {

const QString prefServidor = QStringLiteral("servidor");
const QString prefTokenAntiguo = QStringLiteral("token"); // left by earlier versions

std::optional<QString> noVacio(std::optional<QString> texto)
{
    if (texto && texto->isEmpty())
        return std::nullopt;
    return texto;
}

} // namespace

AppState::AppState(std::unique_ptr<Llavero> llavero, Periodos periodos, QObject *parent)
    : QObject(parent)
    , m_llavero(std::move(llavero))
    , m_periodos(periodos)
    , m_jornada(new Jornada(periodos.revisionJornada, this))
    , m_servidor(AppConfig::servidorPorDefecto)
{ }

AppState::~AppState()
{
    // Timers and the channel are children and go with this object; stop the channel
    // first so that it reconnects no more while being torn down.
    if (m_tiempoReal)
        m_tiempoReal->detener();
}

ApiClient AppState::client() const
{
    if (!m_cliente)
        m_cliente = std::make_shared<ClienteHttp>();
    return ApiClient(m_servidor, m_token, m_cliente);
}

void AppState::renovarCliente()
{
    // Calls under way keep the old client until they end; then its connections close.
    m_cliente.reset();
}

QCoro::Task<> AppState::init()
{
    QPointer<AppState> self(this);
    try {
        {
            QSettings prefs;
            m_servidor = prefs.contains(prefServidor) ? prefs.value(prefServidor).toString()
                                                      : QString(AppConfig::servidorPorDefecto);
        }
        // A store that refuses or does not answer in time counts as one without a
        // session; nothing is deleted, so a session it holds is there next time.
        const Llavero::Lectura leido = co_await m_llavero->leer();
        if (!self)
            co_return;
        std::optional<QString> token;
        if (leido.respuesta == Llavero::Respuesta::Hecho)
            token = noVacio(leido.token);
        std::optional<QString> antiguo;
        {
            QSettings prefs;
            if (prefs.contains(prefTokenAntiguo))
                antiguo = noVacio(prefs.value(prefTokenAntiguo).toString());
        }
        bool movido = true;
        if (antiguo && !token) {
            token = antiguo;
            // Only a store that answered gets it; the preference stays until the store
            // holds the token, so a store that cannot take it loses nothing.
            movido = false;
            if (leido.respuesta == Llavero::Respuesta::Hecho) {
                const auto escrito = co_await m_llavero->escribir(*antiguo);
                if (!self)
                    co_return;
                movido = escrito == Llavero::Respuesta::Hecho;
            }
            if (!movido)
                avisarSesionNoGuardada();
        }
        if (movido)
            QSettings().remove(prefTokenAntiguo);
        m_token = token;
    } catch (const std::exception &e) {
        qCWarning(lcEstado) << "could not read the stored session:" << e.what();
    }
    if (!self)
        co_return;

    if (m_token) {
        // With no network yet (a start at log-in), wait a little for it: an unreachable
        // server would end the stored session.
        co_await esperarRed();
        if (!self)
            co_return;
    }

    if (m_token) {
        const Vigencia vigencia(this);
        bool fallo = false;
        try {
            co_await abrirSesion(vigencia);
        } catch (const std::exception &e) {
            // An expired token, an unreachable server or a malformed answer alike end
            // the stored session, without a message.
            qCInfo(lcEstado) << "stored session discarded:" << e.what();
            fallo = true;
        } catch (...) {
            fallo = true;
        }
        if (!co_await descartarFallido(self, fallo && vigencia))
            co_return;
    }

    m_listo = true;
    Q_EMIT cambiado();
}

QCoro::Task<> AppState::login(QString usuario, QString password)
{
    // One sign-in at a time, whatever the screen does.
    if (m_cargando)
        co_return;
    QPointer<AppState> self(this);
    m_cargando = true;
    m_error.reset();
    m_loginSinServidor = false;
    renovarCliente();
    Q_EMIT cambiado();
    // A sign-out, or another sign-in failing, while this one waits ends the session it
    // began in: this one then stops and leaves the fields as that left them.
    const Vigencia vigencia(this);

    bool fallo = false;
    std::exception_ptr otroError;
    try {
        co_await entrar(std::move(usuario), std::move(password), vigencia);
    } catch (const ApiException &e) {
        fallo = true;
        if (vigencia) {
            m_error = e.message();
            m_loginSinServidor = e.deConexion();
        }
    } catch (...) {
        fallo = true;
        otroError = std::current_exception();
    }
    if (!co_await descartarFallido(self, fallo && vigencia))
        co_return;
    m_cargando = false;
    Q_EMIT cambiado();
    if (otroError)
        std::rethrow_exception(otroError);
}

// The end of a restore or sign-in: one that failed while its session was current leaves
// no half session, whatever failed (token, user and stored entry go). False when the
// object went away meanwhile.
QCoro::Task<bool> AppState::descartarFallido(QPointer<AppState> self, bool descartar)
{
    if (self && descartar)
        co_await self->limpiar();
    co_return !self.isNull();
}

// Sends the credentials, keeps the token (and stores it without waiting), remembers
// the server, then loads the session's data. Stops quietly once its session has ended.
QCoro::Task<> AppState::entrar(QString usuario, QString password, Vigencia vigencia)
{
    const ApiClient api = client();
    const Json respuesta = co_await api.login(usuario, password);
    if (!vigencia)
        co_return;
    m_token = tokenDeLogin(respuesta);

    // The store may take its time (a prompt to unlock it): the sign-in goes on
    // meanwhile, and a store that refuses or never answers leaves this run signed in
    // with the token in memory only.
    lanzar(guardarToken(*m_token, vigencia), "store the session");
    QSettings().setValue(prefServidor, m_servidor);
    co_await abrirSesion(vigencia);
}

QCoro::Task<> AppState::guardarToken(QString token, Vigencia vigencia)
{
    const Llavero::Respuesta respuesta = co_await m_llavero->escribir(std::move(token));
    if (respuesta != Llavero::Respuesta::Hecho && vigencia)
        avisarSesionNoGuardada();
}

void AppState::avisarSesionNoGuardada()
{
    qCWarning(lcEstado)
        << "the session will not outlive the program: the credential store did not keep it";
    // Told once per run: the store does not change its mind between sign-ins.
    if (m_avisoDado)
        return;
    m_avisoDado = true;
    m_avisoSesionNoGuardada = true;
    Q_EMIT cambiado();
}

void AppState::descartarAviso()
{
    if (!m_avisoSesionNoGuardada)
        return;
    m_avisoSesionNoGuardada = false;
    Q_EMIT cambiado();
}

void AppState::setConectividad(std::unique_ptr<Conectividad> conectividad)
{
    m_conectividad = std::move(conectividad);
}

QCoro::Task<> AppState::esperarRed()
{
    QPointer<AppState> self(this);
    if (!m_conectividad || m_conectividad->estado() != Conectividad::Estado::SinRed)
        co_return;
    // A server on this machine is there with or without a network.
    const QString host = QUrl(m_servidor).host();
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0
        || QHostAddress(host).isLoopback())
        co_return;
    qCInfo(lcEstado) << "no network: the stored session waits for it";
    QDeadlineTimer limite(m_periodos.esperaRed);
    QPointer<Conectividad> fuente = m_conectividad.get();
    while (fuente && fuente->estado() == Conectividad::Estado::SinRed && !limite.hasExpired()) {
        co_await qCoro(fuente.data(), &Conectividad::cambiada,
            std::chrono::milliseconds(limite.remainingTime()));
        if (!self)
            co_return;
    }
}

// Shared by restoring and signing in: the user, their data, then the timers. Touches
// nothing once the session it was started for has ended.
QCoro::Task<> AppState::abrirSesion(Vigencia vigencia)
{
    const ApiClient api = client();
    Usuario usuario = co_await api.me();
    if (!vigencia)
        co_return;
    m_usuario = std::move(usuario);
    co_await cargarDatos();
    if (!vigencia)
        co_return;
    arrancarTimers();
    seguirJornada();
}

void AppState::seguirJornada()
{
    m_jornada->setFin(
        m_usuario && m_usuario->isEmployee && !m_desechado ? m_usuario->workdayEnd : std::nullopt);
}

// After an extension the server holds a new end of the workday; it comes with the
// user's record. Not reading it leaves the old one: the extension itself stands.
QCoro::Task<> AppState::releerJornada(Vigencia vigencia)
{
    try {
        const ApiClient api = client();
        Usuario leido = co_await api.me();
        if (!vigencia || !m_usuario)
            co_return;
        Usuario copia = *m_usuario;
        copia.workdayEnd = leido.workdayEnd;
        m_usuario = std::move(copia);
        seguirJornada();
    } catch (...) {
        // The server's text stays out of the log: it may hold anything.
        qCInfo(lcEstado) << "workday end not read again after the extension";
    }
}

QCoro::Task<> AppState::logout()
{
    // The session ends now, in memory and on screen, whatever the server does. The
    // stored entry goes first; the server's "/logout" still carries the old token, and
    // its answer or failure changes nothing.
    auto borrado = m_llavero->borrar();
    std::optional<QCoro::Task<>> aviso;
    if (m_token) {
        aviso = [](ApiClient api) -> QCoro::Task<> {
            try {
                co_await api.logout();
            } catch (...) {
                // Signing out never fails: the session has already ended here.
            }
        }(client());
    }
    olvidarSesion();
    Q_EMIT cambiado();
    // Nothing of this object is touched from here on: it may be gone when these end.
    co_await std::move(borrado);
    if (aviso)
        co_await std::move(*aviso);
}

// Forgets the session in memory: no answer of it lands any more, its timers and
// channel stop, and token and user leave at once.
void AppState::olvidarSesion()
{
    ++m_sesion;
    pararTimers();
    m_token.reset();
    m_usuario.reset();
    m_estados = {};
    m_panel = {};
    m_panelHuella = {};
    renovarCliente();
    anotarConexion(false);
    m_avisoSesionNoGuardada = false;
    m_fallo.reset();
    m_jornada->setFin(std::nullopt);
    const bool habiaAcciones = !m_cambios.isEmpty() || m_extensiones > 0;
    m_cambios.clear();
    m_extensiones = 0;
    if (habiaAcciones)
        Q_EMIT accionesCambiadas();
    QSettings prefs;
    if (prefs.contains(prefTokenAntiguo))
        prefs.remove(prefTokenAntiguo);
}

QCoro::Task<> AppState::limpiar()
{
    olvidarSesion();
    // Last step: nothing of this object is touched after the store answers.
    co_await m_llavero->borrar();
}

void AppState::cambiarServidor(const QString &url)
{
    const QString servidor = ApiClient::normalize(url);
    if (servidor != m_servidor)
        renovarCliente();
    m_servidor = servidor;
    Q_EMIT cambiado();
}

void AppState::dispose()
{
    pararTimers();
    m_jornada->setFin(std::nullopt);
    m_desechado = true;
    disconnect(this, &AppState::cambiado, nullptr, nullptr);
}

// Periodic work.

QTimer *AppState::nuevoTimer(
    std::chrono::milliseconds periodo, void (AppState::*tick)(), const char *nombre)
{
    auto *timer = new QTimer(this);
    timer->setObjectName(QLatin1String(nombre));
    timer->setInterval(periodo);
    connect(timer, &QTimer::timeout, this, tick);
    timer->start();
    return timer;
}

void AppState::tickActualizacion()
{
    lanzar(Actualizador::buscar(m_servidor), "check for updates");
}

void AppState::tickLatido()
{
    lanzar(latir(), "heartbeat");
}

void AppState::tickPanel()
{
    lanzar(refrescarPanel(), "reload the panel");
}

void AppState::arrancarTimers()
{
    if (m_desechado)
        return; // a sign-in that ends after disposal starts nothing
    pararTimers();
    Actualizador::setServidor(m_servidor);
    m_timerActualizacion
        = nuevoTimer(m_periodos.actualizacion, &AppState::tickActualizacion, "actualizacion");
    tickActualizacion();
    if (!m_usuario)
        return;
    if (m_usuario->isEmployee)
        m_timerLatido = nuevoTimer(m_periodos.latido, &AppState::tickLatido, "latido");
    if (m_usuario->canViewPanel) {
        m_timerPanel = nuevoTimer(m_periodos.panel, &AppState::tickPanel, "panel");
        if (m_usuario->realtimeKey && m_usuario->realtimeChannel) {
            QPointer<AppState> self(this);
            auto alEvento = [self](const Json &) {
                if (self)
                    lanzar(self->refrescarPanel(), "reload the panel (real time)");
            };
            auto alConectar = [](bool) {};
            TiempoReal::Plazos plazos;
            plazos.reintento = m_periodos.unidadReintento;
            m_tiempoReal = new TiempoReal(client(), alEvento, alConectar, plazos, this);
            m_tiempoReal->configurar(*m_usuario->realtimeChannel, *m_usuario->realtimeKey);
        }
    }
}

void AppState::pararTimers()
{
    for (QPointer<QTimer> *timer : {&m_timerLatido, &m_timerPanel, &m_timerActualizacion}) {
        if (*timer) {
            (*timer)->stop();
            (*timer)->deleteLater();
        }
        *timer = nullptr;
    }
    if (m_tiempoReal) {
        m_tiempoReal->detener();
        m_tiempoReal->deleteLater();
        m_tiempoReal = nullptr;
    }
}

QCoro::Task<> AppState::latir()
{
    const Vigencia vigencia(this);
    try {
        const ApiClient api = client();
        const Json respuesta = co_await api.heartbeat();
        if (!vigencia)
            co_return;
        anotarConexion(false);
        if (!latidoPideRecarga(respuesta))
            co_return;
        co_await refrescarActual();
        if (!vigencia)
            co_return;
        Q_EMIT cambiado();
    } catch (...) {
        // background work: the next tick tries again
        if (vigencia)
            anotarConexion(true);
    }
}

void AppState::anotarConexion(bool sinConexion)
{
    if (sinConexion == m_sinConexion)
        return;
    m_sinConexion = sinConexion;
    Q_EMIT conexionCambiada();
}

QCoro::Task<> AppState::refrescarActual()
{
    const Vigencia vigencia(this);
    const ApiClient api = client();
    const Json respuesta = co_await api.actual();
    if (!vigencia)
        co_return;
    auto estado = estadoDeRespuesta(respuesta);
    if (!m_usuario)
        throw std::logic_error("sin usuario para el estado actual");
    m_usuario = conEstado(*m_usuario, std::move(estado));
}

Usuario AppState::conEstado(const Usuario &usuario, std::optional<EstadoActual> estado)
{
    Usuario copia = usuario;
    copia.state = std::move(estado);
    return copia;
}

QCoro::Task<> AppState::cargarDatos()
{
    // Data that arrives after its session ended is not stored.
    const Vigencia vigencia(this);
    if (!m_usuario)
        co_return;
    const ApiClient api = client();
    if (m_usuario->isEmployee) {
        auto estados = co_await api.estados();
        if (!vigencia)
            co_return;
        m_estados = std::move(estados);
        co_await refrescarActual();
        if (!vigencia)
            co_return;
    }
    if (m_usuario && m_usuario->canViewPanel) {
        const quint64 pedido = ++m_panelPedidos;
        auto panel = co_await api.panelSiCambio({});
        if (!vigencia || pedido < m_panelGuardado || !panel)
            co_return;
        m_panelGuardado = pedido;
        m_panel = std::move(panel->filas);
        m_panelHuella = std::move(panel->huella);
        devolverMemoriaLibre();
    }
}

QCoro::Task<> AppState::refrescarPanel()
{
    if (!m_usuario || !m_usuario->canViewPanel)
        co_return;
    const Vigencia vigencia(this);
    // Answers are decoded off this thread and may come back out of order: rows older
    // than the ones shown are dropped.
    const quint64 pedido = ++m_panelPedidos;
    try {
        const ApiClient api = client();
        auto panel = co_await api.panelSiCambio(m_panelHuella);
        if (!vigencia || pedido < m_panelGuardado)
            co_return;
        anotarConexion(false);
        // The same answer as the rows shown: nothing to rebuild or repaint.
        if (!panel)
            co_return;
        m_panelGuardado = pedido;
        m_panel = std::move(panel->filas);
        m_panelHuella = std::move(panel->huella);
        Q_EMIT cambiado();
        // The screens have let the previous rows go by now.
        devolverMemoriaLibre();
    } catch (...) {
        // background refresh: keep the rows, try again at the next tick
        if (vigencia)
            anotarConexion(true);
    }
}

// The end of an employee action still in its session: the server's message, when it
// refused, goes to the screens with what was asked; a success ends the last failure's
// notice. Either way the screens rebuild.
void AppState::terminarAccion(std::optional<AccionFallida> fallo)
{
    if (fallo) {
        m_error = fallo->mensaje;
        fallo->numero = ++m_fallos;
        m_fallo = std::move(fallo);
    } else {
        m_fallo.reset();
    }
    Q_EMIT cambiado();
}

void AppState::anotarCambio(qint64 stateTypeId, int delta)
{
    const int quedan = m_cambios.value(stateTypeId) + delta;
    if (quedan > 0)
        m_cambios.insert(stateTypeId, quedan);
    else
        m_cambios.remove(stateTypeId);
    Q_EMIT accionesCambiadas();
}

QCoro::Task<> AppState::cambiarEstado(qint64 stateTypeId)
{
    const Vigencia vigencia(this);
    anotarCambio(stateTypeId, +1);
    std::optional<AccionFallida> fallo;
    std::exception_ptr otroError;
    try {
        const ApiClient api = client();
        const Json respuesta = co_await api.cambiarEstado(stateTypeId);
        if (vigencia && m_usuario)
            m_usuario = conEstado(*m_usuario, estadoDeRespuesta(respuesta));
    } catch (const ApiException &e) {
        fallo = AccionFallida{AccionFallida::Tipo::CambioEstado, stateTypeId, {}, e.message()};
        // The session may have ended while the call ran; then nothing of it is read.
        if (vigencia) {
            for (const TipoEstado &tipo : std::as_const(m_estados)) {
                if (tipo.id == stateTypeId)
                    fallo->nombre = tipo.name;
            }
        }
    } catch (...) {
        otroError = std::current_exception();
    }
    if (vigencia) {
        anotarCambio(stateTypeId, -1);
        if (!otroError)
            terminarAccion(std::move(fallo));
    }
    if (otroError)
        std::rethrow_exception(otroError);
}

QCoro::Task<> AppState::extender(int minutos)
{
    const Vigencia vigencia(this);
    ++m_extensiones;
    Q_EMIT accionesCambiadas();
    std::optional<AccionFallida> fallo;
    std::exception_ptr otroError;
    try {
        const ApiClient api = client();
        co_await api.extender(minutos);
        if (vigencia)
            co_await refrescarActual();
        if (vigencia)
            co_await releerJornada(vigencia);
    } catch (const ApiException &e) {
        fallo = AccionFallida{AccionFallida::Tipo::Extension, minutos, {}, e.message()};
    } catch (...) {
        otroError = std::current_exception();
    }
    if (vigencia) {
        --m_extensiones;
        Q_EMIT accionesCambiadas();
        if (!otroError)
            terminarAccion(std::move(fallo));
    }
    if (otroError)
        std::rethrow_exception(otroError);
}

QCoro::Task<> AppState::reintentar()
{
    if (!m_fallo || m_reintentando)
        co_return;
    const AccionFallida accion = *m_fallo;
    const bool enCurso = accion.tipo == AccionFallida::Tipo::CambioEstado ? cambiando(accion.valor)
                                                                          : extendiendo();
    if (enCurso)
        co_return;
    QPointer<AppState> self(this);
    m_reintentando = true;
    auto restablecer = qScopeGuard([&self] {
        if (self)
            self->m_reintentando = false;
    });
    if (accion.tipo == AccionFallida::Tipo::CambioEstado)
        co_await cambiarEstado(accion.valor);
    else
        co_await extender(int(accion.valor));
}

void AppState::descartarFallo()
{
    if (!m_fallo)
        return;
    m_fallo.reset();
    Q_EMIT cambiado();
}

QCoro::Task<> AppState::marcarSalida()
{
    if (!m_usuario || !m_usuario->isEmployee || !m_token)
        co_return;
    try {
        const ApiClient api = client();
        co_await api.leave();
    } catch (...) {
        // quitting is never held up by an error
    }
}

QCoro::Task<Novedades> AppState::novedades()
{
    const ApiClient api = client();
    std::optional<Novedades> leidas = Novedades::fromJson(co_await api.novedades());
    if (!leidas)
        throw ErrorDecodificacion("la respuesta de /app/novedades debe ser un objeto JSON");
    co_return std::move(*leidas);
}

} // namespace corvana
