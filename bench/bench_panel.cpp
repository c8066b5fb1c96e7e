// The live panel at 10,000 employees in 40 campaigns (the goal) and at 50,000 (to
// see how the cost grows): what a refresh costs and how long it holds the GUI
// thread, what a keystroke in the search costs, and what one tick of the running
// times costs to repaint in a 1100 x 720 window (beside a full repaint, and one of
// the top bar's action), and what choosing a state in the summary row or changing
// the order costs. Goals at 10,000 rows: refresh <= 50 ms with no GUI-thread
// stretch over 8 ms, keystroke, filter click and order change <= 16 ms each, tick
// repaint <= 4 ms; the costs grow linearly with the rows.
//
// With "--etapas N [R]" it instead prints the resident memory after each stage of a
// supervisor's session with N rows: before the panel, loaded, and after every ten of
// R reloads (20 unless given), so that a longer run shows whether it levels off.
#include "api_client.h"
#include "barra_superior.h"
#include "cliente_http.h"
#include "insignias.h"
#include "memoria.h"
#include "models.h"
#include "panel_lienzo.h"
#include "panel_modelo.h"
#include "respuesta_panel.h"
#include "sondeo.h"
#include "theme.h"

#include <QApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScrollBar>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThreadPool>
#include <QVBoxLayout>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <ctime>
#include <map>
#include <nlohmann/json.hpp>

using namespace corvana;

