// The session over a slow network: 100 ms round trip, TLS, against the local server.
// Measures a sign-in, a state change from the click to the state shown on the
// employee's screen, and a 10,000-row panel reload, each on a new connection (cold)
// and on one kept alive (warm); then a signed-in employee (heartbeat every 30 s) and a
// supervisor (panel every 10 s) through a whole hour with every period divided by the
// scale, counting the TCP connections and TLS handshakes that hour costs the server.
// Goals: a warm state change within one round trip plus the server's time plus 20 ms;
// at most 2 TLS handshakes per hour per signed-in user while the server keeps the
// connection. Not a test: it prints its figures and says whether the goals held.
//
// The delay: inside a private network namespace (unshare -n), as root, with the
// kernel's netem qdisc, "tc qdisc add dev lo root netem delay 25ms" (the relay below
// stays in the path to count handshakes, so every byte crosses the loopback twice: 50 ms
// each way). Where netem is missing, or outside a private namespace, the relay itself
// holds every byte 50 ms in each direction, in order, and a new connection's first bytes
// one round trip more (the TCP handshake, which a relay cannot delay). The output says
// which one was used. The relay models latency only: no bandwidth limit, loss or slow
// start.
//
// Usage: bench_red [--escala N] [--sin-hora]
//   --escala N   the hour's periods are divided by N (default 20: a 3-minute hour)
//   --sin-hora   only the timed operations, not the hour
#include "app_state.h"
#include "empleado_controles.h"
#include "empleado_page.h"
#include "llavero_memoria.h"
#include "local_server.h"
#include "respuesta_panel.h"
#include "theme.h"

#include <QApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QMutex>
#include <QProcess>
#include <QSettings>
#include <QSslConfiguration>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace corvana;
using namespace corvana::test;
using namespace std::chrono_literals;

namespace {

using Reloj = std::chrono::steady_clock;
using Ms = std::chrono::duration<double, std::milli>;

constexpr int filasPanel = 10000;
constexpr auto idaYVuelta = 100ms;
// nginx's default keepalive_timeout: how long the server keeps an idle connection.
constexpr auto reposoServidor = 75s;

double ms(Reloj::duration d)
{
    return Ms(d).count();
}

// What the first TLS handshake message of one direction of a connection says.
struct Saludo
{
    bool completo = false; // read to its end (or known not to be TLS)
    bool tls = false;
    bool tls13 = false;
    bool resumir = false; // ClientHello: offers a session to resume; ServerHello: resumed
    QByteArray sesion; // legacy session id
};

quint32 numero(const QByteArray &d, qsizetype p, int bytes)
{
    quint32 n = 0;
    for (int i = 0; i < bytes; ++i)
        n = (n << 8) | static_cast<unsigned char>(d.at(p + i));
    return n;
}

// Reads a ClientHello (type 1) or ServerHello (type 2) from the first bytes of a
// direction; incomplete until the whole first record has arrived.
Saludo leerSaludo(const QByteArray &d, int tipo)
{
    Saludo s;
    if (d.size() >= 1 && d.at(0) != 22) {
        s.completo = true; // not a TLS handshake record
        return s;
    }
    if (d.size() < 5)
        return s;
    const qsizetype fin = 5 + numero(d, 3, 2);
    if (d.size() < fin)
        return s;
    s.completo = true;
    qsizetype p = 5;
    if (fin < p + 4 || static_cast<unsigned char>(d.at(p)) != tipo)
        return s;
    p += 4 + 2 + 32; // handshake header, legacy version, random
    if (fin < p + 1)
        return s;
    const int largoSesion = static_cast<unsigned char>(d.at(p));
    s.sesion = d.mid(p + 1, largoSesion);
    p += 1 + largoSesion;
    if (tipo == 1) {
        if (fin < p + 2)
            return s;
        p += 2 + numero(d, p, 2); // cipher suites
        if (fin < p + 1)
            return s;
        p += 1 + static_cast<unsigned char>(d.at(p)); // compression methods
    } else {
        p += 2 + 1; // cipher suite, compression method
    }
    s.tls = true;
    if (fin < p + 2)
        return s;
    const qsizetype finExtensiones = std::min(fin, p + 2 + qsizetype(numero(d, p, 2)));
    p += 2;
    while (p + 4 <= finExtensiones) {
        const quint32 extension = numero(d, p, 2);
        const quint32 largo = numero(d, p + 2, 2);
        if (extension == 41) // pre_shared_key: offered, or (server) accepted
            s.resumir = true;
        if (extension == 35 && largo > 0 && tipo == 1) // a TLS 1.2 session ticket
            s.resumir = true;
        if (extension == 43 && tipo == 2) // supported_versions: TLS 1.3
            s.tls13 = true;
        p += 4 + largo;
    }
    return s;
}

// What the relay counted.
struct Cuenta
{
    int conexiones = 0;
    int saludos = 0; // TLS handshakes (every connection here starts with one)
    int reanudados = 0; // of which resumed a session
    int ofrecidos = 0; // connections whose client offered a session to resume
    int abiertasMax = 0; // connections open at once, at most
    std::vector<double> servidorMs; // from a request's last byte to the answer's first
};

class Relevo;

// One relayed connection: two sockets and, per direction, the bytes waiting for their
// time. A direction's bytes all wait the same delay, so they stay in order.
class Tramo : public QObject
{
public:
    Tramo(QTcpSocket *cliente, quint16 destino, Relevo &relevo);
    // The sockets go with this object; what they signal on the way is not for it.
    ~Tramo() override
    {
        m_servidor.disconnect(this);
        m_cliente->disconnect(this);
    }

private:
    struct Trozo
    {
        Reloj::time_point cuando;
        QByteArray datos;
        bool fin = false;
    };
    struct Sentido
    {
        QTcpSocket *desde = nullptr;
        QTcpSocket *hacia = nullptr;
        std::deque<Trozo> cola;
        QTimer reloj;
        QByteArray inicio;
        Saludo saludo;
        bool terminado = false;
    };

