#pragma once

#include <QColor>
#include <QObject>
#include <QPixmap>
#include <QPoint>
#include <QRect>

class QWidget;

namespace corvana {

// A soft shadow under a rounded card, painted by an ancestor of the card (`fondo`)
// large enough to hold it: the card's own parent may be no larger than the card,
// and would cut the shadow off at its edges. Unlike a
// QGraphicsDropShadowEffect it keeps no offscreen copy of the card and does not
// re-render the card into one (and blur it) on every repaint, such as each
// keystroke in a field of the card. The shadow of a small card is drawn once, and
// stretched between its corners to the card's size.
class Sombra : public QObject
{
public:
    // Installs itself on `fondo`, an ancestor of `tarjeta`, and on the widgets between
    // them; owned by the card.
    Sombra(QWidget *tarjeta, QWidget *fondo, QColor color, int alcance, QPoint desplazamiento,
        int radio);

protected:
    bool eventFilter(QObject *objeto, QEvent *evento) override;

private:
    void pintar();
    // Where the shadow goes now, in the background's coordinates.
    QRect zona() const;
    // The shadow of a card just larger than its two corners, for `escala` device pixels.
    const QPixmap &molde(qreal escala);

    QWidget *m_tarjeta;
    QWidget *m_fondo;
    QColor m_color;
    int m_alcance;
    QPoint m_desplazamiento;
    int m_radio;
    QPixmap m_molde;
    QRect m_pintada; // where it was painted last
};

} // namespace corvana
