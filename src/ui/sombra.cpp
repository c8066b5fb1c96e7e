#include "ui/sombra.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

namespace corvana {

Sombra::Sombra(QWidget *tarjeta, QColor color, int alcance, QPoint desplazamiento, int radio)
    : QObject(tarjeta)
    , m_tarjeta(tarjeta)
    , m_color(color)
    , m_alcance(std::max(1, alcance))
    , m_desplazamiento(desplazamiento)
    , m_radio(radio)
{
    tarjeta->parentWidget()->installEventFilter(this);
    tarjeta->installEventFilter(this);
}

bool Sombra::eventFilter(QObject *objeto, QEvent *evento)
{
    if (objeto == m_tarjeta) {
        // The shadow reaches beyond the card: the parent repaints it where the card goes.
        const QEvent::Type t = evento->type();
        if ((t == QEvent::Move || t == QEvent::Resize || t == QEvent::Show || t == QEvent::Hide)
            && m_tarjeta->parentWidget())
            m_tarjeta->parentWidget()->update();
    } else if (evento->type() == QEvent::Paint && m_tarjeta->isVisible()) {
        pintar();
    }
    return false;
}

void Sombra::pintar()
{
    QWidget *padre = m_tarjeta->parentWidget();
    QPainter p(padre);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // Layers from the widest and faintest inwards; together they give the colour's
    // full opacity just under the card's edge and fade out over `alcance` pixels.
    const QRectF base = QRectF(m_tarjeta->geometry()).translated(m_desplazamiento);
    const int capas = m_alcance / 2;
    QColor capa = m_color;
    capa.setAlphaF(m_color.alphaF() / capas);
    p.setBrush(capa);
    for (int i = capas; i >= 1; --i) {
        const qreal d = qreal(i) * m_alcance / capas / 2;
        p.drawRoundedRect(base.adjusted(-d, -d, d, d), m_radio + d, m_radio + d);
    }
}

} // namespace corvana
