// The demo server: the organisation's server in miniature, on 127.0.0.1, with seeded
// accounts, a live panel whose people change state every few seconds, and the
// real-time channel on the same port. It lets the program be tried with no real server.

#include "demo_api.h"
#include "demo_datos.h"
#include "local_server.h"
#include "pusher_server.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QTextStream>
#include <QTimer>
#include <cstdio>

using namespace corvana;

namespace {

QString claveAlAzar()
{
    // No look-alike characters: the password is read off the terminal.
    static const QString letras = QStringLiteral("abcdefghjkmnpqrstuvwxyz23456789");
    QString clave;
    // Ten independent draws from 31 characters; i, l, o, 0 and 1 are the ones left out.
    for (int i = 0; i < 10; ++i)
        clave += letras.at(QRandomGenerator::system()->bounded(letras.size()));
    return clave;
}

QString secretoAlAzar()
{
    // Becomes 32 hex digits. It is drawn at each start, so a channel signature from an earlier run
    // does not match.
    QByteArray bytes(16, Qt::Uninitialized);
    for (char &b : bytes)
        b = char(QRandomGenerator::system()->bounded(256));
    return QString::fromLatin1(bytes.toHex());
}

bool escribirUrl(const QString &ruta, const QString &url)
{
    // Written whole or not at all: a script waits for the file to appear.
    QSaveFile f(ruta);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    // The result of write() need not be tested: QSaveFile remembers a failed write and commit()
    // then returns false, leaving the target path untouched.
    f.write(url.toUtf8() + '\n');
    return f.commit();
}

void presentar(
    QTextStream &salida, const QString &url, const QString &clave, const demo::DatosDemo &datos)
{
    salida << "Servidor de demostración de Corvana Ruviroda\n"
           << "  URL:        " << url << "\n"
           << "  Contraseña: " << clave << "  (la misma para todas las cuentas)\n"
           << "  Cuentas:\n";
    for (const auto &c : datos.cuentas()) {
        QString que;
        if (c.esEmpleado) {
            // Relies on every account with esEmpleado set having an empleadoId, as the seeded ones
            // do; an empty optional must not be dereferenced.
            const demo::EmpleadoDemo *e = datos.empleado(*c.empleadoId);
            que = QStringLiteral("empleado");
            if (e && e->campania)
                que += QStringLiteral(", ") + *e->campania;
        } else if (c.vePanel) {
            que = QStringLiteral("supervisión: panel en vivo y tiempo real");
        }
        // leftJustified pads but does not cut, so a longer name would push its row out of line
        // instead of losing letters.
        salida << "    " << c.usuario.leftJustified(8) << c.nombre.leftJustified(14) << que << "\n";
    }
    salida << "Ctrl+C para terminar.\n";
    // exec() runs next and does not return while the server is up, so buffered text could stay
    // unseen.
    salida.flush();
}

} // namespace

// Exit status 2 means a bad option value, 1 that the port or the URL file could not be used.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("demo_servidor"));

    QCommandLineParser opciones;
    opciones.setApplicationDescription(
        QStringLiteral("Servidor de demostración de Corvana Ruviroda en 127.0.0.1."));
    opciones.addHelpOption();
    const QCommandLineOption puerto(QStringLiteral("puerto"),
        QStringLiteral("Puerto (0: cualquiera libre)."), QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption archivoUrl(QStringLiteral("archivo-url"),
        QStringLiteral("Escribe la URL base en ARCHIVO en cuanto escucha."),
        QStringLiteral("ARCHIVO"));
    const QCommandLineOption password(QStringLiteral("password"),
        QStringLiteral("Contraseña de todas las cuentas (si no, una al azar)."),
        QStringLiteral("P"));
    const QCommandLineOption intervalo(QStringLiteral("intervalo"),
        QStringLiteral("Segundos entre cambios de estado simulados (0: ninguno)."),
        QStringLiteral("S"), QStringLiteral("5"));
    opciones.addOptions({puerto, archivoUrl, password, intervalo});
    // Ends the process by itself on --help or an unknown option.
    opciones.process(app);

    QTextStream errores(stderr);
    bool ok = false;
    const uint numPuerto = opciones.value(puerto).toUInt(&ok);
    // Checked before the cast to quint16, which would turn 70000 into 4464.
    if (!ok || numPuerto > 65535) {
        errores << "Puerto no válido: " << opciones.value(puerto) << "\n";
        return 2;
    }
    const int segundos = opciones.value(intervalo).toInt(&ok);
    if (!ok || segundos < 0) {
        errores << "Intervalo no válido: " << opciones.value(intervalo) << "\n";
        return 2;
    }
    // isSet tells an explicit empty password from a missing option: the first is refused below,
    // the second gets a random one.
    const QString clave = opciones.isSet(password) ? opciones.value(password) : claveAlAzar();
    if (clave.isEmpty()) {
        errores << "La contraseña no puede estar vacía.\n";
        return 2;
    }

    // Declaration order counts: locals are destroyed in reverse, so `api` goes before the server,
    // channel and data it refers to.
    test::LocalServer servidor;
    if (!servidor.listen(quint16(numPuerto))) {
        errores << "No se pudo escuchar en 127.0.0.1:" << numPuerto << "\n";
        return 1;
    }
    test::PusherServer tiempoReal(
        servidor, QLatin1String(demo::DatosDemo::claveTiempoReal), secretoAlAzar());
    // The fixed seed gives the same people in each run, with their times counted back from the
    // moment of starting.
    demo::DatosDemo datos(QDateTime::currentSecsSinceEpoch(), 20261216);
    demo::ApiDemo api(servidor, datos, clave, &tiempoReal);

    QTimer actividad;
    // An interval of 0 leaves the timer stopped, so states change only through requests.
    if (segundos > 0) {
        QObject::connect(&actividad, &QTimer::timeout, &api, &demo::ApiDemo::simular);
        actividad.start(segundos * 1000);
    }

    // Runs once the port is open and the routes are registered, because a script may connect as
    // soon as the file appears.
    if (opciones.isSet(archivoUrl) && !escribirUrl(opciones.value(archivoUrl), servidor.url())) {
        errores << "No se pudo escribir " << opciones.value(archivoUrl) << "\n";
        return 1;
    }
    QTextStream salida(stdout);
    presentar(salida, servidor.url(), clave, datos);
    return app.exec();
}
