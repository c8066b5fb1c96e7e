#pragma once
// Shared set-up of the session-state tests: a local server answering for one user,
// private preferences and a session object with short periods.

#include "app_state.h"
#include "llavero_memoria.h"
#include "local_server.h"
#include "pusher_server.h"
#include "red_espera.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <memory>

// Readable failure messages for optional texts (found by argument-dependent lookup).
inline char *toString(const std::optional<QString> &texto)
{
    return texto ? QTest::toString(*texto) : qstrdup("<ninguno>");
}

namespace corvana::test {

inline constexpr const char *tokenServidor = "tok-123";

// A user record as "/yo" answers it.
inline QByteArray usuarioJson(bool empleado, bool panel, const QByteArray &realtime = "null")
{
    return QByteArray(R"({"id":5,"name":"Ana Pérez","username":"ana","email":"ana@x.example",)")
        + R"("roles":["agente"],"is_employee":)" + (empleado ? "true" : "false")
        + R"(,"can_view_panel":)" + (panel ? "true" : "false")
        + R"(,"campaign":"Norte","position":"Agente","state":null,"workday_end":1700030000,)"
        + R"("realtime":)" + realtime + "}";
}

inline const QByteArray estadoTrabajando
    = R"({"state":{"state_type_id":1,"name":"Trabajando","color":"#00AA00","started_at":1700000000}})";

// A 200 JSON answer that comes only after `retraso`, so a test can act meanwhile.
inline Reply tarde(
    const QByteArray &cuerpo, std::chrono::milliseconds retraso = std::chrono::milliseconds(300))
{
    Reply r = Reply::json(200, cuerpo);
    r.delay = retraso;
    return r;
}

// The ways a server treats "/logout" in the sign-out cases, as the rows of a data
// table (column "servidor"): silent for longer than the test watches, a late 200, a
// late 401, or no server at all (the test takes it away).
inline void filasLogout()
{
    QTest::addColumn<QString>("servidor");
    QTest::newRow("silent") << QStringLiteral("se calla");
    QTest::newRow("late 200") << QStringLiteral("tarde");
    QTest::newRow("answers 401") << QStringLiteral("401");
    QTest::newRow("gone") << QStringLiteral("no está");
}

// The "/logout" answer of a row of filasLogout().
inline Reply respuestaLogout(const QString &servidor)
{
    if (servidor == QLatin1String("tarde"))
        return tarde("{}", std::chrono::milliseconds(200));
    if (servidor == QLatin1String("401")) {
        Reply respuesta = Reply::json(401, R"({"message":"No autenticado"})");
        respuesta.delay = std::chrono::milliseconds(200);
        return respuesta;
    }
    // Stalls past everything the test watches, then answers.
    return tarde("{}", std::chrono::milliseconds(1500));
}

// The routes of a server that signs anyone in and describes them with `yo`.
inline void rutasSesion(LocalServer &s, const QByteArray &yo)
{
    s.route("POST", "/api/v1/login",
        Reply::json(200, QByteArray(R"({"token":")") + tokenServidor + R"("})"));
    s.route("GET", "/api/v1/yo", Reply::json(200, yo));
    s.route("GET", "/api/v1/estados",
        Reply::json(200,
            R"([{"id":1,"name":"Trabajando","color":"#00AA00"},)"
            R"({"id":2,"name":"Pausa","color":"#FFAA00"}])"));
    s.route("GET", "/api/v1/empleado", Reply::json(200, estadoTrabajando));
    s.route("GET", "/api/v1/panel",
        Reply::json(200, R"([{"id":7,"name":"Luis","campaign":"Norte","state":null}])"));
    s.route("POST", "/api/v1/logout", Reply::json(200, "{}"));
    s.route("GET", "/api/v1/empleado/heartbeat", Reply::json(200, R"({"ok":true})"));
    s.route("POST", "/api/v1/empleado/leave", Reply::json(200, "{}"));
}

// Private preferences for the whole test program. Call once, before any QSettings.
inline void preferenciasPrivadas(QTemporaryDir &dir)
{
    qputenv("XDG_CONFIG_HOME", dir.path().toUtf8());
    QCoreApplication::setOrganizationName(QStringLiteral("Corvana Ruviroda pruebas"));
    QCoreApplication::setApplicationName(QStringLiteral("estado"));
}

// Short periods so ticks come within a test; the hourly check stays out of the way.
inline Periodos periodosCortos()
{
    Periodos p;
    p.latido = std::chrono::milliseconds(40);
    p.panel = std::chrono::milliseconds(40);
    p.unidadReintento = std::chrono::milliseconds(20);
    return p;
}

inline Periodos periodosLargos()
{
    Periodos p;
    p.latido = std::chrono::hours(1);
    p.panel = std::chrono::hours(1);
    return p;
}

// Whether the session's timer of that name ("latido", "panel", "actualizacion") runs.
inline bool temporizadorActivo(const AppState &estado, const char *nombre)
{
    const auto *temporizador
        = estado.findChild<QTimer *>(QLatin1String(nombre), Qt::FindDirectChildrenOnly);
    return temporizador && temporizador->isActive();
}

// The session's periodic work as it shows from outside.
struct Trabajo
{
    bool actualizacion = false; // the update check is scheduled
    bool latido = false; // heartbeats reach the server
    bool panel = false; // panel reloads reach the server
    bool canal = false; // the real-time channel connects, or stays connected
    bool operator==(const Trabajo &) const = default;
};

inline char *toString(const Trabajo &t)
{
    return qstrdup(QByteArray("{actualizacion=") + (t.actualizacion ? "1" : "0")
        + " latido=" + (t.latido ? "1" : "0") + " panel=" + (t.panel ? "1" : "0")
        + " canal=" + (t.canal ? "1" : "0") + "}");
}

// Watches the work of a session with short `periodos` for five of them, after a moment
// for requests already under way to land, and longer until what `esperado` says runs
// has shown (bounded). Heartbeats, panel reloads and real-time handshakes are the
// requests that reach `servidor` meanwhile; an open connection on `pusher` is a channel
// too. The update check sends nothing yet, so its timer tells.
inline Trabajo observarTrabajo(const AppState &estado, const LocalServer &servidor,
    const Periodos &periodos, const Trabajo &esperado, const PusherServer *pusher = nullptr)
{
    const auto ventana = std::max(periodos.latido, periodos.panel) * 5;
    if (ventana > std::chrono::seconds(5))
        qFatal("watching the periodic work needs short periods");
    // Requests that ticks before the call had started may still land first.
    QTest::qWait(int(std::max(std::chrono::milliseconds(100), ventana / 5).count()));
    const auto pedidosGet
        = [&servidor](const QByteArray &ruta) { return servidor.requests("GET", ruta).size(); };
    const auto saludos = [&servidor] {
        return std::count_if(servidor.requests().cbegin(), servidor.requests().cend(),
            [](const Request &r) { return r.hasHeader("Upgrade"); });
    };
    const qsizetype latidos = pedidosGet("/api/v1/empleado/heartbeat");
    const qsizetype paneles = pedidosGet("/api/v1/panel");
    const auto conexiones = saludos();
    Trabajo visto;
    const auto mirar = [&] {
        visto.actualizacion = temporizadorActivo(estado, "actualizacion");
        visto.latido = pedidosGet("/api/v1/empleado/heartbeat") > latidos;
        visto.panel = pedidosGet("/api/v1/panel") > paneles;
        visto.canal = saludos() > conexiones || (pusher && pusher->openConnections() > 0);
    };
    QElapsedTimer reloj;
    reloj.start();
    // A timeout leaves `visto` short of `esperado`, which the caller's comparison shows.
    [[maybe_unused]] const bool completo = QTest::qWaitFor(
        [&] {
            mirar();
            return reloj.elapsed() >= ventana.count() && (!esperado.latido || visto.latido)
                && (!esperado.panel || visto.panel) && (!esperado.canal || visto.canal);
        },
        10000);
    mirar();
    return visto;
}

// Starts a task without waiting and raises *fin when it ends, however it ends.
inline void seguir(QCoro::Task<> tarea, bool *fin)
{
    [](QCoro::Task<> t, bool *f) -> QCoro::Task<> {
        try {
            co_await std::move(t);
        } catch (...) { }
        *f = true;
    }(std::move(tarea), fin);
}

// Base of the session-state test classes; their slots call these steps. Private
// preferences for the whole program; for each test a fresh local server and a
// session object with an in-memory credential store.
class PruebaEstado : public QObject
{
protected:
    // initTestCase
    void prepararPrograma()
    {
        QVERIFY(m_prefs.isValid());
        preferenciasPrivadas(m_prefs);
    }

    // init
    void prepararPrueba()
    {
        QSettings().clear();
        m_server = std::make_unique<LocalServer>();
        QVERIFY(m_server->listen());
    }

    // cleanup
    void terminarPrueba()
    {
        m_estado.reset();
        m_server.reset();
    }

    // A new session object whose store holds `guardado`.
    AppState &nuevo(
        std::optional<QString> guardado = std::nullopt, Periodos periodos = periodosLargos())
    {
        auto llavero = std::make_unique<LlaveroMemoria>();
        llavero->valor = std::move(guardado);
        m_llavero = llavero.get();
        m_periodos = periodos;
        m_estado = std::make_unique<AppState>(std::move(llavero), periodos);
        return *m_estado;
    }

    // The periodic work of the session from nuevo() (with short periods), as
    // observarTrabajo sees it on the test's server.
    Trabajo trabajo(const Trabajo &esperado = {}, const PusherServer *pusher = nullptr) const
    {
        return observarTrabajo(*m_estado, *m_server, m_periodos, esperado, pusher);
    }

    QTemporaryDir m_prefs;
    std::unique_ptr<LocalServer> m_server;
    std::unique_ptr<AppState> m_estado;
    LlaveroMemoria *m_llavero = nullptr; // owned by m_estado
    Periodos m_periodos;
};

} // namespace corvana::test
