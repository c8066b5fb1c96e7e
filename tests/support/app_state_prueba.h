#pragma once
// Shared set-up of the session-state tests: a local server answering for one user,
// private preferences and a session object with short periods.

#include "llavero_memoria.h"
#include "local_server.h"
#include "red_espera.h"
#include "state/app_state.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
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
        m_estado = std::make_unique<AppState>(std::move(llavero), periodos);
        return *m_estado;
    }

    QTemporaryDir m_prefs;
    std::unique_ptr<LocalServer> m_server;
    std::unique_ptr<AppState> m_estado;
    LlaveroMemoria *m_llavero = nullptr; // owned by m_estado
};

} // namespace corvana::test
