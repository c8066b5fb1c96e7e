/*
 * Paints initials avatars, state chips and tinted pill buttons, and measures the last two. The
 * free painting functions do the drawing for the chip and avatar widgets, whose paint events only
 * turn on antialiasing and pass their own text, colour and font. The two capsule shapes take their
 * offsets from one small struct, so the width a size hint asks for and the place where the text is
 * drawn come from the same numbers. The painting functions leave the painter's pen, brush and font
 * changed.
 */
#include "insignias.h"

#include "accesibilidad.h"
#include "iconos.h"

#include <QPainter>
#include <QRegularExpression>

namespace corvana {

namespace {

// What the pill button and the state chip share: a rounded capsule holding, from
// the left, a margin, a mark (the icon or the dot), a space, the text and a margin.
struct Capsula
{
    int alto;
    int margen;
    int marca;
    int espacio;
    int fin;

    // Pill: 16 + 18 + 8 = 42. Chip: 10 + 7 + 5 = 22.
    constexpr int xTexto() const { return margen + marca + espacio; }
    // With a text width of 0 this is what the capsule needs around its text: 58 for the pill, 30
    // for the chip.
    constexpr int ancho(int anchoTexto) const { return xTexto() + anchoTexto + fin; }
};

constexpr Capsula kPildora{.alto = 38, .margen = 16, .marca = 18, .espacio = 8, .fin = 16};
constexpr Capsula kInsignia{.alto = altoInsignia, .margen = 10, .marca = 7, .espacio = 5, .fin = 8};

} // namespace

QString iniciales(const QString &nombre)
{
    // Any white space, as trimmed() sees it: a no-break space between names counts.
    static const QRegularExpression blancos(
        QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
    // Trimmed first, so a leading blank cannot yield an empty first part; a blank name still gives
    // one empty part, caught below.
    const QStringList partes = nombre.trimmed().split(blancos);
    if (partes.isEmpty() || partes.first().isEmpty())
        return QStringLiteral("?");
    // First characters as whole code points, so a letter outside the BMP stays intact.
    auto primera = [](const QString &parte) {
        const int largo = parte.at(0).isHighSurrogate() && parte.size() > 1 ? 2 : 1;
        return parte.left(largo).toUpper();
    };
    if (partes.size() == 1)
        return primera(partes.at(0));
    // Later words are ignored: "ana maría lópez" gives "AM".
    return primera(partes.at(0)) + primera(partes.at(1));
}

void pintarAvatar(
    QPainter &p, const QRectF &circulo, const QString &texto, Color color, const QFont &fuente)
{
    p.setPen(Qt::NoPen);
    p.setBrush(conOpacidad(color, 14));
    p.drawEllipse(circulo);
    // The fill was drawn without a pen, but text is drawn with the pen, so it has to be set again.
    p.setPen(qcolor(color));
    p.setFont(fuente);
    p.drawText(circulo, Qt::AlignCenter, texto);
}

QFont fuenteInsignia()
{
    return fuentePoppins(12, peso::seminegrita);
}

// `fm` must measure the font the chip is painted with, or the text will not fit the width
// returned.
int anchoInsignia(const QFontMetrics &fm, const QString &texto)
{
    return kInsignia.ancho(fm.horizontalAdvance(texto));
}

QString textoInsignia(const QFontMetrics &fm, const QString &texto, int anchoMaximo)
{
    // With a limit of 120 the text gets 120 - 30 = 90 pixels.
    return fm.elidedText(texto, Qt::ElideRight, anchoMaximo - kInsignia.ancho(0));
}

void pintarInsignia(
    QPainter &p, const QRectF &caja, const QString &texto, Color color, const QFont &fuente)
{
    const qreal radio = caja.height() / 2;
    p.setPen(QPen(conOpacidad(color, 35), 1));
    p.setBrush(conOpacidad(color, 12));
    // Half a pixel in, the one-pixel outline falls on whole pixels and stays inside `caja`.
    p.drawRoundedRect(caja.adjusted(0.5, 0.5, -0.5, -0.5), radio, radio);

    p.setPen(Qt::NoPen);
    p.setBrush(qcolor(color));
    const qreal punto = kInsignia.marca;
    // Centred on the height: in a chip 24 high the dot runs from 8.5 to 15.5.
    p.drawEllipse(
        QRectF(caja.left() + kInsignia.margen, caja.center().y() - punto / 2, punto, punto));

    p.setFont(fuente);
    p.setPen(qcolor(paleta::ink));
    p.drawText(caja.adjusted(kInsignia.xTexto(), 0, -kInsignia.fin, 0),
        Qt::AlignLeft | Qt::AlignVCenter, texto);
}

// PillButton ------------------------------------------------------------------

PillButton::PillButton(const QString &icono, const QString &texto, Color color, QWidget *parent)
    : QAbstractButton(parent)
    , m_icono(icono)
    , m_color(color)
{
    setObjectName(QStringLiteral("pillButton"));
    setAttribute(Qt::WA_Hover); // repaint on entering and leaving
    setText(texto);
    setAccessibleName(texto);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setFont(fuentePoppins(14, peso::seminegrita));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, &PillButton::pulsado);
}

QSize PillButton::sizeHint() const
{
    const int texto = fontMetrics().horizontalAdvance(text());
    // Two spare pixels for the label: a text 60 wide gives 42 + 62 + 16 = 120.
    return {kPildora.ancho(texto + 2), kPildora.alto};
}

void PillButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF caja = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radio = caja.height() / 2;
    // 8 % at rest; the press (and hover) highlight stays inside the pill shape.
    const double fondo = isDown() ? 20 : (underMouse() ? 12 : 8);
    p.setPen(anilloDeFoco(this) ? QPen(conOpacidad(m_color, 60), 1.5) : Qt::NoPen);
    p.setBrush(conOpacidad(m_color, fondo));
    p.drawRoundedRect(caja, radio, radio);

