#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QTimer>
#include <algorithm>

namespace corvana {

// Measures how long the GUI thread goes without serving its event loop: a 1 ms
// timer notes how late each tick comes. The longest lateness within a measured
// run is the longest stretch in which the window could not have painted a frame.
class SondeoBloqueo
{
public:
    SondeoBloqueo()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { anotar(); });
    }

    void iniciar()
    {
        m_peor = 0;
        m_reloj.start();
        m_ultimo = 0;
        m_timer.start();
    }

    void detener()
    {
        // The stretch since the last tick counts too: it may be the longest.
        anotar();
        m_timer.stop();
        m_peores.append(m_peor);
    }

    // The longest block of the worst run, and of the median run, in milliseconds.
    double maximoMs() const
    {
        return m_peores.isEmpty() ? 0 : *std::max_element(m_peores.cbegin(), m_peores.cend()) / 1e6;
    }
    double medianaMs() const
    {
        if (m_peores.isEmpty())
            return 0;
        QList<qint64> orden = m_peores;
        std::nth_element(orden.begin(), orden.begin() + orden.size() / 2, orden.end());
        return orden[orden.size() / 2] / 1e6;
    }

private:
    void anotar()
    {
        const qint64 ahora = m_reloj.nsecsElapsed();
        m_peor = std::max(m_peor, ahora - m_ultimo - 1'000'000);
        m_ultimo = ahora;
    }

    QTimer m_timer;
    QElapsedTimer m_reloj;
    qint64 m_ultimo = 0;
    qint64 m_peor = 0;
    QList<qint64> m_peores;
};

} // namespace corvana
