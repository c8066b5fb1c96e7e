// A signed-in supervisor in a quiet period, measured from outside: starts the release
// program against a local server (in this process, keep-alive and gzip on, as a
// production origin answers) whose panel holds `filas` employees and whose answer
// never changes, waits for the first reloads to settle, then reads the program's own
// CPU time (all its threads, from /proc) and resident memory over `segundos`. The
// server's work is this process's and is not counted. Goal: at most 0.3 % of a core
// at 10,000 employees. With --cambia, every answer differs (one state changes), for
// comparison.
//
//   bench_reposo [--cambia] [filas] [segundos] [programa]
//
// It needs a display (xvfb-run -a) and, where others use the machine, a private
// network namespace: the program guards its single instance on port 47632.
#include "local_server.h"
#include "perfil_programa.h"
#include "respuesta_panel.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <optional>
#include <unistd.h>

using namespace corvana::test;

namespace {

// CPU time of the process, all threads, in seconds; nullopt once it is gone.
std::optional<double> cpuSegundos(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray linea = stat.readAll();
    // The fields after the command's name, which is in parentheses and may hold blanks.
    const QList<QByteArray> campos = linea.mid(linea.lastIndexOf(')') + 2).split(' ');
    if (campos.size() < 13)
        return std::nullopt;
    const double tics = double(sysconf(_SC_CLK_TCK));
    return (campos[11].toDouble() + campos[12].toDouble()) / tics; // utime, stime
}

double rssMb(qint64 pid)
{
    QFile estado(QStringLiteral("/proc/%1/status").arg(pid));
    if (!estado.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &linea : estado.readAll().split('\n')) {
        if (linea.startsWith("VmRSS:"))
            return linea.mid(6).simplified().split(' ').value(0).toDouble() / 1024;
    }
    return 0;
}

// Runs the event loop for `ms`.
void esperar(int ms)
{
    QEventLoop bucle;
    QTimer::singleShot(ms, &bucle, &QEventLoop::quit);
    bucle.exec();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    const bool cambia = args.removeAll(QStringLiteral("--cambia")) > 0;
    const int filas = args.value(0, QStringLiteral("10000")).toInt();
    const int segundos = args.value(1, QStringLiteral("60")).toInt();
    const QString programa = args.value(2, QStringLiteral(CORVANA_PROGRAMA));
    if (filas <= 0 || segundos <= 0) {
        std::fprintf(stderr, "uso: bench_reposo [--cambia] [filas] [segundos] [programa]\n");
        return 2;
    }

    LocalServer servidor;
    servidor.setKeepAlive(true);
    servidor.setCompresion(true);
    if (!servidor.listen()) {
        std::fprintf(stderr, "el servidor local no pudo escuchar\n");
        return 1;
    }
    servidor.route("GET", "/api/v1/yo",
        Reply::json(200,
            R"({"id":5,"name":"Ana Pérez","username":"ana","email":null,"roles":["supervisor"],)"
            R"("is_employee":false,"can_view_panel":true,"campaign":null,"position":null,)"
            R"("state":null,"workday_end":null,"realtime":null})"));
    const qint64 ahora = QDateTime::currentSecsSinceEpoch();
    const QByteArray quieto = corvana::bench::respuestaPanel(filas, ahora);
    int recargas = 0;
    servidor.route("GET", "/api/v1/panel", [&](const Request &) {
        ++recargas;
        if (!cambia)
            return Reply::json(200, quieto);
        // Another start time for the first row: a new answer, the same size.
        QByteArray otra = quieto;
        const QByteArray antes = "\"started_at\":" + QByteArray::number(ahora - 7);
        otra.replace(antes, "\"started_at\":" + QByteArray::number(ahora - 7 - recargas % 2));
        return Reply::json(200, otra);
    });
    servidor.setFallback([](const Request &) { return Reply::json(200, "{}"); });

    QTemporaryDir perfil;
    {
        QSettings prefs(
            perfil.filePath(QStringLiteral("config/Corvana Ruviroda/Corvana Ruviroda.conf")),
            QSettings::IniFormat);
        prefs.setValue(QStringLiteral("servidor"), servidor.url());
        // As earlier versions stored it: without a credential store it stays there.
        prefs.setValue(QStringLiteral("token"), QStringLiteral("token-de-medida"));
    }
    QProcess proceso;
    proceso.setProcessEnvironment(corvana::bench::entornoDePerfil(perfil));
    proceso.setStandardOutputFile(QProcess::nullDevice());
    proceso.setStandardErrorFile(QProcess::nullDevice());
    proceso.start(programa, {});
    if (!proceso.waitForStarted(30000)) {
        std::fprintf(stderr, "el programa no arrancó: %s\n", qPrintable(proceso.errorString()));
        return 1;
    }
    const qint64 pid = proceso.processId();

    // The first load decodes and lays out every row; measure after two more reloads.
    QElapsedTimer reloj;
    reloj.start();
    while (recargas < 3 && reloj.elapsed() < 120000 && proceso.state() == QProcess::Running)
        esperar(100);
    if (recargas < 3) {
        std::fprintf(stderr, "el programa no recargó el panel (%d recargas)\n", recargas);
        proceso.kill();
        proceso.waitForFinished();
        return 1;
    }
    esperar(2000);

    const std::optional<double> cpuAntes = cpuSegundos(pid);
    const double rssAntes = rssMb(pid);
    const int recargasAntes = recargas;
    reloj.restart();
    esperar(segundos * 1000);
    const std::optional<double> cpuDespues = cpuSegundos(pid);
    const double transcurrido = double(reloj.elapsed()) / 1000;
    const double rssDespues = rssMb(pid);
    proceso.kill();
    proceso.waitForFinished();
    if (!cpuAntes || !cpuDespues) {
        std::fprintf(stderr, "el programa terminó durante la medida\n");
        return 1;
    }

    const double porcentaje = (*cpuDespues - *cpuAntes) / transcurrido * 100;
    std::printf("supervisor, %d empleados, respuesta %s, %.0f s: %d recargas, CPU %.3f %% de un "
                "núcleo (objetivo en reposo: <= 0,3 %%), RSS %.1f -> %.1f MB\n",
        filas, cambia ? "nueva cada vez" : "igual", transcurrido, recargas - recargasAntes,
        porcentaje, rssAntes, rssDespues);
    return 0;
}