    void leer(Sentido &s);
    void encolar(Sentido &s, QByteArray datos, bool fin);
    void programar(Sentido &s);
    void entregar(Sentido &s);

    Relevo &m_relevo;
    QTcpSocket *m_cliente;
    QTcpSocket m_servidor;
    Sentido m_subida; // client to server
    Sentido m_bajada; // server to client
    Reloj::time_point m_abierta = Reloj::now();
    std::optional<Reloj::time_point> m_esperaRespuesta;
    Saludo m_saludoCliente;
};

// A TCP relay on 127.0.0.1 in front of the server: delays (see the top of the file) and
// counts connections and handshakes.
class Relevo : public QObject
{
public:
    Relevo(quint16 destino, std::chrono::milliseconds retraso)
        : m_destino(destino)
        , m_retraso(retraso)
    {
        connect(&m_escucha, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *cliente = m_escucha.nextPendingConnection())
                (new Tramo(cliente, m_destino, *this))->setParent(this);
        });
    }

    bool escuchar() { return m_escucha.listen(QHostAddress::LocalHost); }
    quint16 puerto() const { return m_escucha.serverPort(); }
    std::chrono::milliseconds retraso() const { return m_retraso; }

    Cuenta cuenta() const
    {
        QMutexLocker cerrojo(&m_cerrojo);
        return m_cuenta;
    }
    void olvidar()
    {
        QMutexLocker cerrojo(&m_cerrojo);
        m_cuenta = {};
        m_cuenta.abiertasMax = m_abiertas;
    }

    void abierta()
    {
        QMutexLocker cerrojo(&m_cerrojo);
        ++m_cuenta.conexiones;
        ++m_abiertas;
        m_cuenta.abiertasMax = std::max(m_cuenta.abiertasMax, m_abiertas);
    }
    void cerrada()
    {
        QMutexLocker cerrojo(&m_cerrojo);
        --m_abiertas;
    }
    void saludo(const Saludo &cliente, const Saludo &servidor)
    {
        QMutexLocker cerrojo(&m_cerrojo);
        if (!servidor.tls)
            return;
        ++m_cuenta.saludos;
        // TLS 1.3 says so with its pre_shared_key; 1.2 by echoing the offered session.
        const bool reanudado = servidor.tls13
            ? servidor.resumir
            : !servidor.sesion.isEmpty() && servidor.sesion == cliente.sesion;
        m_cuenta.reanudados += reanudado ? 1 : 0;
        m_cuenta.ofrecidos += cliente.resumir ? 1 : 0;
    }
    void tiempoServidor(double ms)
    {
        QMutexLocker cerrojo(&m_cerrojo);
        m_cuenta.servidorMs.push_back(ms);
    }

private:
    QTcpServer m_escucha;
    quint16 m_destino;
    std::chrono::milliseconds m_retraso;
    mutable QMutex m_cerrojo;
    Cuenta m_cuenta;
    int m_abiertas = 0;
};

Tramo::Tramo(QTcpSocket *cliente, quint16 destino, Relevo &relevo)
    : m_relevo(relevo)
    , m_cliente(cliente)
{
    cliente->setParent(this);
    m_relevo.abierta();
    m_subida.desde = cliente;
    m_subida.hacia = &m_servidor;
    m_bajada.desde = &m_servidor;
    m_bajada.hacia = cliente;
    for (Sentido *s : {&m_subida, &m_bajada}) {
        s->reloj.setSingleShot(true);
        s->reloj.setTimerType(Qt::PreciseTimer);
        connect(&s->reloj, &QTimer::timeout, this, [this, s] { entregar(*s); });
        connect(s->desde, &QTcpSocket::readyRead, this, [this, s] { leer(*s); });
        connect(s->desde, &QTcpSocket::disconnected, this, [this, s] {
            leer(*s);
            encolar(*s, {}, true);
        });
    }
    m_servidor.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    cliente->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // Bytes the client sends before this connects wait in the socket's buffer.
    m_servidor.connectToHost(QHostAddress::LocalHost, destino);
    leer(m_subida);
}

