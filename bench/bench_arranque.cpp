// Start-up against a bare window: starts the release program (fresh profile, so it
// opens on the login screen) and a minimal Qt Widgets window of the same size in
// turns, on the same display, and prints for both the median time from the start
// of the process to its first painted frame of the login screen, their ratio (goal:
// at most 1.1), the time to the window's first frame whatever it shows (the program
// shows its waiting view until it has read its stored session), and
// the peak resident memory one second after that frame (goal for the login screen:
// at most 40 MB) with, of it, the pages no other process shares (anonymous). Beside
// the clock it prints the CPU time each used until that frame, which other work on a
// shared machine disturbs far less, and the median time at which each marked step of
// the start-up ended (medida_arranque.h, marcarEtapa), so that where the time before
// the first frame goes can be seen.
//
//   bench_arranque [rondas] [programa] [ventana mínima]
//
// Both print their frame times when "CORVANA_MEDIR_ARRANQUE" is set. The
// program guards its single instance on the machine-wide port 47632: run this in a
// private network namespace where others use the machine (see the README).
#include "perfil_programa.h"

#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <utility>

namespace {

struct Medida
{
    double ms = 0; // start of the process to the login screen's first painted frame
    double cpuMs = 0; // CPU time the process used until then, all threads
    double ventanaMs = 0; // start of the process to the window's first painted frame
    double picoMb = 0; // peak resident memory a second later
    double anonMb = 0; // of it then, pages only this process has: heap, stacks, written data
    QList<std::pair<QByteArray, double>> etapas; // each marked step: its end, in ms
};

double campoMb(const QByteArray &estado, const QByteArray &campo)
{
    for (const QByteArray &linea : estado.split('\n')) {
        const QList<QByteArray> partes = linea.simplified().split(' ');
        if (partes.size() >= 2 && partes[0] == campo)
            return partes[1].toDouble() / 1024;
    }
    return 0;
}

// A line "<que> <ns> <cpu ns>" (see medida_arranque.h); none for any other output.
struct Linea
{
    QByteArray que;
    long long ns = 0;
    long long cpuNs = 0;
};

std::optional<Linea> leerLinea(const QByteArray &linea)
{
    const qsizetype segundo = linea.lastIndexOf(' ');
    const qsizetype primero = segundo > 0 ? linea.lastIndexOf(' ', segundo - 1) : -1;
    if (primero <= 0)
        return std::nullopt;
    bool ns = false;
    bool cpu = false;
    Linea l{linea.left(primero), linea.mid(primero + 1, segundo - primero - 1).toLongLong(&ns),
        linea.mid(segundo + 1).toLongLong(&cpu)};
    if (!ns || !cpu)
        return std::nullopt;
    return l;
}

std::optional<Medida> medir(const QString &programa)
{
    // A fresh profile every time: no server remembered, no session to restore.
    QTemporaryDir perfil;
    QProcessEnvironment entorno = corvana::bench::entornoDePerfil(perfil);
    entorno.insert(QStringLiteral("CORVANA_MEDIR_ARRANQUE"), QStringLiteral("1"));
    QProcess proceso;
    proceso.setProcessEnvironment(entorno);
    proceso.setProgram(programa);
    proceso.setStandardOutputFile(QProcess::nullDevice());
    proceso.setReadChannel(QProcess::StandardError);

    const auto inicio = std::chrono::steady_clock::now();
    proceso.start();
    if (!proceso.waitForStarted(10000))
        return std::nullopt;
    std::optional<long long> cuadro, ventana;
    long long cpu = 0;
    QList<Linea> etapas;
    while (!cuadro && proceso.state() == QProcess::Running) {
        if (!proceso.canReadLine() && !proceso.waitForReadyRead(30000))
            break;
        while (proceso.canReadLine()) {
            const std::optional<Linea> linea = leerLinea(proceso.readLine().trimmed());
            if (!linea)
                continue;
            if (linea->que == "primer cuadro") {
                ventana = linea->ns;
            } else if (linea->que == "pantalla de inicio") {
                cuadro = linea->ns;
                cpu = linea->cpuNs;
            } else {
                etapas.append(*linea);
            }
        }
    }
    if (!cuadro || !ventana) {
        proceso.kill();
        proceso.waitForFinished();
        return std::nullopt;
    }
    Medida m;
    const long long cero
        = std::chrono::duration_cast<std::chrono::nanoseconds>(inicio.time_since_epoch()).count();
    m.ms = (*cuadro - cero) / 1e6;
    m.ventanaMs = (*ventana - cero) / 1e6;
    m.cpuMs = cpu / 1e6;
    for (const Linea &etapa : std::as_const(etapas))
        m.etapas.append({etapa.que, (etapa.ns - cero) / 1e6});
    proceso.waitForFinished(1000);
    QFile estado(QStringLiteral("/proc/%1/status").arg(proceso.processId()));
    if (estado.open(QIODevice::ReadOnly)) {
        const QByteArray campos = estado.readAll();
        m.picoMb = campoMb(campos, "VmHWM:");
        m.anonMb = campoMb(campos, "RssAnon:");
    }
    proceso.kill();
    proceso.waitForFinished();
    return m;
}

double mediana(QList<double> v)
{
    std::sort(v.begin(), v.end());
    const qsizetype n = v.size();
    return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The steps of every round, in the order the first round met them.
struct Etapas
{
    QList<QByteArray> orden;
    QHash<QByteArray, QList<double>> ms;

    void anotar(const Medida &m)
    {
        for (const auto &[que, t] : m.etapas) {
            if (!ms.contains(que))
                orden.append(que);
            ms[que].append(t);
        }
    }
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int rondas = args.size() > 1 ? args[1].toInt() : 9;
    const QString programa = args.size() > 2 ? args[2] : QStringLiteral(CORVANA_PROGRAMA);
    const QString minima = args.size() > 3 ? args[3] : QStringLiteral(CORVANA_VENTANA_MINIMA);
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        std::fprintf(stderr, "Hace falta una pantalla (por ejemplo: xvfb-run -a %s)\n", argv[0]);
        return 2;
    }

    // One unmeasured start of each: libraries and fonts into the page cache.
    medir(programa);
    medir(minima);

    QList<double> tPrograma, tMinima, cPrograma, cMinima, mPrograma, mMinima, vPrograma, vMinima;
    QList<double> aPrograma, aMinima;
    Etapas ePrograma, eMinima;
    std::printf("ronda  programa ms  mínima ms  programa CPU ms  mínima CPU ms  programa MB  "
                "mínima MB\n");
    for (int r = 0; r < rondas; ++r) {
        // Alternate which goes first, so neither always follows the other.
        std::optional<Medida> a, b;
        if (r % 2 == 0) {
            a = medir(programa);
            b = medir(minima);
        } else {
            b = medir(minima);
            a = medir(programa);
        }
        if (!a || !b) {
            std::fprintf(stderr, "ronda %d: sin primer cuadro\n", r + 1);
            return 1;
        }
        tPrograma.append(a->ms);
        tMinima.append(b->ms);
        cPrograma.append(a->cpuMs);
        cMinima.append(b->cpuMs);
        mPrograma.append(a->picoMb);
        mMinima.append(b->picoMb);
        aPrograma.append(a->anonMb);
        aMinima.append(b->anonMb);
        vPrograma.append(a->ventanaMs);
        vMinima.append(b->ventanaMs);
        ePrograma.anotar(*a);
        eMinima.anotar(*b);
        std::printf("%5d  %11.1f  %9.1f  %15.1f  %13.1f  %11.1f  %9.1f\n", r + 1, a->ms, b->ms,
            a->cpuMs, b->cpuMs, a->picoMb, b->picoMb);
        std::fflush(stdout);
    }
    const double p = mediana(tPrograma);
    const double m = mediana(tMinima);
    const double cp = mediana(cPrograma);
    const double cm = mediana(cMinima);
    std::printf("mediana %9.1f  %9.1f  %15.1f  %13.1f  %11.1f  %9.1f\n", p, m, cp, cm,
        mediana(mPrograma), mediana(mMinima));
    std::printf("razón programa / mínima: %.2f (objetivo <= 1.10)\n", m > 0 ? p / m : 0.0);
    // The clock on a shared machine includes waiting for a CPU; CPU time does not.
    std::printf("razón de CPU programa / mínima: %.2f\n", cm > 0 ? cp / cm : 0.0);
    // The program's window shows its waiting view first; the bare window has one frame.
    const double vp = mediana(vPrograma);
    const double vm = mediana(vMinima);
    std::printf("primer cuadro de la ventana, cualquier vista: programa %.1f ms, mínima %.1f ms, "
                "razón %.2f\n",
        vp, vm, vm > 0 ? vp / vm : 0.0);
    // Most of the peak is the libraries' code and read-only data, which the page cache
    // holds once for every program on the machine; these pages are this process's alone.
    std::printf("memoria anónima un segundo después: programa %.1f MB, mínima %.1f MB\n",
        mediana(aPrograma), mediana(aMinima));
    std::printf("\n%s  programa  mínima\n",
        QStringLiteral("etapa (mediana, ms desde el inicio del proceso)")
            .leftJustified(48)
            .toUtf8()
            .constData());
    const auto fila = [](const QByteArray &que, double delPrograma, const QList<double> &deMinima) {
        const QString deLaMinima
            = deMinima.isEmpty() ? QStringLiteral("—") : QString::number(mediana(deMinima), 'f', 1);
        std::printf("%s  %8.1f  %6s\n",
            QString::fromUtf8(que).leftJustified(48).toUtf8().constData(), delPrograma,
            deLaMinima.rightJustified(6).toUtf8().constData());
    };
    for (const QByteArray &que : std::as_const(ePrograma.orden))
        fila(que, mediana(ePrograma.ms.value(que)), eMinima.ms.value(que));
    fila("primer cuadro", vp, vMinima);
    fila("pantalla de inicio", p, tMinima);
    return 0;
}
