// Runs against the real Secret Service that the test command starts (a private
// D-Bus session with an unlocked gnome-keyring).
#include "state/llavero.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QProcess>
#include <QTest>
#include <QTextStream>
#include <QUuid>
#include <cstdio>

using namespace corvana;

namespace {

constexpr const char *modoSinServicio = "CORVANA_LLAVERO_SIN_SERVICIO";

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
    const auto leido = QCoro::waitFor(llavero.leer());
    const bool escrito = QCoro::waitFor(llavero.escribir(QStringLiteral("secreto")));
    QCoro::waitFor(llavero.borrar());
    const auto releido = QCoro::waitFor(llavero.leer());
    std::printf("leer=%s escribir=%s releer=%s\n", leido ? "valor" : "nada",
        escrito ? "true" : "false", releido ? "valor" : "nada");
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
        QCOMPARE(QCoro::waitFor(llavero.leer()), std::nullopt);

        const bool escrito = QCoro::waitFor(llavero.escribir(QStringLiteral("tok-1 ñ€")));
        QVERIFY2(escrito, "needs a Secret Service: run the tests through tools/pruebas.sh");
        QCOMPARE(QCoro::waitFor(llavero.leer()), QStringLiteral("tok-1 ñ€"));

        QVERIFY(QCoro::waitFor(llavero.escribir(QStringLiteral("tok-2"))));
        QCOMPARE(QCoro::waitFor(llavero.leer()), QStringLiteral("tok-2"));

        QCoro::waitFor(llavero.borrar());
        QCOMPARE(QCoro::waitFor(llavero.leer()), std::nullopt);
        // Deleting an entry that is not there is no error.
        QCoro::waitFor(llavero.borrar());
        QCOMPARE(QCoro::waitFor(llavero.leer()), std::nullopt);
    }

    void sistema_sobreviveAlObjeto()
    {
        const QString servicio = servicioUnico();
        {
            LlaveroSistema llavero(servicio);
            QVERIFY(QCoro::waitFor(llavero.escribir(QStringLiteral("persistente"))));
        }
        LlaveroSistema otro(servicio);
        QCOMPARE(QCoro::waitFor(otro.leer()), QStringLiteral("persistente"));
        // Another account of the same service is a different entry.
        LlaveroSistema otraCuenta(servicio, QStringLiteral("otra"));
        QCOMPARE(QCoro::waitFor(otraCuenta.leer()), std::nullopt);
        QCoro::waitFor(otro.borrar());
    }

    void sistema_respuestaTrasDestruir()
    {
        // The store object goes away while its job runs: the answer must land safely.
        const QString servicio = servicioUnico();
        auto llavero = std::make_unique<LlaveroSistema>(servicio);
        bool hecho = false;
        // Arguments, not captures: a coroutine lambda's captures die with the lambda.
        auto tarea = [](QCoro::Task<bool> t, bool *fin) -> QCoro::Task<> {
            co_await std::move(t);
            *fin = true;
        }(llavero->escribir(QStringLiteral("tarde")), &hecho);
        llavero.reset();
        QTRY_VERIFY(hecho);
        LlaveroSistema limpio(servicio);
        QCOMPARE(QCoro::waitFor(limpio.leer()), QStringLiteral("tarde"));
        QCoro::waitFor(limpio.borrar());
    }

    void sistema_sinServicio()
    {
        QProcess hijo;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(modoSinServicio), QStringLiteral("1"));
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
            QStringLiteral("unix:path=/nonexistent/corvana-bus"));
        hijo.setProcessEnvironment(env);
        hijo.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(hijo.waitForFinished(60000));
        QCOMPARE(hijo.exitStatus(), QProcess::NormalExit);
        QCOMPARE(hijo.exitCode(), 0);
        QCOMPARE(hijo.readAllStandardOutput().trimmed(),
            QByteArray("leer=nada escribir=false releer=nada"));
    }

    void memoria_data()
    {
        QTest::addColumn<bool>("rechazar");
        QTest::newRow("acepta") << false;
        QTest::newRow("rechaza") << true;
    }

    void memoria()
    {
        QFETCH(bool, rechazar);
        LlaveroMemoria llavero;
        llavero.rechazar = rechazar;
        QCOMPARE(QCoro::waitFor(llavero.escribir(QStringLiteral("t"))), !rechazar);
        QCOMPARE(QCoro::waitFor(llavero.leer()),
            rechazar ? std::nullopt : std::optional<QString>(QStringLiteral("t")));
        QCoro::waitFor(llavero.borrar());
        QCOMPARE(QCoro::waitFor(llavero.leer()), std::nullopt);
    }
};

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
