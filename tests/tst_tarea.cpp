// Work started without waiting: whatever it throws, and whenever, ends as one
// console warning and goes no further.
#include "tarea.h"

#include <QCoroTimer>
#include <QTest>
#include <chrono>
#include <stdexcept>

using namespace corvana;
using namespace std::chrono_literals;

namespace {

QStringList s_avisos;
QtMessageHandler s_anterior = nullptr;

void capturar(QtMsgType tipo, const QMessageLogContext &contexto, const QString &texto)
{
    if (tipo == QtWarningMsg && contexto.category
        && QByteArray(contexto.category) == "corvana.tarea")
        s_avisos.append(texto);
    else if (s_anterior)
        s_anterior(tipo, contexto, texto);
}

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
    void initTestCase() { s_anterior = qInstallMessageHandler(capturar); }
    void cleanupTestCase() { qInstallMessageHandler(s_anterior); }
    void init() { s_avisos.clear(); }

    void lanzar_data()
    {
        QTest::addColumn<bool>("esperar");
        QTest::addColumn<Fallo>("fallo");
        QTest::addColumn<QString>("aviso"); // empty: none
        QTest::newRow("ends well") << true << Fallo::Ninguno << QString();
        QTest::newRow("throws at once")
            << false << Fallo::Estandar << QStringLiteral("prueba falló: se rompió");
        QTest::newRow("throws after a wait")
            << true << Fallo::Estandar << QStringLiteral("prueba falló: se rompió");
        QTest::newRow("throws something else")
            << true << Fallo::Otro << QStringLiteral("prueba falló");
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
        QCOMPARE(s_avisos, aviso.isEmpty() ? QStringList() : QStringList{aviso});
    }
};

QTEST_GUILESS_MAIN(TestTarea)
#include "tst_tarea.moc"