void Tramo::leer(Sentido &s)
{
    const QByteArray datos = s.desde->readAll();
    if (datos.isEmpty())
        return;
    if (&s == &m_bajada && m_esperaRespuesta) {
        m_relevo.tiempoServidor(ms(Reloj::now() - *m_esperaRespuesta));
        m_esperaRespuesta.reset();
    }
    if (!s.saludo.completo) {
        s.inicio += datos;
        s.saludo = leerSaludo(s.inicio, &s == &m_subida ? 1 : 2);
        if (s.saludo.completo) {
            s.inicio.clear();
            if (&s == &m_subida)
                m_saludoCliente = s.saludo;
            else
                m_relevo.saludo(m_saludoCliente, s.saludo);
        }
    }
    encolar(s, datos, false);
}

void Tramo::encolar(Sentido &s, QByteArray datos, bool fin)
{
    if (s.terminado)
        return;
    Reloj::time_point cuando = Reloj::now() + m_relevo.retraso();
    // A real connection's first bytes leave only after the TCP handshake's round trip.
    if (&s == &m_subida)
        cuando = std::max(cuando, m_abierta + 3 * m_relevo.retraso());
    if (fin)
        s.terminado = true;
    s.cola.push_back({cuando, std::move(datos), fin});
    if (!s.reloj.isActive())
        programar(s);
}

void Tramo::programar(Sentido &s)
{
    if (s.cola.empty())
        return;
    const double falta = ms(s.cola.front().cuando - Reloj::now());
    s.reloj.start(std::max(0, int(std::ceil(falta))));
}

void Tramo::entregar(Sentido &s)
{
    const Reloj::time_point ahora = Reloj::now();
    while (!s.cola.empty() && s.cola.front().cuando <= ahora + 500us) {
        Trozo trozo = std::move(s.cola.front());
        s.cola.pop_front();
        if (trozo.fin) {
            s.hacia->disconnectFromHost();
            // Both ways ended: this connection is done once the other end closes too.
            if (m_subida.terminado && m_bajada.terminado && m_subida.cola.empty()
                && m_bajada.cola.empty()) {
                m_relevo.cerrada();
                deleteLater();
                return;
            }
            continue;
        }
        s.hacia->write(trozo.datos);
        if (&s == &m_subida)
            m_esperaRespuesta = Reloj::now();
    }
    programar(s);
}

// The server, the relay in front of it and what they answer, for one kind of user. All
// of it lives on the network thread, so that the relay's timing does not wait for the
// program's work on the GUI thread.
class Origen
{
public:
    Origen(bool supervisor, std::chrono::milliseconds retraso)
        : m_servidor(LocalServer::Mode::Tls)
        , m_panel{bench::respuestaPanel(filasPanel, 1700003723),
              bench::respuestaPanel(filasPanel, 1700003724)}
    {
        m_servidor.setKeepAlive(true, reposoServidor);
        m_servidor.setCompresion(true); // as a front server that compresses JSON
        m_servidor.route("POST", "/api/v1/login", Reply::json(200, R"({"token":"tok-red"})"));
        m_servidor.route("GET", "/api/v1/yo",
            Reply::json(200,
                QByteArray(
                    R"({"id":5,"name":"Ana Pérez","username":"ana","email":"ana@x.example",)")
                    + R"("roles":["agente"],"is_employee":)" + (supervisor ? "false" : "true")
                    + R"(,"can_view_panel":)" + (supervisor ? "true" : "false")
                    + R"(,"campaign":"Norte","position":"Agente","state":null,)"
                    + R"("workday_end":1700030000,"realtime":null})"));
        m_servidor.route("GET", "/api/v1/estados",
            Reply::json(200,
                R"([{"id":1,"name":"Trabajando","color":"#16A34A"},)"
                R"({"id":2,"name":"Pausa","color":"#F59E0B"}])"));
        m_servidor.route("GET", "/api/v1/empleado",
            [this](const Request &) { return Reply::json(200, estado()); });
        m_servidor.route("POST", "/api/v1/empleado/estado", [this](const Request &r) {
            m_estado = r.body.contains(R"("state_type_id":2)") ? 2 : 1;
            return Reply::json(200, estado());
        });
        m_servidor.route(
            "GET", "/api/v1/empleado/heartbeat", Reply::json(200, R"({"reset":false})"));
        m_servidor.route("GET", "/api/v1/panel", [this](const Request &) {
            const int cual = m_panelCambia ? ++m_version % 2 : 0;
            return Reply::json(200, m_panel[cual]);
        });
        m_servidor.route("POST", "/api/v1/logout", Reply::json(200, "{}"));
        if (!m_servidor.listen())
            qFatal("the local server does not listen");
        m_relevo = std::make_unique<Relevo>(m_servidor.port(), retraso);
        if (!m_relevo->escuchar())
            qFatal("the relay does not listen");
    }

    QString url() const { return QStringLiteral("https://127.0.0.1:%1").arg(m_relevo->puerto()); }
    LocalServer &servidor() { return m_servidor; }
    Relevo &relevo() { return *m_relevo; }
    // Every panel answer differs from the one before (decoded each time), or not.
    void setPanelCambia(bool cambia) { m_panelCambia = cambia; }

private:
    QByteArray estado() const
    {
        return R"({"state":{"state_type_id":)" + QByteArray::number(m_estado.load())
            + R"(,"name":")" + (m_estado == 2 ? "Pausa" : "Trabajando")
            + R"(","color":"#16A34A","started_at":)"
            + QByteArray::number(QDateTime::currentSecsSinceEpoch()) + "}}";
    }

