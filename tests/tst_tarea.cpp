// Work started without waiting: whatever it throws, and whenever, ends as one
// console warning and goes no further.
#include "registro_prueba.h"
#include "tarea.h"

#include <QCoroTimer>
#include <QTest>
#include <chrono>
#include <optional>
#include <stdexcept>

using namespace corvana;
using namespace corvana::test;
using namespace std::chrono_literals;

namespace {

enum class Fallo { Ninguno, Estandar, Otro };

QCoro::Task<> tarea(bool esperar, Fallo fallo, bool *fin)
{
    if (esperar)
        co_await QCoro::sleepFor(1ms);
    *fin = true;
    if (fallo == Fallo::Estandar)
        throw std::runtime_error("se rompió");
    if (fallo == Fallo::Otro)
        throw 42;
}

} // namespace

Q_DECLARE_METATYPE(Fallo)

class TestTarea : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The reports of failed work, kept off the console.
    void initTestCase() { m_consola.emplace("corvana.tarea", false); }
    void cleanupTestCase() { m_consola.reset(); }
    void init() { m_consola->vaciar(); }

    void lanzar_data()
    {
        QTest::addColumn<bool>("esperar");
        QTest::addColumn<Fallo>("fallo");
        QTest::addColumn<QString>("aviso"); // empty: none
        QTest::newRow("ends well") << true << Fallo::Ninguno << QString();
        QTest::newRow("throws at once")
            << false << Fallo::Estandar << QStringLiteral("prueba failed: se rompió");
        QTest::newRow("throws after a wait")
            << true << Fallo::Estandar << QStringLiteral("prueba failed: se rompió");
        QTest::newRow("throws something else")
            << true << Fallo::Otro << QStringLiteral("prueba failed");
    }

    void lanzar()
    {
        QFETCH(bool, esperar);
        QFETCH(Fallo, fallo);
        QFETCH(QString, aviso);
        bool fin = false;
        corvana::lanzar(tarea(esperar, fallo, &fin), "prueba");
        QCOMPARE(fin, !esperar); // not waited for
        QTRY_VERIFY(fin);
        QCOMPARE(
            m_consola->textos(QtWarningMsg), aviso.isEmpty() ? QStringList() : QStringList{aviso});
    }

private:
    std::optional<CapturaMensajes> m_consola;
};

QTEST_GUILESS_MAIN(TestTarea)
#include "tst_tarea.moc"
