/*
 * Fits plain text into the room a label, notice or tooltip has. The free functions return strings
 * or a ready label and keep no state. The two label classes hand their text to QLabel, then paint
 * it themselves, one cutting it with an ellipsis and the other spacing its digits evenly. In each,
 * the function that measures the text also serves the painting, so the tooltip and the size hint
 * agree with what is drawn.
 */
#include "textos.h"

#include "theme.h"

#include <QEvent>
#include <QPainter>
#include <QTextLayout>

namespace corvana {

QLabel *textoPlano(const QString &texto, const char *rol, QWidget *parent)
{
    auto *etiqueta = new QLabel(parent);
    etiqueta->setTextFormat(Qt::PlainText);
    etiqueta->setText(texto);
    if (rol)
        setRol(etiqueta, rol);
    return etiqueta;
}

TextoRecortado::TextoRecortado(const QString &texto, const char *rol, QWidget *parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    // Ignored lets a layout give this label any width, whatever the length of its text; the
    // ellipsis absorbs the difference.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    if (rol)
        setRol(this, rol);
    setTexto(texto);
}

void TextoRecortado::setTexto(const QString &texto)
{
    m_texto = texto;
    setText(texto); // keeps the size hint and accessibility of a QLabel
    setAccessibleName(texto);
    actualizarAyuda();
    update();
}

QString textoDeAyuda(const QString &texto)
{
    // The wrapper makes this rich text on purpose, and escaping then shows a "<b>" in the text
    // literally. The pre style keeps its line breaks and runs of blanks.
    return QStringLiteral("<p style=\"white-space:pre\">%1</p>").arg(texto.toHtmlEscaped());
}

QString textoDeUnaLinea(const QString &texto, int maximo)
{
    QString limpio = texto;
    for (QChar &c : limpio) {
        const QChar::Category categoria = c.category();
        if (categoria == QChar::Other_Control || categoria == QChar::Separator_Line
            || categoria == QChar::Separator_Paragraph)
            c = QLatin1Char(' ');
    }
    // Runs after the loop because simplified() merges whitespace only: a control character such as
    // a bell would survive it.
    limpio = limpio.simplified();
    if (limpio.size() <= maximo)
        return limpio;
    // One place is kept for the ellipsis: with maximo 10, a text of 15 keeps 9 characters plus
    // "…", or 8 when the ninth is the first half of a surrogate pair.
    int corte = qMax(0, maximo - 1);
    if (corte > 0 && limpio.at(corte - 1).isHighSurrogate())
        --corte;
    return limpio.left(corte).trimmed() + QChar(0x2026);
}

QStringList dosLineas(const QString &texto, const QFont &fuente, int ancho)
{
    const QFontMetrics fm(fuente);
    if (texto.isEmpty() || fm.horizontalAdvance(texto) <= ancho)
        return {texto};
    // Only the first line is laid out, to learn where it breaks; everything after that point is
    // elided as a single second line.
    QTextLayout capa(texto, fuente);
    QTextOption opciones;
    opciones.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    capa.setTextOption(opciones);
    capa.beginLayout();
    QTextLine primera = capa.createLine();
    primera.setLineWidth(ancho);
    capa.endLayout();
    const int corte = primera.textStart() + primera.textLength();
    const QString arriba = texto.left(corte).trimmed();
    const QString resto = texto.mid(corte).trimmed();
    if (resto.isEmpty())
        return {arriba};
    return {arriba, fm.elidedText(resto, Qt::ElideRight, ancho)};
}

void TextoRecortado::actualizarAyuda()
{
    // The whole text on hover only when it is cut.
    setToolTip(textoVisible() == m_texto ? QString() : textoDeAyuda(m_texto));
}

QString TextoRecortado::textoVisible() const
{
    // elidedText returns the text unchanged when it fits, which is how actualizarAyuda tells
    // whether anything was cut.
    return fontMetrics().elidedText(m_texto, Qt::ElideRight, contentsRect().width());
}

QSize TextoRecortado::minimumSizeHint() const
{
    return {0, QLabel::minimumSizeHint().height()};
}

void TextoRecortado::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setFont(font());
    p.setPen(palette().color(foregroundRole()));
    const QString visible = textoVisible();
    p.drawText(contentsRect(), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, visible);
}

void TextoRecortado::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    // A new width can cut the text or uncover it, so the tooltip is decided again.
    actualizarAyuda();
}

TextoTabular::TextoTabular(const QString &texto, QWidget *parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setText(texto);
}

int TextoTabular::anchoDigito() const
{
    // Negative means not measured yet for the current font.
    if (m_anchoDigito < 0) {
        const QFontMetrics fm = fontMetrics();
        m_anchoDigito = 0;
        for (char c = '0'; c <= '9'; ++c)
            m_anchoDigito = std::max(m_anchoDigito, fm.horizontalAdvance(QLatin1Char(c)));
    }
    return m_anchoDigito;
}

void TextoTabular::changeEvent(QEvent *event)
{
    // A new font (set, from the style sheet, or re-resolved for a screen of another
    // logical DPI) arrives here; the next paint measures again.
    if (event->type() == QEvent::FontChange)
        m_anchoDigito = -1;
    QLabel::changeEvent(event);
}

// Adds up character by character, as paintEvent advances. With digits 10 wide and a colon 4,
// "12:34" and "11:11" both take 44.
int TextoTabular::anchoDe(const QString &texto) const
{
    const QFontMetrics fm = fontMetrics();
    const int digito = anchoDigito();
    int ancho = 0;
    for (const QChar c : texto)
        ancho += c.isDigit() ? digito : fm.horizontalAdvance(c);
    return ancho;
}

QSize TextoTabular::sizeHint() const
{
    const QMargins m = contentsMargins();
    return {anchoDe(text()) + m.left() + m.right() + 2 * margin(),
        fontMetrics().height() + m.top() + m.bottom() + 2 * margin()};
}

void TextoTabular::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setFont(font());
    p.setPen(palette().color(foregroundRole()));
    const QRect zona = contentsRect();
    const QFontMetrics fm = fontMetrics();
    const int digito = anchoDigito();
    const int total = anchoDe(text());
    int x = zona.left();
    if (alignment() & Qt::AlignRight)
        x = zona.right() + 1 - total;
    else if (alignment() & Qt::AlignHCenter)
        x = zona.left() + (zona.width() - total) / 2;
    // Every digit centred in a cell of the widest digit's width.
    for (const QChar c : text()) {
        const int celda = c.isDigit() ? digito : fm.horizontalAdvance(c);
        p.drawText(QRect(x, zona.top(), celda, zona.height()), Qt::AlignCenter, QString(c));
        x += celda;
    }
}

} // namespace corvana