    LocalServer m_servidor;
    std::unique_ptr<Relevo> m_relevo;
    QByteArray m_panel[2];
    std::atomic<bool> m_panelCambia{false};
    std::atomic<int> m_version{0};
    std::atomic<qint64> m_estado{1};
};

// The thread the servers and relays live on; `en` runs a step there and waits for it.
class HiloRed
{
public:
    HiloRed()
    {
        m_hilo.start();
        m_contexto.moveToThread(&m_hilo);
    }
    ~HiloRed()
    {
        m_hilo.quit();
        m_hilo.wait();
    }
    void en(const std::function<void()> &paso)
    {
        QMetaObject::invokeMethod(&m_contexto, paso, Qt::BlockingQueuedConnection);
    }

private:
    QThread m_hilo;
    QObject m_contexto;
};

// Runs the event loop until `hecho` holds, looking every millisecond (the times that
// matter are taken where things happen, not here); false when `limite` passes first.
bool hasta(const std::function<bool()> &hecho, std::chrono::milliseconds limite = 30s)
{
    if (hecho())
        return true;
    const QDeadlineTimer plazo(limite, Qt::PreciseTimer);
    QEventLoop bucle;
    QTimer mirar;
    mirar.setTimerType(Qt::PreciseTimer);
    bool ok = false;
    QObject::connect(&mirar, &QTimer::timeout, &bucle, [&] {
        ok = hecho();
        if (ok || plazo.hasExpired())
            bucle.quit();
    });
    mirar.start(1);
    bucle.exec();
    return ok;
}

void esperar(std::chrono::milliseconds tiempo)
{
    const QDeadlineTimer plazo(tiempo, Qt::PreciseTimer);
    hasta([&] { return plazo.hasExpired(); }, tiempo + 1s);
}

// Runs a task to its end in the event loop: when it ended, or nothing when it threw or
// did not end within a minute.
std::optional<Reloj::time_point> correr(QCoro::Task<> tarea)
{
    bool fin = false;
    std::optional<Reloj::time_point> cuando;
    [](QCoro::Task<> t, bool *f, std::optional<Reloj::time_point> *c) -> QCoro::Task<> {
        try {
            co_await std::move(t);
            *c = Reloj::now();
        } catch (...) { }
        *f = true;
    }(std::move(tarea), &fin, &cuando);
    hasta([&] { return fin; }, 60s);
    return cuando;
}

struct Resumen
{
    double mediana = 0;
    double minimo = 0;
    double maximo = 0;
};

Resumen resumir(std::vector<double> v)
{
    if (v.empty())
        return {};
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    const double mediana = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    return {mediana, v.front(), v.back()};
}

// One timed operation: its samples and what each cost the server.
struct Medida
{
    std::vector<double> ms;
    int conexiones = 0;
    int saludos = 0;
    int reanudados = 0;
    int ofrecidos = 0;
    int peticiones = 0;
};

void imprimir(const char *nombre, const Medida &m)
{
    const Resumen r = resumir(m.ms);
    const double n = double(std::max<size_t>(1, m.ms.size()));
    // Padded by characters, not bytes: the names have accents.
    const QByteArray relleno(std::max<qsizetype>(0, 50 - QString::fromUtf8(nombre).size()), ' ');
    std::printf("  %s%s %8.1f %8.1f %8.1f   %4.1f %4.1f %4.1f %4.1f %4.1f\n", nombre,
        relleno.constData(), r.mediana, r.minimo, r.maximo, m.peticiones / n, m.conexiones / n,
        m.saludos / n, m.reanudados / n, m.ofrecidos / n);
    std::fflush(stdout);
}

// "mín" and "máx" take one byte more than they show.
void cabecera(const char *titulo)
{
    std::printf("\n%s\n  %-50s %8s %9s %9s   %4s %4s %4s %4s %4s\n", titulo, "", "mediana", "mín",
        "máx", "pet", "con", "tls", "rean", "ofr");
}

class Banco
{
public:
    Banco(HiloRed &hilo, std::chrono::milliseconds retraso)
        : m_hilo(hilo)
    {
        m_hilo.en([&] {
            m_empleado = std::make_unique<Origen>(false, retraso);
            m_supervisor = std::make_unique<Origen>(true, retraso);
        });
    }
    ~Banco()
    {
        m_hilo.en([&] {
            m_empleado.reset();
            m_supervisor.reset();
        });
    }

    Origen &empleado() { return *m_empleado; }
    Origen &supervisor() { return *m_supervisor; }

