// Runs against the real Secret Service that the test command starts (a private
// D-Bus session with an unlocked gnome-keyring).
#include "llavero.h"
#include "llavero_memoria.h"
#include "red_espera.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QProcess>
#include <QTest>
#include <QTextStream>
#include <QUuid>
#include <cstdio>

using namespace corvana;

// Lets a Respuesta travel inside a QVariant, which the data table of memoria needs for its column
// and for QFETCH.
Q_DECLARE_METATYPE(corvana::Llavero::Respuesta)

namespace {

// Shared by both ends of the child mode: sistema_sinServicio sets it and main looks for it. Only
// its presence counts, not its value.
constexpr const char *modoSinServicio = "CORVANA_LLAVERO_SIN_SERVICIO";

using Respuesta = Llavero::Respuesta;

// The token read, or a marker for a store that did not answer with one.
std::optional<QString> leer(Llavero &llavero)
{
    // A failed read must not look like an empty entry: the marker differs from nullopt, so a test
    // that expects "nothing stored" fails when the store refuses or stays silent.
    const Llavero::Lectura l = test::completar(llavero.leer());
    if (l.respuesta != Respuesta::Hecho)
        return QStringLiteral("<falló>");
    return l.token;
}

bool escribir(Llavero &llavero, const QString &token)
{
    return test::completar(llavero.escribir(token)) == Respuesta::Hecho;
}

// A fresh service name per call keeps a test from meeting entries left by another test or an
// earlier run.
QString servicioUnico()
{
    return QStringLiteral("Corvana Ruviroda pruebas ")
        + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Child mode: the same operations with no Secret Service reachable. Prints what
// each one gave.
int sinServicio()
{
    LlaveroSistema llavero(servicioUnico());
    const auto leido = test::completar(llavero.leer());
    const bool escrito = escribir(llavero, QStringLiteral("secreto"));
    test::completar(llavero.borrar());
    const auto releido = test::completar(llavero.leer());
    // The refusal is looked at before the token, since a refused read has no token either and
    // would otherwise print as "nada".
    const auto texto = [](const Llavero::Lectura &l) {
        return l.respuesta == Respuesta::Rechazado ? "rechazo" : l.token ? "valor" : "nada";
    };
    // sistema_sinServicio compares this line word for word, so the format and its expected text
    // change together.
    std::printf("leer=%s escribir=%s releer=%s\n", texto(leido), escrito ? "true" : "false",
        texto(releido));
    return 0;
}

} // namespace

class TestLlavero : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sistema_ciclo()
    {
        LlaveroSistema llavero(servicioUnico());
        QCOMPARE(leer(llavero), std::nullopt);

        // The letters outside ASCII check that the text survives the trip to the service and back.
        const bool escrito = escribir(llavero, QStringLiteral("tok-1 ñ€"));
        QVERIFY2(escrito, "needs a Secret Service: run the tests through tools/pruebas.sh");
        QCOMPARE(leer(llavero), QStringLiteral("tok-1 ñ€"));

        // Writing again under the same service replaces the entry: the next read gives tok-2.
        QVERIFY(escribir(llavero, QStringLiteral("tok-2")));
        QCOMPARE(leer(llavero), QStringLiteral("tok-2"));

        test::completar(llavero.borrar());
        QCOMPARE(leer(llavero), std::nullopt);
        // Deleting an entry that is not there is no error.
        test::completar(llavero.borrar());
        QCOMPARE(leer(llavero), std::nullopt);
    }

    void sistema_sobreviveAlObjeto()
    {
        const QString servicio = servicioUnico();
        {
            // The inner block destroys the first object before the second one reads, so the value
            // can only come from the service.
            LlaveroSistema llavero(servicio);
            QVERIFY(escribir(llavero, QStringLiteral("persistente")));
        }
        LlaveroSistema otro(servicio);
        QCOMPARE(leer(otro), QStringLiteral("persistente"));
        // Another account of the same service is a different entry.
        LlaveroSistema otraCuenta(servicio, QStringLiteral("otra"));
        QCOMPARE(leer(otraCuenta), std::nullopt);
        // The entry outlives its objects, so the test removes it itself.
        test::completar(otro.borrar());
    }

    void sistema_respuestaTrasDestruir()
    {
        // The store object goes away while its job runs: the answer must land safely.
        const QString servicio = servicioUnico();
        auto llavero = std::make_unique<LlaveroSistema>(servicio);
        bool hecho = false;
        // Arguments, not captures: a coroutine lambda's captures die with the lambda.
        auto tarea = [](QCoro::Task<Respuesta> t, bool *fin) -> QCoro::Task<> {
            co_await std::move(t);
            *fin = true;
        }(llavero->escribir(QStringLiteral("tarde")), &hecho);
        // Nothing here has turned the event loop since the write began. The answer is awaited in
        // QTRY_VERIFY, when the object is already gone.
        llavero.reset();
        QTRY_VERIFY(hecho);
        // hecho only says that the coroutine resumed; reading through a new object shows that the
        // write really arrived.
        LlaveroSistema limpio(servicio);
        QCOMPARE(leer(limpio), QStringLiteral("tarde"));
        test::completar(limpio.borrar());
    }

    void sistema_sinServicio()
    {
        // A separate process gets the unreachable bus address, so the other tests keep their own
        // session bus.
        QProcess hijo;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(modoSinServicio), QStringLiteral("1"));
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
            QStringLiteral("unix:path=/nonexistent/corvana-bus"));
        hijo.setProcessEnvironment(env);
        // Starts this same executable. With the variable set, main runs sinServicio instead of the
        // tests, so the child does not start further children.
        hijo.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(hijo.waitForFinished(60000));
        // Checked before the exit code, which means something only after a normal exit.
        QCOMPARE(hijo.exitStatus(), QProcess::NormalExit);
        QCOMPARE(hijo.exitCode(), 0);
        QCOMPARE(hijo.readAllStandardOutput().trimmed(),
            QByteArray("leer=rechazo escribir=false releer=rechazo"));
    }

    void memoria_data()
    {
        QTest::addColumn<Respuesta>("respuesta");
        QTest::newRow("accepts") << Respuesta::Hecho;
        QTest::newRow("refuses") << Respuesta::Rechazado;
        QTest::newRow("does not answer") << Respuesta::SinRespuesta;
    }

    void memoria()
    {
        QFETCH(Respuesta, respuesta);
        LlaveroMemoria llavero;
        // An earlier value shows what a failure leaves behind. With Rechazado, writing "t" keeps
        // "previo", reading returns no token although one is held, and deleting leaves it in
        // place.
        llavero.valor = QStringLiteral("previo");
        llavero.respuesta = respuesta;
        const bool hecho = respuesta == Respuesta::Hecho;
        QCOMPARE(test::completar(llavero.escribir(QStringLiteral("t"))), respuesta);
        QCOMPARE(llavero.valor, hecho ? QStringLiteral("t") : QStringLiteral("previo"));
        const Llavero::Lectura l = test::completar(llavero.leer());
        QCOMPARE(l.respuesta, respuesta);
        QCOMPARE(l.token, hecho ? std::optional<QString>(QStringLiteral("t")) : std::nullopt);
        QCOMPARE(test::completar(llavero.borrar()), respuesta);
        QCOMPARE(llavero.valor.has_value(), !hecho);
    }
};

// Written out by hand because the executable has two modes. The application object comes first, as
// both need it for asynchronous work and the tests ask it for the executable's path.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsSet(modoSinServicio))
        return sinServicio();
    TestLlavero prueba;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&prueba, argc, argv);
}

#include "tst_llavero.moc"
