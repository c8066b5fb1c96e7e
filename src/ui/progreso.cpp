/*
 * Draws a faint ring with a 100-degree arc turning over it. The timer advances the angle and asks
 * for a repaint, and showEvent() and hideEvent() start and stop it, so a hidden indicator causes
 * no wakeups.
 */
#include "progreso.h"

#include <QPainter>
#include <QTimer>

namespace corvana {

Progreso::Progreso(int diametro, Color color, QWidget *parent)
    : QWidget(parent)
    , m_diametro(diametro)
    , m_color(color)
    , m_timer(new QTimer(this))
{
    setObjectName(QStringLiteral("progreso"));
    setAccessibleName(QStringLiteral("Cargando"));
    setFixedSize(diametro, diametro);
    m_timer->setInterval(16);
    connect(m_timer, &QTimer::timeout, this, [this] {
        // 60 steps of 6 degrees make a turn, about 960 ms at this interval.
        m_angulo = (m_angulo + 6) % 360;
        update();
    });
}

void Progreso::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal grosor = qMax(2.0, m_diametro / 10.0);
    // Inset by half the pen, 1.6 pixels for a diameter of 32, so the widget's edge does not clip
    // the stroke.
    const QRectF caja = QRectF(rect()).adjusted(grosor / 2, grosor / 2, -grosor / 2, -grosor / 2);
    p.setPen(QPen(conOpacidad(m_color, 18), grosor));
    p.drawEllipse(caja);
    QPen arco(qcolor(m_color), grosor);
    arco.setCapStyle(Qt::RoundCap);
    p.setPen(arco);
    // Angles in sixteenths of a degree, counter-clockwise; the arc turns clockwise.
    p.drawArc(caja, -m_angulo * 16, 100 * 16);
}

void Progreso::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_timer->start();
}

void Progreso::hideEvent(QHideEvent *event)
{
    m_timer->stop();
    QWidget::hideEvent(event);
}

} // namespace corvana