namespace {

constexpr qint64 ahora = 1700003723;

const QByteArray &cuerpo(int filas)
{
    static std::map<int, QByteArray> cuerpos;
    auto it = cuerpos.find(filas);
    if (it == cuerpos.end())
        it = cuerpos.emplace(filas, bench::respuestaPanel(filas, ahora)).first;
    return it->second;
}

// What ApiClient::panel does with the body on its worker thread.
QList<EmpleadoPanel> decodificar(const QByteArray &bytes)
{
    const std::optional<Json> valor = ApiClient::decode(QString::fromUtf8(bytes));
    return EmpleadoPanel::listaFromJson(*valor);
}

// A loopback HTTP server that answers every request with the panel of `filas` rows,
// so a refresh goes through the program's own network and decoding path.
// With `keepAlive` it answers request after request on one connection, as a
// production server does for the session's one client.
class ServidorPanel : public QTcpServer
{
public:
    explicit ServidorPanel(int filas, bool keepAlive = false)
    {
        const QByteArray &c = cuerpo(filas);
        m_respuesta = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
            + QByteArray::number(c.size())
            + "\r\nConnection: " + (keepAlive ? "keep-alive" : "close") + "\r\n\r\n" + c;
        connect(this, &QTcpServer::newConnection, this, [this, keepAlive] {
            while (QTcpSocket *s = nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, s, [this, s, keepAlive] {
                    // The whole request is one small GET; answer once its head is in.
                    if (s->property("respondido").toBool() || !s->readAll().contains("\r\n\r\n"))
                        return;
                    s->write(m_respuesta);
                    if (keepAlive)
                        return;
                    s->setProperty("respondido", true);
                    s->disconnectFromHost();
                });
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
        listen(QHostAddress::LocalHost, 0);
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(serverPort()); }

private:
    QByteArray m_respuesta;
};

// One refresh as the screen sees it: the request, the decoding on the worker, and
// the rows handed to the painted panel, which regroups and lays them out.
void refrescar(const ApiClient &api, PanelLienzo &lienzo)
{
    bool listo = false;
    [](const ApiClient &a, PanelLienzo &l, bool &fin) -> QCoro::Task<> {
        l.setFilas(co_await a.panel());
        fin = true;
    }(api, lienzo, listo);
    while (!listo)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // The request's client and reply go with deleteLater, which only an event loop
    // of the program's own (exec) would carry out: without it they would pile up.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void escalas(benchmark::internal::Benchmark *b)
{
    b->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);
}

// The worker's share: JSON to records, folded search keys included.
void BM_Decodificar(benchmark::State &state)
{
    const QByteArray &c = cuerpo(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(decodificar(c));
}
BENCHMARK(BM_Decodificar)->Apply(escalas);

// The GUI thread's share of a refresh once the rows are decoded.
void BM_AgruparYDisponer(benchmark::State &state)
{
    const QList<EmpleadoPanel> lista = decodificar(cuerpo(int(state.range(0))));
    for (auto _ : state) {
        const QList<GrupoPanel> grupos = agruparPanel(lista);
        DisposicionPanel disposicion;
        disposicion.calcular(grupos, 862);
        benchmark::DoNotOptimize(disposicion.alto());
    }
}
BENCHMARK(BM_AgruparYDisponer)->Apply(escalas);

// CPU time of the whole process (every thread), in milliseconds.
double cpuProcesoMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// The whole refresh over loopback HTTP, with a probe on the GUI thread: a 1 ms
// timer whose lateness is the longest stretch the thread was kept busy.
void BM_Refresco(benchmark::State &state)
{
    ServidorPanel servidor(int(state.range(0)));
    const ApiClient api(servidor.url(), QStringLiteral("token"));
    PanelLienzo lienzo;
    lienzo.resize(862, 648);
    refrescar(api, lienzo); // connections and thread pool warm
    SondeoBloqueo sondeo;
    double cpu = 0;
    for (auto _ : state) {
        sondeo.iniciar();
        const double antes = cpuProcesoMs();
        refrescar(api, lienzo);
        cpu += cpuProcesoMs() - antes;
        sondeo.detener();
    }
    state.counters["cpu_proceso_ms"] = cpu / double(state.iterations());
    state.counters["bloqueo_max_ms"] = sondeo.maximoMs();
    state.counters["bloqueo_mediana_ms"] = sondeo.medianaMs();
}
BENCHMARK(BM_Refresco)->Apply(escalas)->UseRealTime();

// A supervisor's reload every 10 s, as the session does it: one client for the
// session (kept-alive connection), and a reload only once the answer changed. With
// `cambia` 0 the server sends the same panel every time (a quiet period); with 1 each
// reload is decoded, grouped and laid out as before. "cpu_proceso_ms" is the CPU of
// every thread per reload; divided by 100 it is the share of one core at one reload
// every 10 s, in percent.
void BM_RecargaDeSesion(benchmark::State &state)
{
    const bool cambia = state.range(1) != 0;
    ServidorPanel servidor(int(state.range(0)), true);
    const ApiClient api(servidor.url(), QStringLiteral("token"), std::make_shared<ClienteHttp>());
    PanelLienzo lienzo;
    lienzo.resize(862, 648);
    QByteArray vigente;
    const auto recargar = [&] {
        bool listo = false;
        [](const ApiClient &a, PanelLienzo &l, QByteArray &anterior, bool &fin) -> QCoro::Task<> {
            std::optional<ApiClient::PanelLeido> leido = co_await a.panelSiCambio(anterior);
            if (leido) {
                anterior = std::move(leido->huella);
                l.setFilas(std::move(leido->filas));
            }
            fin = true;
        }(api, lienzo, vigente, listo);
        while (!listo)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (cambia)
            vigente.clear(); // as if the server's answer had changed
    };
    recargar(); // connection and thread pool warm, rows on screen
    double cpu = 0;
    for (auto _ : state) {
        const double antes = cpuProcesoMs();
        recargar();
        cpu += cpuProcesoMs() - antes;
    }
    state.counters["cpu_proceso_ms"] = cpu / double(state.iterations());
}
BENCHMARK(BM_RecargaDeSesion)
    ->ArgsProduct({{10000, 50000}, {0, 1}})
    ->ArgNames({"filas", "cambia"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The same probe over 100 ms in which the program does nothing: the lateness the
// machine itself adds (other processes, the scheduler). Read the refresh's figures
// against this one.
void BM_SondeoEnReposo(benchmark::State &state)
{
    SondeoBloqueo sondeo;
    for (auto _ : state) {
        sondeo.iniciar();
        QElapsedTimer reloj;
        reloj.start();
        while (reloj.elapsed() < 100)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        sondeo.detener();
    }
    state.counters["bloqueo_max_ms"] = sondeo.maximoMs();
    state.counters["bloqueo_mediana_ms"] = sondeo.medianaMs();
}
BENCHMARK(BM_SondeoEnReposo)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

// One keystroke in the search: the rows filtered by their folded keys, regrouped,
// laid out and the view repainted. The user types a name letter by letter.
void BM_Tecla(benchmark::State &state)
{
    PanelLienzo lienzo;
    lienzo.resize(1100, 648);
    lienzo.setReloj([] { return ahora; });
    lienzo.setFilas(decodificar(cuerpo(int(state.range(0)))));
    lienzo.show();
    QApplication::processEvents();
    const QString escrito = QStringLiteral("numero 123 trab");
    int letras = 0;
    for (auto _ : state) {
        letras = letras % escrito.size() + 1;
        lienzo.setFiltro(escrito.left(letras));
        lienzo.viewport()->repaint();
    }
    state.counters["filas_mostradas"] = lienzo.filasMostradas();
}
BENCHMARK(BM_Tecla)->Apply(escalas);

// A click on a count of the summary row: only that state's cards, then all again.
void BM_FiltroEstado(benchmark::State &state)
{
    PanelLienzo lienzo;
    lienzo.resize(1100, 648);
    lienzo.setReloj([] { return ahora; });
    lienzo.setFilas(decodificar(cuerpo(int(state.range(0)))));
    lienzo.show();
    QApplication::processEvents();
    const QSet<QString> uno{lienzo.resumen().value(1).nombre};
    bool elegido = false;
    for (auto _ : state) {
        elegido = !elegido;
        lienzo.setEstados(elegido ? uno : QSet<QString>{});
        lienzo.viewport()->repaint();
    }
    state.counters["estados"] = double(lienzo.resumen().size());
}
BENCHMARK(BM_FiltroEstado)->Apply(escalas);

// The order switched between the server's and the longest in the state first.
void BM_CambioOrden(benchmark::State &state)
{
    PanelLienzo lienzo;
    lienzo.resize(1100, 648);
    lienzo.setReloj([] { return ahora; });
    lienzo.setFilas(decodificar(cuerpo(int(state.range(0)))));
    lienzo.show();
    QApplication::processEvents();
    bool porTiempo = false;
    for (auto _ : state) {
        porTiempo = !porTiempo;
        lienzo.setOrden(porTiempo ? OrdenPanel::tiempo : OrdenPanel::nombre);
        lienzo.viewport()->repaint();
    }
}
BENCHMARK(BM_CambioOrden)->Apply(escalas);

// The worker's share of marking changed states: the old and new rows compared.
void BM_CambiosDeEstado(benchmark::State &state)
{
    const QList<EmpleadoPanel> antes = decodificar(cuerpo(int(state.range(0))));
    const QList<EmpleadoPanel> despues = decodificar(cuerpo(int(state.range(0))));
    for (auto _ : state)
        benchmark::DoNotOptimize(cambiosDeEstado(antes, despues));
}
BENCHMARK(BM_CambiosDeEstado)->Apply(escalas);

// One second passes: the visible running times are marked and the window repaints.
void BM_TicRepintado(benchmark::State &state)
{
    QWidget ventana;
    ventana.resize(1100, 720);
    auto *columna = new QVBoxLayout(&ventana);
    columna->setContentsMargins(0, 0, 0, 0);
    columna->setSpacing(0);
    columna->addWidget(
        new AppTopBar(QStringLiteral("Panel en vivo"), QStringLiteral("Sara Gil · Supervisora"),
            new PillButton(QStringLiteral("refresh"), QStringLiteral("Actualizar"))));
    auto *lienzo = new PanelLienzo;
    columna->addWidget(lienzo, 1);
    qint64 reloj = ahora;
    lienzo->setReloj([&reloj] { return reloj; });
    lienzo->setFilas(decodificar(cuerpo(int(state.range(0)))));
    ventana.show();
    QApplication::processEvents();
    // Somewhere in the middle of the list, as a supervisor would look.
    lienzo->verticalScrollBar()->setValue(lienzo->verticalScrollBar()->maximum() / 2);
    QApplication::processEvents();

    for (auto _ : state) {
        ++reloj;
        lienzo->tic();
        QApplication::processEvents();
    }
    state.counters["tarjetas_visibles"] = double(lienzo->filasVisibles().size());
}
BENCHMARK(BM_TicRepintado)->Apply(escalas);

// A full repaint of the window, for comparison (what scrolling costs).
void BM_RepintadoCompleto(benchmark::State &state)
{
    PanelLienzo lienzo;
    lienzo.resize(1100, 648);
    lienzo.setFilas(decodificar(cuerpo(int(state.range(0)))));
    lienzo.show();
    QApplication::processEvents();
    for (auto _ : state) {
        lienzo.viewport()->repaint();
    }
}
BENCHMARK(BM_RepintadoCompleto)->Apply(escalas);

// The top bar's action repainted, as on hover, press and focus: its icon comes
// from a glyph drawn once, not from its SVG.
void BM_RepintadoPildora(benchmark::State &state)
{
    PillButton pildora(QStringLiteral("refresh"), QStringLiteral("Actualizar"));
    pildora.resize(pildora.sizeHint());
    pildora.show();
    QApplication::processEvents();
    for (auto _ : state)
        pildora.repaint();
}
BENCHMARK(BM_RepintadoPildora);

// Resident and peak resident memory of this process, in MB.
std::pair<double, double> memoria()
{
    QFile estado(QStringLiteral("/proc/self/status"));
    double rss = 0;
    double pico = 0;
    if (estado.open(QIODevice::ReadOnly)) {
        for (const QByteArray &linea : estado.readAll().split('\n')) {
            const QList<QByteArray> partes = linea.simplified().split(' ');
            if (partes.size() >= 2 && partes[0] == "VmRSS:")
                rss = partes[1].toDouble() / 1024;
            if (partes.size() >= 2 && partes[0] == "VmHWM:")
                pico = partes[1].toDouble() / 1024;
        }
    }
    return {rss, pico};
}

void imprimirEtapa(const char *etapa)
{
    // Let the allocator's trim on the worker finish before reading.
    QThreadPool::globalInstance()->waitForDone();
    const auto [rss, pico] = memoria();
    std::printf("%-44s RSS %7.1f MB   pico %7.1f MB\n", etapa, rss, pico);
    std::fflush(stdout);
}

// A supervisor's session in stages. The server runs in a child process, so that
// its copy of the answer is not counted as the client's memory.
int etapas(const char *programa, int filas, int recargas)
{
    QProcess hijo;
    hijo.start(
        QString::fromLocal8Bit(programa), {QStringLiteral("--servir"), QString::number(filas)});
    if (!hijo.waitForReadyRead(60000))
        return 1;
    const QString url = QString::fromLatin1(hijo.readLine().trimmed());
    std::printf("Memoria por etapa, %d filas\n", filas);
    imprimirEtapa("inicio (aplicación y tema)");
    QWidget ventana;
    ventana.resize(1100, 720);
    auto *columna = new QVBoxLayout(&ventana);
    columna->setContentsMargins(0, 0, 0, 0);
    auto *lienzo = new PanelLienzo;
    columna->addWidget(lienzo);
    ventana.show();
    QApplication::processEvents();
    imprimirEtapa("ventana del panel, sin filas");
    const double base = memoria().first;

    const ApiClient api(url, QStringLiteral("token"));
    refrescar(api, *lienzo);
    devolverMemoriaLibre(); // as the session does after every load
    QApplication::processEvents();
    imprimirEtapa("panel cargado y pintado");
    for (int hechas = 1; hechas <= recargas; ++hechas) {
        refrescar(api, *lienzo);
        devolverMemoriaLibre();
        QApplication::processEvents();
        if (hechas % 10 == 0 || hechas == recargas)
            imprimirEtapa(qPrintable(QStringLiteral("tras %1 recargas").arg(hechas)));
    }
    std::printf("%-44s %+7.1f MB\n", "cargado menos ventana sin filas", memoria().first - base);
    hijo.kill();
    hijo.waitForFinished();
    return 0;
}

int servir(int filas)
{
    ServidorPanel servidor(filas);
    std::printf("%s\n", qPrintable(servidor.url()));
    std::fflush(stdout);
    return QCoreApplication::exec();
}

} // namespace

int main(int argc, char **argv)
{
    prepararMemoria(); // as the program does
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    torvikTheme(app);
    if ((argc == 3 || argc == 4) && qstrcmp(argv[1], "--etapas") == 0)
        return etapas(argv[0], std::atoi(argv[2]), argc == 4 ? std::atoi(argv[3]) : 20);
    if (argc == 3 && qstrcmp(argv[1], "--servir") == 0)
        return servir(std::atoi(argv[2]));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
