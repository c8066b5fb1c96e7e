// Soak run: a long session in one process against the local server and its Pusher
// endpoint, to see whether memory or descriptors creep. 10,000 REST exchanges
// (heartbeats mixed with reloads of a 10,000-row panel), 1,000 real-time drops and
// reconnections, 500 sign-in / sign-out cycles, all with short injected periods.
// Prints the resident memory and the open descriptors at the start, after a warm-up
// round and at the end. Goals: less than 5 MB of growth after the warm-up, and the
// descriptors back to their warm-up count. Exit status 1 when a goal is missed.
// Built with AddressSanitizer (asan preset) the same run is a leak check: the memory
// figure is printed but not judged, and LeakSanitizer reports at exit.
//
// Usage: bench_soak [scale]   (scale divides every count; 10 gives a short run)
#include "api_client.h"
#include "app_state.h"
#include "canal_prueba.h"
#include "llavero.h"
#include "llavero_memoria.h"
#include "local_server.h"
#include "pusher_server.h"
#include "respuesta_panel.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QSettings>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

using namespace corvana;
using namespace corvana::test;
using namespace std::chrono_literals;

namespace {

constexpr int filasPanel = 10000;

struct Cuentas
{
    int exchanges = 10000;
    int caidas = 1000;
    int ciclos = 500;
};

struct Medida
{
    double rssMb = 0;
    int fds = 0;
};

Medida medir()
{
    // Memory that the allocator only keeps in reserve is not a leak: give it back first.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
    Medida m;
    QFile estadoProceso(QStringLiteral("/proc/self/status"));
    if (estadoProceso.open(QIODevice::ReadOnly)) {
        for (const QByteArray &linea : estadoProceso.readAll().split('\n')) {
            if (linea.startsWith("VmRSS:"))
                m.rssMb = linea.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
        }
    }
    m.fds = int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot).size());
    return m;
}

void imprimir(const char *momento, const Medida &m)
{
    std::printf("%-22s RSS %8.1f MB   descriptores %4d\n", momento, m.rssMb, m.fds);
    std::fflush(stdout);
}

