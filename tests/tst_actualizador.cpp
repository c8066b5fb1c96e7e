/*
 * Checks the static interface of Actualizador: when its state object signals a change, which
 * server it starts with, and that a version query and a search leave things stable. State and
 * server are reached through static calls, so a value left by one slot is what the next one meets,
 * and Qt Test runs the slots in the order they are declared.
 */
#include "actualizador.h"
#include "config.h"
#include "corvana_version.h"
#include "red_espera.h"

#include <QCoroTask>
#include <QSignalSpy>
#include <QTest>

using namespace corvana;

class TestActualizador : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void estado_notificaSoloAlCambiar()
    {
        EstadoActualizacion &estado = Actualizador::estado();
        QCOMPARE(estado.valor(), std::nullopt);
        QSignalSpy espia(&estado, &EstadoActualizacion::cambiado);

        estado.setValor(std::nullopt);
        QCOMPARE(espia.count(), 0);

        const Actualizacion nueva{true, QStringLiteral("2.0.0")};
        estado.setValor(nueva);
        QCOMPARE(espia.count(), 1);
        estado.setValor(nueva);
        QCOMPARE(espia.count(), 1);
        // Only the flag differs from the value before, yet this must signal: both members take
        // part in the comparison.
        estado.setValor(Actualizacion{false, QStringLiteral("2.0.0")});
        QCOMPARE(espia.count(), 2);
        // Also leaves the shared state without a value, which buscar_sinEfecto expects later.
        estado.setValor(std::nullopt);
        QCOMPARE(espia.count(), 3);
        QCOMPARE(estado.valor(), std::nullopt);
    }

    void servidor_empiezaPorDefecto()
    {
        QCOMPARE(Actualizador::servidor(), QString(AppConfig::servidorPorDefecto));
        Actualizador::setServidor(QStringLiteral("https://otro.example"));
        QCOMPARE(Actualizador::servidor(), QStringLiteral("https://otro.example"));
    }

    void versionActual_estable()
    {
        const QString a = test::completar(Actualizador::versionActual());
        const QString b = test::completar(Actualizador::versionActual());
        QCOMPARE(a, QStringLiteral(CORVANA_VERSION));
        QCOMPARE(a, b);
        QVERIFY(!a.isEmpty());
    }

    void buscar_sinEfecto()
    {
        QSignalSpy espia(&Actualizador::estado(), &EstadoActualizacion::cambiado);
        // Read here, not assumed to be the default: servidor_empiezaPorDefecto has already changed
        // it.
        const QString antes = Actualizador::servidor();
        test::completar(Actualizador::buscar(QStringLiteral("https://127.0.0.1:1")));
        QCOMPARE(espia.count(), 0);
        QCOMPARE(Actualizador::estado().valor(), std::nullopt);
        QCOMPARE(Actualizador::servidor(), antes);
    }
};

QTEST_GUILESS_MAIN(TestActualizador)
#include "tst_actualizador.moc"
