#include "sombra.h"

#include <QEvent>
#include <QImage>
#include <QPainter>
#include <QRegion>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <qdrawutil.h>

namespace corvana {

Sombra::Sombra(
    QWidget *tarjeta, QWidget *fondo, QColor color, int alcance, QPoint desplazamiento, int radio)
    : QObject(tarjeta)
    , m_tarjeta(tarjeta)
    , m_fondo(fondo)
    , m_color(color)
    , m_alcance(std::max(1, alcance))
    , m_desplazamiento(desplazamiento)
    , m_radio(radio)
{
    Q_ASSERT(fondo->isAncestorOf(tarjeta));
    fondo->installEventFilter(this);
    // The card and every widget between it and the background: any of them moving
    // moves the shadow.
    for (QWidget *w = tarjeta; w && w != fondo; w = w->parentWidget())
        w->installEventFilter(this);
}

bool Sombra::eventFilter(QObject *objeto, QEvent *evento)
{
    const QEvent::Type t = evento->type();
    if (objeto == m_fondo) {
        if (t == QEvent::Paint && m_tarjeta->isVisibleTo(m_fondo))
            pintar();
    } else if (t == QEvent::Move || t == QEvent::Resize || t == QEvent::Show || t == QEvent::Hide) {
        // The shadow reaches beyond the card: the background repaints where it was and
        // where it goes, and nothing else.
        m_fondo->update(QRegion(m_pintada) + zona());
    }
    return false;
}

QRect Sombra::zona() const
{
    const int extension = m_alcance / 2;
    return QRect(m_tarjeta->mapTo(m_fondo, QPoint(0, 0)), m_tarjeta->size())
        .translated(m_desplazamiento)
        .adjusted(-extension, -extension, extension, extension);
}

void Sombra::pintar()
{
    const int extension = m_alcance / 2;
    m_pintada = zona();
    // Corners as drawn, the straight edges between them stretched, without smoothing:
    // they are the same all along.
    const int esquina = extension + m_radio;
    const qreal escala = m_fondo->devicePixelRatioF();
    const QPixmap &imagen = molde(escala);
    // The source is read in the image's own pixels: on a 2x screen its corners are
    // twice as many pixels as the target's logical ones.
    const int esquinaImagen = qRound(esquina * escala);
    QPainter p(m_fondo);
    qDrawBorderPixmap(&p, m_pintada, QMargins(esquina, esquina, esquina, esquina), imagen,
        imagen.rect(), QMargins(esquinaImagen, esquinaImagen, esquinaImagen, esquinaImagen));
}

const QPixmap &Sombra::molde(qreal escala)
{
    if (!m_molde.isNull() && qFuzzyCompare(m_molde.devicePixelRatio(), escala))
        return m_molde;
    const int extension = m_alcance / 2;
    // Two corners and a little between them, each way.
    const int lado = 2 * (extension + m_radio) + 2;
    const int pixeles = qCeil(lado * escala);
    QImage imagen(pixeles, pixeles, QImage::Format_ARGB32_Premultiplied);
    imagen.setDevicePixelRatio(escala);

    // Layers of the colour, from the card's outline outwards, one every pixel of the
    // reach, laid one over the other; together they give the colour's full opacity
    // just under the card's edge and fade out over `alcance` pixels. Each layer is the
    // outline grown by its reach, so how many cover a pixel follows from the pixel's
    // distance to the outline alone: worked out here in floating point and rounded
    // once, where painting the layers one by one cost a fill of the whole image each,
    // and rounding after each would lose a faint colour's tint.
    const int capas = std::max(1, m_alcance / 2);
    const qreal alfaCapa = m_color.alphaF() / capas;
    const qreal paso = qreal(m_alcance) / 2 / capas * escala;
    const qreal radio = m_radio * escala;
    const qreal centro = lado * escala / 2;
    // The outline's half size less its corner's radius: the straight part of each side.
    const qreal recto = (lado / 2.0 - extension) * escala - radio;
    for (int y = 0; y < pixeles; ++y) {
        auto *fila = reinterpret_cast<QRgb *>(imagen.scanLine(y));
        const qreal dy = std::abs(y + 0.5 - centro) - recto;
        for (int x = 0; x < pixeles; ++x) {
            const qreal dx = std::abs(x + 0.5 - centro) - recto;
            // Signed distance to the outline, negative inside it.
            const qreal distancia = std::hypot(std::max(dx, 0.0), std::max(dy, 0.0))
                + std::min(std::max(dx, dy), 0.0) - radio;
            // Each layer laid over what is there, its edge smoothed over a pixel.
            qreal transparencia = 1;
            for (int i = 1; i <= capas; ++i)
                transparencia *= 1 - alfaCapa * std::clamp(i * paso - distancia + 0.5, 0.0, 1.0);
            const qreal alfa = 1 - transparencia;
            fila[x]
                = qRgba(qRound(m_color.redF() * alfa * 255), qRound(m_color.greenF() * alfa * 255),
                    qRound(m_color.blueF() * alfa * 255), qRound(alfa * 255));
        }
    }
    m_molde = QPixmap::fromImage(std::move(imagen));
    return m_molde;
}

} // namespace corvana