    // Counts from here on, for `o`.
    void empezar(Origen &o)
    {
        m_hilo.en([&] {
            o.relevo().olvidar();
            o.servidor().clearRequests();
            m_aceptadas = o.servidor().connectionsAccepted();
        });
    }
    // Adds what the server saw since `empezar` to `m`, with `muestra` for the samples.
    void anotar(Origen &o, Medida &m, std::optional<double> muestra)
    {
        m_hilo.en([&] {
            const Cuenta c = o.relevo().cuenta();
            m.conexiones += o.servidor().connectionsAccepted() - m_aceptadas;
            m.saludos += c.saludos;
            m.reanudados += c.reanudados;
            m.ofrecidos += c.ofrecidos;
            m.peticiones += int(o.servidor().requests().size());
            m_servidorMs.insert(m_servidorMs.end(), c.servidorMs.begin(), c.servidorMs.end());
        });
        if (muestra)
            m.ms.push_back(*muestra);
    }
    void reposo(Origen &o, std::chrono::milliseconds cierre)
    {
        m_hilo.en([&] { o.servidor().setKeepAlive(true, cierre); });
    }
    int abiertas(Origen &o)
    {
        int n = 0;
        m_hilo.en([&] { n = o.servidor().openConnections(); });
        return n;
    }
    Cuenta cuenta(Origen &o)
    {
        Cuenta c;
        m_hilo.en([&] { c = o.relevo().cuenta(); });
        return c;
    }
    int peticiones(Origen &o, const QByteArray &metodo, const QByteArray &ruta)
    {
        int n = 0;
        m_hilo.en([&] { n = int(o.servidor().requests(metodo, ruta).size()); });
        return n;
    }
    int aceptadas(Origen &o)
    {
        int n = 0;
        m_hilo.en([&] { n = o.servidor().connectionsAccepted(); });
        return n;
    }
    // The server's times seen since the last call.
    std::vector<double> tiemposServidor() { return std::exchange(m_servidorMs, {}); }

private:
    HiloRed &m_hilo;
    std::unique_ptr<Origen> m_empleado;
    std::unique_ptr<Origen> m_supervisor;
    int m_aceptadas = 0;
    std::vector<double> m_servidorMs;
};

std::unique_ptr<AppState> sesion(Origen &o, Periodos periodos)
{
    auto estado = std::make_unique<AppState>(std::make_unique<LlaveroMemoria>(), periodos);
    estado->cambiarServidor(o.url());
    return estado;
}

Periodos sinTrabajoPropio()
{
    Periodos p;
    p.latido = 1h;
    p.panel = 1h;
    p.actualizacion = 1h;
    return p;
}

// Signs out and waits until the server has seen every connection of the session close.
void salir(Banco &banco, Origen &o, std::unique_ptr<AppState> &estado)
{
    correr(estado->logout());
    estado->dispose();
    estado.reset();
    hasta([&] { return banco.abiertas(o) == 0; }, 10s);
}

bool iniciosDeSesion(Banco &banco, int veces)
{
    cabecera("Inicio de sesión (conexión nueva: sesión nueva), ms");
    for (const bool supervisor : {false, true}) {
        Origen &o = supervisor ? banco.supervisor() : banco.empleado();
        Medida m;
        for (int i = 0; i < veces; ++i) {
            auto estado = sesion(o, sinTrabajoPropio());
            banco.empezar(o);
            const auto inicio = Reloj::now();
            const auto fin
                = correr(estado->login(QStringLiteral("ana"), QStringLiteral("secreta")));
            if (!fin || !estado->usuario()) {
                std::fprintf(stderr, "sign-in failed\n");
                return false;
            }
            banco.anotar(o, m, ms(*fin - inicio));
            salir(banco, o, estado);
        }
        imprimir(supervisor ? "supervisor (con el panel de 10.000 filas)"
                            : "empleada (usuario, estados, estado actual)",
            m);
    }
    banco.tiemposServidor();
    return true;
}

// Watches a state button for the first paint that shows it as the current state.
class Pintado : public QObject
{
public:
    explicit Pintado(BotonEstado *boton)
        : m_boton(boton)
    {
        boton->installEventFilter(this);
    }
    std::optional<Reloj::time_point> momento;

protected:
    bool eventFilter(QObject *objeto, QEvent *evento) override
    {
        if (objeto == m_boton && evento->type() == QEvent::Paint && m_boton->esActual() && !momento)
            momento = Reloj::now();
        return false;
    }

private:
    BotonEstado *m_boton;
};

struct CambioEstado
{
    Medida pantalla; // click to the button painted as current
    Medida senal; // click to AppState's change with the new state
    std::vector<double> servidorMs;
};

