// The main window's first size and place on screens of every kind: a large desktop, a
// laptop with or without a panel, a 1920x1080 screen at 150 % (1280x720 logical), a
// second monitor, and screens smaller than the window's minimum.
#include "geometria_ventana.h"

#include <QTest>

using namespace corvana;

class TestGeometriaVentana : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void geometriaInicial_cabeEnElArea_data()
    {
        QTest::addColumn<QRect>("disponible");
        QTest::addColumn<QMargins>("marco");
        QTest::addColumn<QRect>("ventana");
        QTest::addColumn<QSize>("minimo");
        const QMargins marco = marcoSupuesto;
        const QMargins sinMarco;
        const QSize minimo(900, 600);

        // Room to spare: 1100 by 720, centred.
        QTest::newRow("1600x1000")
            << QRect(0, 0, 1600, 1000) << marco << QRect(250, 140, 1100, 720) << minimo;
        QTest::newRow("1920x1080")
            << QRect(0, 0, 1920, 1080) << marco << QRect(410, 180, 1100, 720) << minimo;
        // Just tall enough with the title bar: moved down so the title bar is inside.
        QTest::newRow("1366x768") << QRect(0, 0, 1366, 768) << marco << QRect(133, 40, 1100, 720)
                                  << minimo;
        // A panel at the top leaves 741 pixels: the window gets shorter.
        QTest::newRow("1366x768 with a top panel")
            << QRect(0, 27, 1366, 741) << marco << QRect(133, 67, 1100, 697) << minimo;
        // A panel at the bottom: the frame's bottom edge stays above it.
        QTest::newRow("1366x768 with a bottom panel")
            << QRect(0, 0, 1366, 720) << marco << QRect(133, 40, 1100, 676) << minimo;
        // 1920x1080 at 150 % is 1280x720 logical pixels, like a 1280x720 screen.
        QTest::newRow("1280x720") << QRect(0, 0, 1280, 720) << marco << QRect(90, 40, 1100, 676)
                                  << minimo;
        // A second monitor right of the first: the same place, moved along.
        QTest::newRow("1280x720 right of 1920")
            << QRect(1920, 0, 1280, 720) << marco << QRect(2010, 40, 1100, 676) << minimo;
        // Wayland: wherever the compositor centres it, the title bar stays on screen.
        QTest::newRow("Wayland 1280x720")
            << QRect(0, 0, 1280, 720) << marcoSupuestoWayland << QRect(90, 40, 1100, 640) << minimo;
        QTest::newRow("Wayland 1920x1080") << QRect(0, 0, 1920, 1080) << marcoSupuestoWayland
                                           << QRect(410, 180, 1100, 720) << minimo;
        // A window manager without frames (and Xvfb without one): all of the area.
        QTest::newRow("1280x720 without frame")
            << QRect(0, 0, 1280, 720) << sinMarco << QRect(90, 0, 1100, 720) << minimo;
        // Narrow: the width gives way first, never below the minimum.
        QTest::newRow("1024x768") << QRect(0, 0, 1024, 768) << marco << QRect(4, 40, 1016, 720)
                                  << minimo;
        QTest::newRow("908x644 exactly the minimum with its frame")
            << QRect(0, 0, 908, 644) << marco << QRect(4, 40, 900, 600) << minimo;
        // Smaller than the minimum: the whole area, and the minimum with it.
        QTest::newRow("800x600") << QRect(0, 0, 800, 600) << marco << QRect(4, 40, 792, 556)
                                 << QSize(792, 556);
        QTest::newRow("1024x600 netbook")
            << QRect(0, 0, 1024, 600) << marco << QRect(4, 40, 1016, 556) << QSize(900, 556);
        // A degenerate area never yields an empty or negative window.
        QTest::newRow("empty area")
            << QRect(0, 0, 0, 0) << marco << QRect(4, 40, 1, 1) << QSize(1, 1);
    }
    void geometriaInicial_cabeEnElArea()
    {
        QFETCH(QRect, disponible);
        QFETCH(QMargins, marco);
        QFETCH(QRect, ventana);
        QFETCH(QSize, minimo);
        const GeometriaVentana geometria = geometriaInicial(disponible, marco);
        QCOMPARE(geometria.ventana, ventana);
        QCOMPARE(geometria.minimo, minimo);
        if (disponible.isEmpty())
            return;
        // Whatever the screen: the frame, title bar included, inside the area, and the
        // window at least its minimum.
        QVERIFY(disponible.contains(geometria.ventana.marginsAdded(marco)));
        QVERIFY(geometria.ventana.width() >= geometria.minimo.width());
        QVERIFY(geometria.ventana.height() >= geometria.minimo.height());
    }
};

QTEST_APPLESS_MAIN(TestGeometriaVentana)
#include "tst_geometria_ventana.moc"
