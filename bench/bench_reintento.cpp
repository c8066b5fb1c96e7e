// How close the real-time channel's reconnection attempts come to their schedule of
// 2, 4, 8, 16 and 30 seconds (the goal: within 0.5 s), against the local Pusher endpoint
// closing every connection with 4100 ("back off"). Real seconds by default (about a
// minute); "--unidad MS" makes one second of the schedule MS milliseconds.
#include "api_client.h"
#include "local_server.h"
#include "pusher_server.h"
#include "tiempo_real.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

using namespace corvana;
using namespace std::chrono_literals;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The channel logs every attempt: keep that out of the user's log.
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", home.path().toUtf8());

    std::chrono::milliseconds unidad = 1s;
    const QStringList args = app.arguments();
    if (const qsizetype i = args.indexOf(QStringLiteral("--unidad")); i > 0 && i + 1 < args.size())
        unidad = std::chrono::milliseconds(args[i + 1].toLongLong());

    test::LocalServer server;
    if (!server.listen())
        return 2;
    test::PusherServer pusher(server, QStringLiteral("clave"), QStringLiteral("secreto"));
    pusher.setCloseOnConnect(test::PusherServer::Close{4100, QStringLiteral("Over capacity")});

    const QList<int> plan{2, 4, 8, 16, 30};
    QElapsedTimer reloj;
    qint64 caida = -1;
    QList<qint64> esperas;

    TiempoReal::Plazos plazos;
    plazos.reintento = unidad;
    TiempoReal canal(
        ApiClient(server.url(), QStringLiteral("token")), nullptr,
        [&](bool suscrito) {
            if (!suscrito)
                caida = reloj.nsecsElapsed();
        },
        plazos);
    // The next upgrade request reaches the server when the timer has fired.
    QObject::connect(&pusher, &test::PusherServer::connectionOpened, &app, [&] {
        if (caida < 0)
            return;
        esperas.append(reloj.nsecsElapsed() - caida);
        caida = -1;
        if (esperas.size() == plan.size()) {
            canal.detener();
            app.quit();
        }
    });
    reloj.start();
    canal.configurar(QStringLiteral("private-panel"), QStringLiteral("clave"));
    app.exec();

    const double segundo = double(std::chrono::nanoseconds(unidad).count());
    double peor = 0;
    std::printf("%-8s %12s %12s %12s\n", "intento", "plan (s)", "medido (s)", "desvio (s)");
    for (qsizetype i = 0; i < esperas.size(); ++i) {
        const double medido = double(esperas[i]) / segundo;
        const double desvio = medido - plan[i];
        peor = std::max(peor, std::abs(desvio));
        std::printf(
            "%-8lld %12d %12.4f %+12.4f\n", static_cast<long long>(i + 1), plan[i], medido, desvio);
    }
    std::printf("peor desvio: %.4f s (objetivo: < 0.5 s)\n", peor);
    return peor < 0.5 ? 0 : 1;
}