bool cambiosDeEstado(Banco &banco, int calientes, int frios, double *objetivo, double *mediana)
{
    Origen &o = banco.empleado();
    auto estado = sesion(o, sinTrabajoPropio());
    if (!correr(estado->login(QStringLiteral("ana"), QStringLiteral("secreta")))) {
        std::fprintf(stderr, "sign-in failed\n");
        return false;
    }
    auto pantalla = std::make_unique<EmpleadoVista>(*estado);
    EmpleadoVista &vista = *pantalla;
    vista.resize(1100, 720);
    vista.show();
    if (!hasta([&] { return vista.windowHandle() && vista.windowHandle()->isExposed(); })) {
        std::fprintf(stderr, "the employee's screen was not shown\n");
        return false;
    }
    QCoreApplication::processEvents();

    const auto cambiar = [&](CambioEstado &c) {
        const QList<BotonEstado *> botones = vista.findChildren<BotonEstado *>();
        BotonEstado *destino = nullptr;
        for (BotonEstado *b : botones) {
            if (!b->esActual())
                destino = b;
        }
        if (!destino)
            return false;
        const qint64 id = destino->id();
        Pintado pintado(destino);
        std::optional<Reloj::time_point> senal;
        const auto conexion = QObject::connect(estado.get(), &AppState::cambiado, [&] {
            if (!senal && estado->usuario() && estado->usuario()->state
                && estado->usuario()->state->stateTypeId == id)
                senal = Reloj::now();
        });
        banco.empezar(o);
        const auto inicio = Reloj::now();
        // What a mouse release on the button emits.
        destino->click();
        const bool ok = hasta([&] { return pintado.momento.has_value(); }, 30s);
        QObject::disconnect(conexion);
        if (!ok || !senal)
            return false;
        banco.anotar(o, c.pantalla, ms(*pintado.momento - inicio));
        banco.anotar(o, c.senal, ms(*senal - inicio));
        const auto servidor = banco.tiemposServidor();
        c.servidorMs.insert(c.servidorMs.end(), servidor.begin(), servidor.end());
        return true;
    };

    cabecera("Cambio de estado: del clic al estado en la pantalla de la empleada, ms");
    CambioEstado caliente;
    for (int i = 0; i < calientes; ++i) {
        if (!cambiar(caliente)) {
            std::fprintf(stderr, "the state change did not reach the screen\n");
            return false;
        }
        esperar(200ms);
    }
    // Cold: the server closes the idle connection first (the close applies from the
    // next answer on), so the click pays for a new one.
    banco.reposo(o, 150ms);
    correr(estado->latir());
    CambioEstado frio;
    for (int i = 0; i < frios; ++i) {
        esperar(500ms);
        if (!cambiar(frio)) {
            std::fprintf(stderr, "the state change did not reach the screen\n");
            return false;
        }
    }
    banco.reposo(o, reposoServidor);
    imprimir("en caliente, hasta la pantalla", caliente.pantalla);
    imprimir("en caliente, hasta la señal de AppState", caliente.senal);
    imprimir("en frío (conexión nueva)", frio.pantalla);
    const Resumen servidor = resumir(caliente.servidorMs);
    *objetivo = ms(idaYVuelta) + servidor.mediana + 20;
    *mediana = resumir(caliente.pantalla.ms).mediana;
    std::printf("  tiempo del servidor (en caliente; del último byte de la petición al primero de "
                "la respuesta, y en una conexión nueva también los pasos del saludo TLS): "
                "mediana %.2f ms, máx %.2f ms\n",
        servidor.mediana, servidor.maximo);
    // The screen goes before the session it shows.
    pantalla.reset();
    salir(banco, o, estado);
    return true;
}

bool recargasDePanel(Banco &banco, int calientes, int frias)
{
    Origen &o = banco.supervisor();
    auto estado = sesion(o, sinTrabajoPropio());
    if (!correr(estado->login(QStringLiteral("ana"), QStringLiteral("secreta")))
        || estado->panel().size() != filasPanel) {
        std::fprintf(stderr, "sign-in failed\n");
        return false;
    }
    const auto recargar = [&](Medida &m) {
        banco.empezar(o);
        const auto inicio = Reloj::now();
        const auto fin = correr(estado->refrescarPanel());
        if (!fin || estado->panel().size() != filasPanel || estado->sinConexion())
            return false;
        banco.anotar(o, m, ms(*fin - inicio));
        return true;
    };
    cabecera("Recarga del panel de 10.000 filas, ms");
    o.setPanelCambia(true);
    Medida caliente;
    Medida tranquila;
    Medida fria;
    bool ok = true;
    for (int i = 0; ok && i < calientes; ++i) {
        ok = recargar(caliente);
        esperar(200ms);
    }
    o.setPanelCambia(false);
    correr(estado->refrescarPanel());
    for (int i = 0; ok && i < calientes; ++i) {
        ok = recargar(tranquila);
        esperar(200ms);
    }
    o.setPanelCambia(true);
    // Cold: the server closes the idle connection first (the close applies from the
    // next answer on), so each reload pays for a new one.
    banco.reposo(o, 150ms);
    correr(estado->refrescarPanel());
    for (int i = 0; ok && i < frias; ++i) {
        esperar(500ms);
        ok = recargar(fria);
    }
    banco.reposo(o, reposoServidor);
    o.setPanelCambia(false);
    if (!ok) {
        std::fprintf(stderr, "a panel reload failed\n");
        return false;
    }
    imprimir("en caliente, respuesta nueva (se lee)", caliente);
    imprimir("en caliente, la misma respuesta que la anterior", tranquila);
    imprimir("en frío (conexión nueva)", fria);
    banco.tiemposServidor();
    salir(banco, o, estado);
    return true;
}

