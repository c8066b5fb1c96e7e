// The yardstick of the start-up benchmark: the least a Qt Widgets program does to
// show a window of the program's size. With "CORVANA_MEDIR_ARRANQUE" set it writes
// "primer cuadro <ns>" (monotonic clock) to standard error once its first frame is
// painted, exactly as the program does.
#include <QApplication>
#include <QWidget>
#include <chrono>
#include <cstdio>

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
                const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                    std::chrono::steady_clock::now().time_since_epoch());
                std::fprintf(stderr, "primer cuadro %lld\n", static_cast<long long>(ns.count()));
                std::fflush(stderr);
            },
            Qt::QueuedConnection);
    }

private:
    bool m_visto = false;
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    Ventana ventana;
    ventana.setWindowTitle(QStringLiteral("Ventana mínima"));
    ventana.resize(1100, 720);
    ventana.show();
    return app.exec();
}
