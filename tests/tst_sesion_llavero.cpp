// The session with a credential store that is missing, hangs or is locked: the real
// Secret Service (gnome-keyring) or none, on a private D-Bus bus per case. The store is
// used by a child process of this program, so that each case has its own connection
// to its own bus.
#include "app_state_prueba.h"
#include "bus_privado.h"

#include <QCoroTask>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>

using namespace corvana;
using namespace corvana::test;

namespace {

constexpr const char *modoHijo = "CORVANA_SESION_LLAVERO_HIJO";

// Short bounds for the store, so a case does not wait for the real ones.
PlazosLlavero plazosCortos()
{
    using std::chrono::milliseconds;
    return {milliseconds(300), milliseconds(300), milliseconds(300)};
}

const char *texto(Llavero::Respuesta r)
{
    switch (r) {
    case Llavero::Respuesta::Hecho:
        return "hecho";
    case Llavero::Respuesta::Rechazado:
        return "rechazado";
    case Llavero::Respuesta::SinRespuesta:
        return "sin respuesta";
    }
    return "?";
}

// Child mode: one operation against the store of the bus in the environment; prints
// one line that tells what came of it.
int hijo(const QStringList &args)
{
    const QString operacion = args.value(0);
    const QString servicio = args.value(1);
    const QString servidor = args.value(2);
    QCoreApplication::setOrganizationName(QStringLiteral("Corvana Ruviroda pruebas"));
    QCoreApplication::setApplicationName(QStringLiteral("estado"));

    if (operacion == QLatin1String("guardar")) {
        LlaveroSistema llavero(servicio);
        std::printf("%s\n", texto(completar(llavero.escribir(args.value(3)))));
        return 0;
    }
    if (operacion == QLatin1String("operaciones")) {
        // Every operation ends within its bound, also behind one that hangs.
        LlaveroSistema llavero(servicio, QStringLiteral("token"), plazosCortos());
        const Llavero::Lectura l = completar(llavero.leer());
        const auto escrito = completar(llavero.escribir(QStringLiteral("tok")));
        const auto borrado = completar(llavero.borrar());
        const Llavero::Lectura otra = completar(llavero.leer());
        std::printf("leer=%s%s escribir=%s borrar=%s leer=%s\n", texto(l.respuesta),
            l.token ? "+token" : "", texto(escrito), texto(borrado), texto(otra.respuesta));
        return 0;
    }
    if (operacion == QLatin1String("leer")) {
        LlaveroSistema llavero(servicio);
        const Llavero::Lectura l = completar(llavero.leer());
        std::printf("%s %s\n", texto(l.respuesta), qPrintable(l.token.value_or("-")));
        return 0;
    }

    AppState estado(
        std::make_unique<LlaveroSistema>(servicio, QStringLiteral("token"), plazosCortos()),
        periodosLargos());
    if (operacion == QLatin1String("restaurar")) {
        completar(estado.init());
        std::printf("listo=%d sesion=%d aviso=%d\n", estado.listo(), estado.token().has_value(),
            estado.avisoSesionNoGuardada());
        return 0;
    }
    estado.cambiarServidor(servidor);
    completar(estado.login(QStringLiteral("ana"), QStringLiteral("secreta")));
    // The store may answer (or its bound pass) after the sign-in ended.
    const bool avisado = QTest::qWaitFor([&] { return estado.avisoSesionNoGuardada(); }, 5000);
    if (operacion == QLatin1String("entrar")) {
        std::printf("sesion=%d aviso=%d\n", estado.usuario().has_value(), avisado);
        return 0;
    }
    bool fin = false;
    seguir(estado.logout(), &fin);
    const bool inmediato = !estado.token() && !estado.usuario();
    // (Waits on "fin" itself: the flag is the only way to see the end.)
    const bool terminado = QTest::qWaitFor([&] { return fin; }, 5000);
    fin = terminado;
    std::printf("inmediato=%d fin=%d\n", inmediato, fin);
    return 0;
}

} // namespace

class TestSesionLlavero : public PruebaEstado
{
    Q_OBJECT

private:
    // Runs one child operation on the bus; its line of output, or a failure text.
    QByteArray enHijo(BusPrivado &bus, const QStringList &args)
    {
        QProcess p;
        QProcessEnvironment env = bus.entorno();
        env.insert(QString::fromLatin1(modoHijo), QStringLiteral("1"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_prefs.path());
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::SeparateChannels);
        p.start(QCoreApplication::applicationFilePath(), args);
        // The event loop keeps running: the local server answers the child meanwhile.
        if (!QTest::qWaitFor([&] { return p.state() == QProcess::NotRunning; }, 30000)) {
            p.kill();
            p.waitForFinished();
            return "<el hijo no terminó>";
        }
        if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
            return "<el hijo falló> " + p.readAllStandardError().right(2000);
        return p.readAllStandardOutput().trimmed();
    }

    // A private bus in a folder of its own, its store prepared by prepararAlmacen.
    struct BusConAlmacen
    {
        QTemporaryDir carpeta;
        BusPrivado bus{carpeta.path()};
        QString servicio;
    };

    // A bus with the store in the given state; none when the bus did not start.
    std::unique_ptr<BusConAlmacen> busConAlmacen(const QString &almacen)
    {
        auto caso = std::make_unique<BusConAlmacen>();
        if (!caso->carpeta.isValid() || !caso->bus.arrancar())
            return nullptr;
        caso->servicio = prepararAlmacen(caso->bus, almacen);
        return caso;
    }

