// The desktop integration in-process on an X server of its own without any tray (no
// XEmbed tray, no StatusNotifier host on the session bus), as on GNOME's default
// session: the program must never run with nothing on screen. The test plays the
// XEmbed tray of a panel that comes up later.
#include "e2e/xvfb_aparte.h"
#include "escritorio.h"
#include "red_espera.h"

#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QWidget>
#include <cstdio>

using namespace corvana;
using namespace corvana::test;
using namespace std::chrono_literals;

namespace {

constexpr auto gracia = 300ms;

} // namespace

class TestEscritorioSinBandeja : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        // Any free port: the machine-wide one is not this suite's business.
        Escritorio::puerto = 0;
        Escritorio::plazos.graciaBandeja = gracia;
        Escritorio::plazos.vigiaBandeja = 20ms;
    }
    // Each case starts the desktop integration afresh.
    void cleanup()
    {
        delete Escritorio::ventana();
        delete Escritorio::servidorLocal.data();
        delete Escritorio::menuActual();
        delete Escritorio::icono.data();
    }

    void oculta_sinBandeja_muestraLaVentanaTrasLaGracia()
    {
        test::completar(Escritorio::iniciar({QStringLiteral("--oculta")}));
        QPointer<QWidget> ventana = Escritorio::ventana();
        QVERIFY(ventana);
        QVERIFY(!Escritorio::icono);
        // Hidden at first, as asked: a tray may still come.
        QVERIFY(!ventana->isVisible());
        QTRY_VERIFY(ventana->isVisible());
        QVERIFY(!ventana->isMinimized());
    }

    void cerrar_sinBandeja_minimizaEnLugarDeOcultar_data()
    {
        QTest::addColumn<QStringList>("argumentos");
        QTest::newRow("no arguments") << QStringList();
        QTest::newRow("--oculta") << QStringList({QStringLiteral("--oculta")});
    }
    void cerrar_sinBandeja_minimizaEnLugarDeOcultar()
    {
        QFETCH(QStringList, argumentos);
        test::completar(Escritorio::iniciar(argumentos));
        QPointer<QWidget> ventana = Escritorio::ventana();
        QVERIFY(ventana);
        QTRY_VERIFY(ventana->isVisible());

        // The window stays in the task list, minimised; the process goes on.
        QVERIFY(!ventana->close());
        QVERIFY(ventana);
        QVERIFY(ventana->isVisible());
        QVERIFY(ventana->isMinimized());

        // Brought back as always.
        test::completar(Escritorio::mostrar());
        QVERIFY(ventana->isVisible());
        QVERIFY(!ventana->isMinimized());
    }

    void bandejaQueLlega_cerrarVuelveAOcultar()
    {
        test::completar(Escritorio::iniciar({QStringLiteral("--oculta")}));
        QPointer<QWidget> ventana = Escritorio::ventana();
        QVERIFY(ventana);
        QVERIFY(!Escritorio::hayIcono());

        // A panel starts after the program, within the grace period: the icon comes,
        // and the window stays hidden as asked.
        BandejaXEmbed bandeja;
        QTRY_VERIFY(Escritorio::hayIcono());
        QTest::qWait(2 * gracia.count());
        QVERIFY(!ventana->isVisible());

        // With the icon there, closing hides the window again.
        test::completar(Escritorio::mostrar());
        QVERIFY(ventana->isVisible());
        QVERIFY(!ventana->close());
        QVERIFY(ventana);
        QVERIFY(!ventana->isVisible());
        QVERIFY(!ventana->isMinimized());
    }

    void bandejaQueLlegaTarde_laVentanaYaMostradaSeOcultaAlCerrar()
    {
        test::completar(Escritorio::iniciar({QStringLiteral("--oculta")}));
        QPointer<QWidget> ventana = Escritorio::ventana();
        QVERIFY(ventana);
        // No tray in time: the window is shown.
        QTRY_VERIFY(ventana->isVisible());

        // The tray comes after all: the icon is set up, and closing hides again.
        BandejaXEmbed bandeja;
        QTRY_VERIFY(Escritorio::hayIcono());
        QVERIFY(ventana->isVisible());
        QVERIFY(!ventana->close());
        QVERIFY(!ventana->isVisible());
    }
};

int main(int argc, char **argv)
{
    return ejecutarEnXvfbAparte<TestEscritorioSinBandeja>(argc, argv);
}

#include "tst_escritorio_sin_bandeja.moc"
