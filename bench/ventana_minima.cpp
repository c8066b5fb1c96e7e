// The yardstick of the start-up benchmark: the least a Qt Widgets program does to
// show a window of the program's size. With "CORVANA_MEDIR_ARRANQUE" set it writes
// the program's "primer cuadro" and "pantalla de inicio" lines to standard error once
// its first (and only) frame is painted, and the lines of the steps it shares with the
// program ("main", "aplicación"), with the program's own header-only writer.
#include "medida_arranque.h"

#include <QApplication>
#include <QWidget>

namespace {

class Ventana : public QWidget
{
protected:
    void paintEvent(QPaintEvent *) override
    {
        if (m_visto || !qEnvironmentVariableIsSet("CORVANA_MEDIR_ARRANQUE"))
            return;
        m_visto = true;
        // Queued: painting and flushing the frame end before this runs.
        QMetaObject::invokeMethod(
            this,
            [] {
                corvana::escribirCuadro("primer cuadro");
                corvana::escribirCuadro("pantalla de inicio");
            },
            Qt::QueuedConnection);
    }

private:
    bool m_visto = false;
};

} // namespace

int main(int argc, char **argv)
{
    corvana::marcarEtapa("main");
    QApplication app(argc, argv);
    corvana::marcarEtapa("aplicación");
    Ventana ventana;
    ventana.setWindowTitle(QStringLiteral("Ventana mínima"));
    ventana.resize(1100, 720);
    ventana.show();
    return app.exec();
}