    // Puts the store of the bus in the given state; a stored token waits in the keyring
    // where there is one. Returns the service name of the entry.
    QString prepararAlmacen(BusPrivado &bus, const QString &almacen)
    {
        const QString servicio = QStringLiteral("Corvana Ruviroda pruebas ")
            + QUuid::createUuid().toString(QUuid::WithoutBraces);
        if (almacen.startsWith(QLatin1String("bloqueado")) || almacen == QLatin1String("abierto")) {
            if (!bus.arrancarLlavero("clave"))
                QTest::qFail("gnome-keyring-daemon did not start", __FILE__, __LINE__);
            const QByteArray guardado = enHijo(
                bus, {QStringLiteral("guardar"), servicio, {}, QStringLiteral("tok-guardado")});
            if (guardado != "hecho")
                QTest::qFail("could not store a token: " + guardado, __FILE__, __LINE__);
            if (almacen == QLatin1String("abierto"))
                return servicio;
            if (!bus.bloquear())
                QTest::qFail("could not lock the keyring", __FILE__, __LINE__);
            if (almacen.endsWith(QLatin1String("nadie contesta"))
                && !bus.servicioMudo(QStringLiteral("org.gnome.keyring.SystemPrompter")))
                QTest::qFail("could not own the prompter's name", __FILE__, __LINE__);
        } else if (almacen == QLatin1String("colgado")
            && !bus.servicioMudo(QStringLiteral("org.freedesktop.secrets"))) {
            QTest::qFail("could not own the Secret Service's name", __FILE__, __LINE__);
        }
        return servicio;
    }

private Q_SLOTS:
    void initTestCase() { prepararPrograma(); }

    void init()
    {
        prepararPrueba();
        rutasSesion(*m_server, usuarioJson(true, false));
    }

    void cleanup() { terminarPrueba(); }

    void operaciones_data()
    {
        QTest::addColumn<QString>("almacen");
        QTest::addColumn<QByteArray>("esperado");
        QTest::newRow("absent")
            << QStringLiteral("ausente")
            << QByteArray("leer=rechazado escribir=rechazado borrar=rechazado leer=rechazado");
        QTest::newRow("hung") << QStringLiteral("colgado")
                              << QByteArray("leer=sin respuesta escribir=sin respuesta "
                                            "borrar=sin respuesta leer=sin respuesta");
        QTest::newRow("locked, nobody answers")
            << QStringLiteral("bloqueado, nadie contesta")
            << QByteArray("leer=sin respuesta escribir=sin respuesta borrar=sin respuesta "
                          "leer=sin respuesta");
        // A locked keyring that cannot ask for its password shows no entry and takes
        // nothing.
        QTest::newRow("locked, refuses")
            << QStringLiteral("bloqueado, rechaza")
            << QByteArray("leer=hecho escribir=rechazado borrar=hecho leer=hecho");
        QTest::newRow("open") << QStringLiteral(
            "abierto") << QByteArray("leer=hecho+token escribir=hecho borrar=hecho leer=hecho");
    }

    void operaciones()
    {
        QFETCH(QString, almacen);
        QFETCH(QByteArray, esperado);
        const auto caso = busConAlmacen(almacen);
        QVERIFY2(caso, "dbus-daemon did not start");
        QCOMPARE(enHijo(caso->bus, {QStringLiteral("operaciones"), caso->servicio}), esperado);
    }

    void almacen_data()
    {
        QTest::addColumn<QString>("almacen");
        QTest::addColumn<QString>("operacion");
        QTest::addColumn<QByteArray>("esperado");
        const QList<std::pair<QString, const char *>> almacenes{
            {QStringLiteral("ausente"), "absent"}, {QStringLiteral("colgado"), "hung"},
            {QStringLiteral("bloqueado, nadie contesta"), "locked, nobody answers"},
            {QStringLiteral("bloqueado, rechaza"), "locked, refuses"}};
        for (const auto &[a, caso] : almacenes) {
            // Start-up never stays on the waiting view, and finds no session.
            QTest::addRow("%s: restore", caso)
                << a << QStringLiteral("restaurar") << QByteArray("listo=1 sesion=0 aviso=0");
            // This run stays signed in; the user is told.
            QTest::addRow("%s: sign in", caso)
                << a << QStringLiteral("entrar") << QByteArray("sesion=1 aviso=1");
            // Signing out is instant and ends.
            QTest::addRow("%s: sign out", caso)
                << a << QStringLiteral("salir") << QByteArray("inmediato=1 fin=1");
        }
    }

    void almacen()
    {
        QFETCH(QString, almacen);
        QFETCH(QString, operacion);
        QFETCH(QByteArray, esperado);
        const auto caso = busConAlmacen(almacen);
        QVERIFY2(caso, "dbus-daemon did not start");
        BusPrivado &bus = caso->bus;
        const QString &servicio = caso->servicio;
        const bool bloqueado = almacen.startsWith(QLatin1String("bloqueado"));
        QSettings().setValue(QStringLiteral("servidor"), m_server->url());

        QCOMPARE(enHijo(bus, {operacion, servicio, m_server->url()}), esperado);

        if (operacion == QLatin1String("restaurar")) {
            QVERIFY(m_server->requests().isEmpty());
        } else if (operacion == QLatin1String("salir")) {
            QCOMPARE(m_server->requests("POST", "/api/v1/logout").size(), 1);
            QCOMPARE(m_server->requests("POST", "/api/v1/logout").first().header("Authorization"),
                QByteArray("Bearer tok-123"));
        }
        if (bloqueado && operacion == QLatin1String("restaurar")) {
            // Nothing lost: the stored session is still in the keyring for the next start.
            QCOMPARE(bus.entradas({{QStringLiteral("server"), servicio},
                         {QStringLiteral("user"), QStringLiteral("token")}}),
                1);
        }
    }
};

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsSet(modoHijo))
        return hijo(QCoreApplication::arguments().mid(1));
    TestSesionLlavero prueba;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&prueba, argc, argv);
}

#include "tst_sesion_llavero.moc"