struct Hora
{
    int conexiones = 0;
    int saludos = 0;
    int reanudados = 0;
    int ofrecidos = 0;
    int abiertasMax = 0;
    int peticiones = 0;
};

// A signed-in employee and a supervisor at once, each against its own server, for an
// hour with every period (and the server's idle close) divided by `escala`.
bool unaHora(Banco &banco, int escala, Hora *empleada, Hora *supervisor)
{
    Periodos pe = sinTrabajoPropio();
    pe.latido = std::chrono::milliseconds(30000 / escala);
    Periodos ps = sinTrabajoPropio();
    ps.panel = std::chrono::milliseconds(10000 / escala);
    const auto cierre
        = std::chrono::duration_cast<std::chrono::milliseconds>(reposoServidor) / escala;
    banco.reposo(banco.empleado(), cierre);
    banco.reposo(banco.supervisor(), cierre);
    const int aceptadasE = banco.aceptadas(banco.empleado());
    const int aceptadasS = banco.aceptadas(banco.supervisor());
    banco.empezar(banco.empleado());
    banco.empezar(banco.supervisor());
    auto e = sesion(banco.empleado(), pe);
    auto s = sesion(banco.supervisor(), ps);
    const auto inicio = Reloj::now();
    if (!correr(e->login(QStringLiteral("ana"), QStringLiteral("secreta")))
        || !correr(s->login(QStringLiteral("luis"), QStringLiteral("secreta")))) {
        std::fprintf(stderr, "sign-in failed\n");
        return false;
    }
    const auto hora = std::chrono::duration_cast<std::chrono::milliseconds>(1h) / escala;
    esperar(std::chrono::duration_cast<std::chrono::milliseconds>(inicio + hora - Reloj::now()));
    const auto contar = [&](Origen &o, int aceptadas, const QByteArray &ruta) {
        const Cuenta c = banco.cuenta(o);
        Hora h;
        h.conexiones = banco.aceptadas(o) - aceptadas;
        h.saludos = c.saludos;
        h.reanudados = c.reanudados;
        h.ofrecidos = c.ofrecidos;
        h.abiertasMax = c.abiertasMax;
        h.peticiones = banco.peticiones(o, "GET", ruta);
        return h;
    };
    *empleada = contar(banco.empleado(), aceptadasE, "/api/v1/empleado/heartbeat");
    *supervisor = contar(banco.supervisor(), aceptadasS, "/api/v1/panel");
    salir(banco, banco.empleado(), e);
    salir(banco, banco.supervisor(), s);
    banco.reposo(banco.empleado(), reposoServidor);
    banco.reposo(banco.supervisor(), reposoServidor);
    return true;
}

QByteArray espacioDeRed(qint64 pid)
{
    char destino[64] = {};
    const QByteArray ruta = "/proc/" + QByteArray::number(pid) + "/ns/net";
    const ssize_t n = readlink(ruta.constData(), destino, sizeof destino - 1);
    return n > 0 ? QByteArray(destino, n) : QByteArray();
}

// Whether some ancestor of this process lives in another network namespace: then this
// one is private (unshare -n), and its loopback is this run's alone.
bool espacioPropio()
{
    const QByteArray propio = espacioDeRed(getpid());
    qint64 pid = getppid();
    while (pid > 1 && !propio.isEmpty()) {
        const QByteArray suyo = espacioDeRed(pid);
        if (!suyo.isEmpty() && suyo != propio)
            return true;
        QFile estado(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!estado.open(QIODevice::ReadOnly))
            return false;
        // "pid (name) state ppid ...": the name may hold spaces, the last ")" ends it.
        const QByteArray linea = estado.readAll();
        pid = linea.mid(linea.lastIndexOf(')') + 2).split(' ').value(1).toLongLong();
    }
    return false;
}

// netem on the loopback of a private network namespace, as root; never on the
// machine's own loopback. Empty when it was put in place, else why not.
QString ponerNetem(std::chrono::milliseconds retraso)
{
    if (!espacioPropio())
        return QStringLiteral("no es un espacio de red propio (unshare -n, como root)");
    QProcess tc;
    tc.start(QStringLiteral("tc"),
        {QStringLiteral("qdisc"), QStringLiteral("add"), QStringLiteral("dev"),
            QStringLiteral("lo"), QStringLiteral("root"), QStringLiteral("netem"),
            QStringLiteral("delay"), QStringLiteral("%1ms").arg(retraso.count())});
    if (!tc.waitForFinished(5000))
        return QStringLiteral("tc no terminó");
    if (tc.exitStatus() != QProcess::NormalExit || tc.exitCode() != 0) {
        const QString error = QString::fromLocal8Bit(tc.readAllStandardError()).trimmed();
        return error.isEmpty() ? QStringLiteral("tc falló") : error;
    }
    return {};
}

void quitarNetem()
{
    QProcess::execute(QStringLiteral("tc"),
        {QStringLiteral("qdisc"), QStringLiteral("del"), QStringLiteral("dev"),
            QStringLiteral("lo"), QStringLiteral("root")});
}