// Runs the event loop until `hecho` holds; false when `limite` passes first.
bool hasta(const std::function<bool()> &hecho, std::chrono::milliseconds limite = 20s)
{
    const QDeadlineTimer plazo(limite);
    while (!hecho()) {
        if (plazo.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}

// Runs a task to its end in the event loop; false when it threw.
bool correr(QCoro::Task<> tarea)
{
    bool fin = false;
    bool ok = true;
    [](QCoro::Task<> t, bool *f, bool *o) -> QCoro::Task<> {
        try {
            co_await std::move(t);
        } catch (...) {
            *o = false;
        }
        *f = true;
    }(std::move(tarea), &fin, &ok);
    hasta([&] { return fin; }, 60s);
    return fin && ok;
}

class Soak
{
public:
    Soak()
        : m_pusher(m_server, QString::fromLatin1(kClave), QString::fromLatin1(kSecreto))
        , m_panel(bench::respuestaPanel(filasPanel, 1700003723))
    {
        m_server.route("POST", "/api/v1/login", Reply::json(200, R"({"token":"tok-soak"})"));
        m_server.route("GET", "/api/v1/yo",
            Reply::json(200,
                QByteArray(R"({"id":1,"name":"Ana","is_employee":true,"can_view_panel":true,)")
                    + R"("state":null,"realtime":{"key":")" + kClave + R"(","channel":")" + kCanal
                    + R"("}})"));
        m_server.route("GET", "/api/v1/estados",
            Reply::json(200, R"([{"id":1,"name":"Trabajando","color":"#16A34A"}])"));
        m_server.route("GET", "/api/v1/empleado",
            Reply::json(200, R"({"state":{"state_type_id":1,"started_at":1700000000}})"));
        m_server.route("GET", "/api/v1/empleado/heartbeat", Reply::json(200, R"({"reset":false})"));
        m_server.route("GET", "/api/v1/panel", [this](const Request &) {
            return Reply::json(200, m_panelCompleto ? m_panel : QByteArray("[]"));
        });
        m_server.route("POST", "/api/v1/logout", Reply::json(200, "{}"));
        if (!m_server.listen())
            qFatal("the local server does not listen");
    }

    // Heartbeats, and every tenth exchange a reload of the whole panel.
    bool exchanges(int n)
    {
        AppState *estado = entrar();
        if (!estado)
            return false;
        m_panelCompleto = true;
        bool ok = true;
        for (int i = 0; ok && i < n; ++i) {
            ok = correr(i % 10 == 9 ? estado->refrescarPanel() : estado->latir());
            olvidar();
        }
        ok = ok && estado->panel().size() == filasPanel;
        m_panelCompleto = false;
        return salir() && ok;
    }

    // The server drops the channel, alternately with a close frame and by cutting the
    // connection; each time the client must come back subscribed.
    bool caidas(int n)
    {
        AppState *estado = entrar();
        if (!estado || !suscrito())
            return false;
        for (int i = 0; i < n; ++i) {
            const int antes = m_pusher.connectionsAccepted();
            m_pusher.dropAll(i % 2 ? PusherServer::Drop::Abort : PusherServer::Drop::Close);
            if (!hasta([&] { return m_pusher.connectionsAccepted() > antes; }) || !suscrito()) {
                std::fprintf(stderr, "caída %d: sin reconexión\n", i);
                return false;
            }
            olvidar();
        }
        return salir();
    }

    bool ciclos(int n)
    {
        for (int i = 0; i < n; ++i) {
            if (!entrar() || !suscrito() || !salir())
                return false;
            olvidar();
        }
        return true;
    }

private:
    // The servers log every request and frame for tests to inspect; here that log
    // would be the memory that grows, so it is dropped as the run goes.
    void olvidar()
    {
        m_server.clearRequests();
        m_pusher.clearReceived();
    }

    bool suscrito()
    {
        return hasta([&] {
            const int ultima = m_pusher.lastConnection();
            return ultima && m_pusher.subscriptions(ultima).contains(QLatin1String(kCanal));
        });
    }

    AppState *entrar()
    {
        Periodos periodos;
        // Only what the run drives: no tick of its own gets in the way.
        periodos.latido = 1h;
        periodos.panel = 1h;
        periodos.unidadReintento = 1ms;
        m_estado = std::make_unique<AppState>(std::make_unique<LlaveroMemoria>(), periodos);
        m_estado->cambiarServidor(m_server.url());
        if (!correr(m_estado->login(QStringLiteral("ana"), QStringLiteral("secreta")))
            || !m_estado->usuario())
            return nullptr;
        return m_estado.get();
    }

    bool salir()
    {
        const bool ok = correr(m_estado->logout());
        m_estado->dispose();
        m_estado.reset();
        // Closed connections reach the server's side before the next step counts them.
        return hasta([&] {
            return m_server.openConnections() == 0 && m_pusher.openConnections() == 0;
        }) && ok;
    }

    LocalServer m_server;
    PusherServer m_pusher;
    QByteArray m_panel;
    bool m_panelCompleto = false;
    std::unique_ptr<AppState> m_estado;
};

// One pass of the three phases, each timed.
bool ronda(Soak &soak, const Cuentas &c)
{
    QElapsedTimer reloj;
    reloj.start();
    const auto fase = [&](const char *nombre, bool ok) {
        const double segundos = reloj.elapsed() / 1000.0;
        const Medida m = medir();
        std::printf(
            "  %-22s %7.1f s   RSS %6.1f MB%s\n", nombre, segundos, m.rssMb, ok ? "" : "  FALLÓ");
        reloj.restart();
        std::fflush(stdout);
        return ok;
    };
    return fase("intercambios REST", soak.exchanges(c.exchanges))
        && fase("caídas del canal", soak.caidas(c.caidas))
        && fase("ciclos de sesión", soak.ciclos(c.ciclos));
}

} // namespace

int main(int argc, char **argv)
{
    // The diagnostic log and the preferences go to a folder of this run.
    QTemporaryDir casa;
    qputenv("HOME", casa.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", casa.path().toUtf8());
    // The console output is the figures; the modules' debug lines would drown them.
    QLoggingCategory::setFilterRules(QStringLiteral("corvana.*.debug=false\ncorvana.*.info=false"));
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Corvana Ruviroda soak"));
    const int escala = argc > 1 ? qMax(1, QByteArray(argv[1]).toInt()) : 1;

    Cuentas total;
    total.exchanges /= escala;
    total.caidas /= escala;
    total.ciclos /= escala;
    // The warm-up ends where memory levels off: the allocator settles its large blocks
    // (the 10,000-row panels) only after some 2,000 exchanges, and stays flat after.
    Cuentas calentamiento{total.exchanges / 5, total.caidas / 10, total.ciclos / 10};

    const Medida inicio = medir();
    imprimir("inicio", inicio);
    int estado = 0;
    {
        Soak soak;
        if (!ronda(soak, calentamiento)) {
            std::fprintf(stderr, "falló la ronda de calentamiento\n");
            return 2;
        }
        const Medida caliente = medir();
        imprimir("tras el calentamiento", caliente);

        QElapsedTimer reloj;
        reloj.start();
        if (!ronda(soak, total)) {
            std::fprintf(stderr, "falló la corrida\n");
            return 2;
        }
        const Medida fin = medir();
        imprimir("al final", fin);
        std::printf("%d intercambios REST, %d caídas, %d ciclos en %.1f s\n", total.exchanges,
            total.caidas, total.ciclos, reloj.elapsed() / 1000.0);

        const double crecimiento = fin.rssMb - caliente.rssMb;
#if defined(__SANITIZE_ADDRESS__)
        // AddressSanitizer keeps freed memory in quarantine: the growth says nothing
        // here. What this build judges is the leak report at exit.
        const bool memoria = true;
        const char *veredicto = "no se juzga con AddressSanitizer";
#else
        const bool memoria = crecimiento < 5.0;
        const char *veredicto = memoria ? "cumplido" : "NO cumplido";
#endif
        std::printf("crecimiento tras el calentamiento: %.1f MB (objetivo < 5): %s\n", crecimiento,
            veredicto);
        const bool descriptores = fin.fds <= caliente.fds;
        std::printf("descriptores: %d tras el calentamiento, %d al final: %s\n", caliente.fds,
            fin.fds, descriptores ? "cumplido" : "NO cumplido");
        estado = memoria && descriptores ? 0 : 1;
    }
    QSettings().clear();
    return estado;
}