    const QColor tinta = qcolor(m_color);
    const int y = (height() - kPildora.marca) / 2;
    // The pixel ratio is passed on so that the glyph is drawn at the screen's real resolution.
    p.drawPixmap(
        kPildora.margen, y, iconoPixmap(m_icono, tinta, kPildora.marca, devicePixelRatioF()));
    p.setPen(tinta);
    p.setFont(font());
    p.drawText(QRect(kPildora.xTexto(), 0, width() - kPildora.xTexto(), height()),
        Qt::AlignVCenter | Qt::AlignLeft, text());
}

// EstadoBadge -----------------------------------------------------------------

EstadoBadge::EstadoBadge(const QString &nombre, Color color, QWidget *parent)
    : QWidget(parent)
    , m_nombre(nombre)
    , m_color(color)
{
    setObjectName(QStringLiteral("estadoBadge"));
    setAccessibleName(nombre);
    // Set on the widget because sizeHint() measures with its font and paintEvent() draws with it.
    setFont(fuenteInsignia());
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize EstadoBadge::sizeHint() const
{
    return {anchoInsignia(fontMetrics(), m_nombre), altoInsignia};
}

void EstadoBadge::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    pintarInsignia(p, rect(), m_nombre, m_color, font());
}

// Avatar ----------------------------------------------------------------------

Avatar::Avatar(const QString &texto, int diametro, Color color, QWidget *parent)
    : QWidget(parent)
    , m_texto(texto)
    , m_diametro(diametro)
    , m_color(color)
{
    setObjectName(QStringLiteral("avatar"));
    setAccessibleName(texto);
    setFixedSize(diametro, diametro);
    // Multiplied before the integer division: 38 gives 76 / 5 = 15. Diameters under 25 would give
    // less than 10 and are held there.
    setFont(fuentePoppins(qMax(10, diametro * 2 / 5), peso::seminegrita));
}

void Avatar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in, so that the edge's smoothing stays inside the widget.
    pintarAvatar(p, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), m_texto, m_color, font());
}

} // namespace corvana