const char *veredicto(bool cumplido)
{
    return cumplido ? "cumplido" : "NO cumplido";
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir casa;
    qputenv("HOME", casa.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", casa.path().toUtf8());
    qputenv("XDG_RUNTIME_DIR", casa.path().toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QLoggingCategory::setFilterRules(QStringLiteral("corvana.*.debug=false\ncorvana.*.info=false"));
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Corvana Ruviroda bench_red"));
    torvikTheme(app);

    int escala = 20;
    bool hora = true;
    const QStringList argumentos = QCoreApplication::arguments();
    for (int i = 1; i < argumentos.size(); ++i) {
        if (argumentos[i] == QLatin1String("--escala") && i + 1 < argumentos.size())
            escala = std::max(1, argumentos[++i].toInt());
        else if (argumentos[i] == QLatin1String("--sin-hora"))
            hora = false;
        else {
            std::fprintf(stderr, "usage: bench_red [--escala N] [--sin-hora]\n");
            return 2;
        }
    }

    // The test certificate as a trusted root: a server with a valid certificate.
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.addCaCertificate(LocalServer::certificate());
    QSslConfiguration::setDefaultConfiguration(tls);

    const auto porSentido = std::chrono::duration_cast<std::chrono::milliseconds>(idaYVuelta) / 2;
    const QString sinNetem = ponerNetem(porSentido / 2);
    const bool netem = sinNetem.isEmpty();
    if (netem) {
        std::printf("Retardo: netem en el lo de este espacio de red (tc qdisc add dev lo root "
                    "netem delay %d ms); el relevo cuenta sin retrasar, y cada byte cruza el lo "
                    "dos veces: %d ms por sentido, %d ms de ida y vuelta.\n",
            int(porSentido.count() / 2), int(porSentido.count()), int(idaYVuelta.count()));
    } else {
        std::printf("Retardo: relevo TCP propio, %d ms por sentido (%d ms de ida y vuelta) y una "
                    "ida y vuelta más antes de los primeros datos de cada conexión (el saludo "
                    "TCP); sin ancho de banda limitado, pérdidas ni arranque lento. netem no se "
                    "usó: %s\n",
            int(porSentido.count()), int(idaYVuelta.count()), qPrintable(sinNetem));
    }
    std::printf("Servidor: LocalServer con TLS, conexiones persistentes (cierra las inactivas "
                "tras %d s), gzip cuando se pide.\n",
        int(std::chrono::duration_cast<std::chrono::seconds>(reposoServidor).count()));
    std::printf("Columnas: tiempos en ms; por vez: pet = peticiones, con = conexiones TCP "
                "nuevas, tls = saludos TLS, rean = de ellos reanudados, ofr = conexiones en que el "
                "cliente ofreció reanudar una sesión TLS.\n");
    std::fflush(stdout);

    int salida = 0;
    {
        HiloRed hilo;
        Banco banco(hilo, netem ? 0ms : porSentido);
        double objetivo = 0;
        double cambio = 0;
        if (!iniciosDeSesion(banco, 5) || !cambiosDeEstado(banco, 20, 5, &objetivo, &cambio)
            || !recargasDePanel(banco, 10, 5)) {
            salida = 2;
        } else {
            std::printf("\nObjetivo: cambio de estado en caliente hasta la pantalla %.1f ms "
                        "(mediana) ≤ ida y vuelta + servidor + 20 ms = %.1f ms: %s\n",
                cambio, objetivo, veredicto(cambio <= objetivo));
            if (cambio > objetivo)
                salida = 1;
        }
        if (salida != 2 && hora) {
            std::printf("\nUna hora con sesión (periodos, y el cierre de conexiones inactivas del "
                        "servidor, divididos por %d: %.0f s)\n",
                escala, 3600.0 / escala);
            std::fflush(stdout);
            Hora e;
            Hora s;
            if (!unaHora(banco, escala, &e, &s)) {
                salida = 2;
            } else {
                const auto linea = [&](const char *quien, const char *peticion, const Hora &h) {
                    std::printf("  %-42s %4d %s, %d conexiones TCP, %d saludos TLS (%d "
                                "reanudados, %d ofrecieron reanudar), a la vez como mucho %d\n",
                        quien, h.peticiones, peticion, h.conexiones, h.saludos, h.reanudados,
                        h.ofrecidos, h.abiertasMax);
                };
                linea("empleada (latido cada 30 s):", "latidos", e);
                linea("supervisor (panel cada 10 s):", "recargas", s);
                for (const auto &[quien, h] :
                    {std::pair{"empleada", e}, std::pair{"supervisor", s}}) {
                    std::printf("Objetivo: saludos TLS por hora, %s: %d ≤ 2: %s\n", quien,
                        h.saludos, veredicto(h.saludos <= 2));
                    if (h.saludos > 2)
                        salida = std::max(salida, 1);
                }
            }
        }
    }
    if (netem)
        quitarNetem();
    QSettings().clear();
    return salida;
}
