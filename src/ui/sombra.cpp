#include "ui/sombra.h"

#include <QEvent>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>
#include <qdrawutil.h>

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
    const int extension = m_alcance / 2;
    const QRect zona = m_tarjeta->geometry()
                           .translated(m_desplazamiento)
                           .adjusted(-extension, -extension, extension, extension);
    // Corners as drawn, the straight edges between them stretched: they are the same
    // all along.
    const int esquina = extension + m_radio;
    QPainter p(padre);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    qDrawBorderPixmap(
        &p, zona, QMargins(esquina, esquina, esquina, esquina), molde(padre->devicePixelRatioF()));
}

const QPixmap &Sombra::molde(qreal escala)
{
    if (!m_molde.isNull() && qFuzzyCompare(m_molde.devicePixelRatio(), escala))
        return m_molde;
    const int extension = m_alcance / 2;
    // Two corners and a little between them, each way.
    const int lado = 2 * (extension + m_radio) + 2;
    // Sixteen bits a channel while the layers add up: in eight, layers this faint
    // would lose most of their colour to rounding.
    QImage imagen(QSize(lado, lado) * escala, QImage::Format_RGBA64_Premultiplied);
    imagen.setDevicePixelRatio(escala);
    imagen.fill(Qt::transparent);
    QPainter p(&imagen);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // Layers from the widest and faintest inwards; together they give the colour's
    // full opacity just under the card's edge and fade out over `alcance` pixels.
    const QRectF base
        = QRectF(0, 0, lado, lado).adjusted(extension, extension, -extension, -extension);
    const int capas = m_alcance / 2;
    QColor capa = m_color;
    capa.setAlphaF(m_color.alphaF() / capas);
    p.setBrush(capa);
    for (int i = capas; i >= 1; --i) {
        const qreal d = qreal(i) * m_alcance / capas / 2;
        p.drawRoundedRect(base.adjusted(-d, -d, d, d), m_radio + d, m_radio + d);
    }
    p.end();
    m_molde = QPixmap::fromImage(std::move(imagen));
    return m_molde;
}

} // namespace corvana
