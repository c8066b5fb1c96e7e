// The workday's end against an injected clock: when it is told, how often, and what
// absurd values do.
#include "jornada.h"

#include <QSignalSpy>
#include <QTest>
#include <limits>

using namespace corvana;
using namespace std::chrono_literals;

namespace {

// 2023-11-14 22:13:20 UTC, in milliseconds.
constexpr qint64 ahoraInicial = qint64(1700000000) * 1000;

QString nombre(Jornada::Fase fase)
{
    switch (fase) {
    case Jornada::Fase::Ninguna:
        return QStringLiteral("-");
    case Jornada::Fase::PorTerminar:
        return QStringLiteral("antes");
    case Jornada::Fase::Terminada:
        return QStringLiteral("pasada");
    }
    return {};
}

} // namespace

class TestJornada : public QObject
{
    Q_OBJECT

    qint64 m_ahora = ahoraInicial;

    std::unique_ptr<Jornada> nueva(std::chrono::milliseconds revision = 1h)
    {
        auto jornada = std::make_unique<Jornada>(revision);
        jornada->setReloj([this] { return m_ahora; });
        return jornada;
    }

    static QStringList avisos(const QSignalSpy &espia)
    {
        QStringList r;
        for (const QList<QVariant> &args : espia)
            r << nombre(args.at(0).value<Jornada::Fase>());
        return r;
    }

private Q_SLOTS:
    void initTestCase()
    {
        qputenv("TZ", "UTC");
        tzset();
    }
    void init() { m_ahora = ahoraInicial; }

    // The clock walks from now past the end; each step is checked and what was told
    // along the way compared. An end before the warning's time says nothing until
    // then; one passed at sign-in says only that it passed, once.
    void aLoLargoDelDia_data()
    {
        QTest::addColumn<qint64>("fin"); // seconds since 1970
        QTest::addColumn<QStringList>("fases"); // at now, fin-600, fin-1, fin, fin+1h, fin+13h
        QTest::addColumn<QStringList>("avisos");
        const qint64 ahora = ahoraInicial / 1000;
        QTest::newRow("in an hour")
            << ahora + 3600 << QStringList{"-", "antes", "antes", "pasada", "pasada", "-"}
            << QStringList{"antes", "pasada"};
        QTest::newRow("in five minutes")
            << ahora + 300 << QStringList{"antes", "antes", "antes", "pasada", "pasada", "-"}
            << QStringList{"antes", "pasada"};
        QTest::newRow("already past at sign-in")
            << ahora - 60 << QStringList{"pasada", "pasada", "pasada", "pasada", "pasada", "-"}
            << QStringList{"pasada"};
        QTest::newRow("1970") << qint64(0) << QStringList{"-", "-", "-", "-", "-", "-"}
                              << QStringList{};
        QTest::newRow("negative") << qint64(-5000000000)
                                  << QStringList{"-", "-", "-", "-", "-", "-"} << QStringList{};
    }

    void aLoLargoDelDia()
    {
        QFETCH(qint64, fin);
        QFETCH(QStringList, fases);
        auto jornada = nueva();
        QSignalSpy espia(jornada.get(), &Jornada::avisar);
        jornada->setFin(fin);
        QStringList vistas{nombre(jornada->fase())};
        const qint64 finMs = fin * 1000;
        for (qint64 momento :
            {finMs - 600000, finMs - 1000, finMs, finMs + 3600000, finMs + 13 * 3600000}) {
            // The clock only goes forward.
            m_ahora = qMax(m_ahora, momento);
            jornada->revisar();
            jornada->revisar();
            vistas << nombre(jornada->fase());
        }
        // Where a step lies before now, the phase is that of now.
        if (finMs - 600000 >= ahoraInicial)
            QCOMPARE(vistas, fases);
        else
            QCOMPARE(vistas.first(), fases.first());
        QTEST(avisos(espia), "avisos");
    }

    // Values no workday has: nothing is told and nothing overflows.
    void valoresAbsurdos_data()
    {
        QTest::addColumn<qint64>("fin");
        QTest::newRow("in ten years") << ahoraInicial / 1000 + 10 * 366 * 86400;
        QTest::newRow("maximum") << std::numeric_limits<qint64>::max();
        QTest::newRow("minimum") << std::numeric_limits<qint64>::min();
    }

    void valoresAbsurdos()
    {
        QFETCH(qint64, fin);
        auto jornada = nueva();
        QSignalSpy espia(jornada.get(), &Jornada::avisar);
        jornada->setFin(fin);
        m_ahora += 48 * 3600000;
        jornada->revisar();
        QCOMPARE(espia.count(), 0);
        QCOMPARE(jornada->fase(), Jornada::Fase::Ninguna);
    }

    // An extension brings a new end: it is told afresh. The same value again, as
    // every reload of the user brings it, tells nothing.
    void nuevoFin_rearma()
    {
        auto jornada = nueva();
        QSignalSpy espia(jornada.get(), &Jornada::avisar);
        const qint64 fin = ahoraInicial / 1000 + 300;
        jornada->setFin(fin);
        QCOMPARE(jornada->titulo(), QStringLiteral("Tu jornada termina a las 22:18"));
        jornada->setFin(fin);
        QCOMPARE(avisos(espia), QStringList{"antes"});

        jornada->setFin(fin + 1800);
        QCOMPARE(jornada->fase(), Jornada::Fase::Ninguna);
        QCOMPARE(jornada->titulo(), QString());
        m_ahora = (fin + 1800 - 600) * 1000;
        jornada->revisar();
        m_ahora = (fin + 1800) * 1000;
        jornada->revisar();
        QCOMPARE(avisos(espia), (QStringList{"antes", "antes", "pasada"}));
        QCOMPARE(jornada->titulo(), QStringLiteral("Tu jornada terminó a las 22:48"));

        jornada->setFin(std::nullopt);
        QCOMPARE(jornada->fase(), Jornada::Fase::Ninguna);
        QCOMPARE(espia.count(), 3);
    }

    // The periodic check finds the moment by itself, at the injected period.
    void revisionPeriodica()
    {
        auto jornada = nueva(20ms);
        QSignalSpy espia(jornada.get(), &Jornada::avisar);
        jornada->setFin(ahoraInicial / 1000 + 3600);
        QCOMPARE(espia.count(), 0);
        m_ahora += 3000 * 1000;
        QTRY_COMPARE(espia.count(), 1);
        m_ahora += 600 * 1000;
        QTRY_COMPARE(espia.count(), 2);
        QCOMPARE(avisos(espia), (QStringList{"antes", "pasada"}));
    }
};

QTEST_GUILESS_MAIN(TestJornada)
#include "tst_jornada.moc"
