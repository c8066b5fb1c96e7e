// The live panel with 10,000 employees in 40 campaigns: what a refresh costs
// (decoding the answer, grouping, laying out) and what one tick of the running
// times costs to repaint in a 1100 x 720 window. Goals: refresh <= 50 ms, tick
// repaint <= 4 ms.
#include "api_client.h"
#include "models.h"
#include "theme.h"
#include "ui/controles.h"
#include "ui/panel_lienzo.h"
#include "ui/panel_modelo.h"

#include <QApplication>
#include <QScrollBar>
#include <QVBoxLayout>
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

using namespace corvana;

namespace {

constexpr int filas = 10000;
constexpr int campanas = 40;
constexpr qint64 ahora = 1700003723;

// The panel answer as the server sends it: every fourth row without a state,
// every seventh with overtime.
QByteArray respuestaPanel()
{
    QByteArray json = "[";
    for (int i = 0; i < filas; ++i) {
        if (i)
            json += ',';
        json += R"({"id":)" + QByteArray::number(i) + R"(,"name":"Empleada Número )"
            + QByteArray::number(i) + R"( Apellido","campaign":"Campaña )"
            + QByteArray::number(i % campanas) + '"';
        if (i % 7 == 0)
            json += R"(,"overtime_until":"19:30")";
        json += R"(,"last_seen":1700000000,"state":)";
        if (i % 4 == 0)
            json += "null";
        else
            json += R"({"state_type_id":)" + QByteArray::number(i % 5 + 1)
                + R"(,"name":"Trabajando","color":"#16A34A","started_at":)"
                + QByteArray::number(ahora - i * 7) + "}";
        json += '}';
    }
    return json + ']';
}

// What ApiClient::panel does with the body once it has arrived.
QList<EmpleadoPanel> decodificar(const QByteArray &cuerpo)
{
    const std::optional<Json> valor = ApiClient::decode(QString::fromUtf8(cuerpo));
    QList<EmpleadoPanel> lista;
    lista.reserve(qsizetype(valor->size()));
    for (const Json &elemento : *valor)
        lista.append(EmpleadoPanel::fromJson(elemento));
    return lista;
}

const QByteArray &cuerpo()
{
    static const QByteArray c = respuestaPanel();
    return c;
}

void BM_Decodificar(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(decodificar(cuerpo()));
}
BENCHMARK(BM_Decodificar)->Unit(benchmark::kMillisecond);

void BM_AgruparYDisponer(benchmark::State &state)
{
    const QList<EmpleadoPanel> lista = decodificar(cuerpo());
    for (auto _ : state) {
        const QList<GrupoPanel> grupos = agruparPanel(lista);
        DisposicionPanel disposicion;
        disposicion.calcular(grupos, 862);
        benchmark::DoNotOptimize(disposicion.alto());
    }
}
BENCHMARK(BM_AgruparYDisponer)->Unit(benchmark::kMillisecond);

// The whole refresh as the screen sees it: the answer decoded, then handed to
// the painted panel, which groups and lays it out (painting waits for the next
// frame).
void BM_Refresco(benchmark::State &state)
{
    PanelLienzo lienzo;
    lienzo.resize(862, 648);
    for (auto _ : state) {
        lienzo.setFilas(decodificar(cuerpo()));
        benchmark::DoNotOptimize(lienzo.disposicion().alto());
    }
}
BENCHMARK(BM_Refresco)->Unit(benchmark::kMillisecond);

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
    lienzo->setFilas(decodificar(cuerpo()));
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
BENCHMARK(BM_TicRepintado)->Unit(benchmark::kMillisecond);

// A full repaint of the window, for comparison (what scrolling costs).
void BM_RepintadoCompleto(benchmark::State &state)
{
    PanelLienzo lienzo;
    lienzo.resize(1100, 648);
    lienzo.setFilas(decodificar(cuerpo()));
    lienzo.show();
    QApplication::processEvents();
    for (auto _ : state) {
        lienzo.viewport()->repaint();
    }
}
BENCHMARK(BM_RepintadoCompleto)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    torvikTheme(app);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
