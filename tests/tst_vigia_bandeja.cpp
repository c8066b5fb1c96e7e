// The tray watch against a real X server of its own, on which the test plays the
// XEmbed tray that comes up after the program (a panel that starts later at log-in).
#include "e2e/xvfb_aparte.h"
#include "red_espera.h"
#include "vigia_bandeja.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <cstdio>

using namespace corvana;
using namespace corvana::test;

namespace {

constexpr std::chrono::milliseconds periodo(10);

} // namespace

class TestVigiaBandeja : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb")); }

    void sinBandeja_noLaHay() { QVERIFY(!completar(VigiaBandeja::hayBandeja())); }

    void bandejaXEmbedQueLlega_avisaUnaVez()
    {
        VigiaBandeja vigia(periodo);
        QSignalSpy llego(&vigia, &VigiaBandeja::llego);
        // Several periods with nothing there: no word.
        QTest::qWait(5 * periodo.count());
        QCOMPARE(llego.size(), 0);

        {
            BandejaXEmbed bandeja;
            QTRY_COMPARE(llego.size(), 1);
            QVERIFY(completar(VigiaBandeja::hayBandeja()));
        }
        // The tray goes and comes back: the watch ended with the first word.
        BandejaXEmbed otra;
        QTest::qWait(5 * periodo.count());
        QCOMPARE(llego.size(), 1);
    }

    void bandejaYaPresente_avisaEnElPrimerPeriodo()
    {
        BandejaXEmbed bandeja;
        QVERIFY(completar(VigiaBandeja::hayBandeja()));
        VigiaBandeja vigia(periodo);
        QSignalSpy llego(&vigia, &VigiaBandeja::llego);
        QTRY_COMPARE(llego.size(), 1);
    }
};

int main(int argc, char **argv)
{
    return ejecutarEnXvfbAparte<TestVigiaBandeja>(argc, argv);
}

#include "tst_vigia_bandeja.moc"
