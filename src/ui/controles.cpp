/*
 * Holds the building blocks of the interface: icon and brand images, text shortening, labels,
 * layout helpers and small widgets that paint themselves. Images are rendered for a given pixel
 * ratio and tagged with it, so callers work in logical sizes. Painted widgets measure their text
 * in sizeHint() and draw it in paintEvent() with the same font and the same metrics; a change to
 * one side has to be made on the other. Text that comes from data goes through plain-text labels
 * or is escaped, so markup in it is shown and not interpreted.
 */
#include "controles.h"

#include "config.h"
#include "sistema_grafico.h"

#include <QFile>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIconEngine>
#include <QImageReader>
#include <QLabel>
#include <QLayout>
#include <QLoggingCategory>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QSvgRenderer>
#include <QTextLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace corvana {

Q_LOGGING_CATEGORY(lcControles, "corvana.controles")

namespace {

QString rutaIcono(const QString &nombre)
{
    return QStringLiteral(":/assets/icons/%1.svg").arg(nombre);
}

qreal escalaPantalla()
{
    // Falls back to 1 when no application object exists yet.
    return qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
}

} // namespace

QPixmap imagenPng(const QString &ruta)
{
    // The format is named and detection is off, so only the PNG reader gets the data. A file that
    // cannot be read gives a null pixmap, which callers can test.
    QImageReader lector(ruta, "png");
    lector.setAutoDetectImageFormat(false);
    return QPixmap::fromImage(lector.read());
}

namespace {

// Draws its SVG at whatever size is asked and keeps no image between requests. It
// names no sizes of its own: for such an icon the platform picks the sizes a window
// manager is offered (on X11, 16 to 128 pixels).
class MotorVectorial : public QIconEngine
{
public:
    explicit MotorVectorial(QString ruta)
        : m_ruta(std::move(ruta))
    { }

    void paint(QPainter *p, const QRect &rect, QIcon::Mode, QIcon::State) override
    {
        // The file is parsed again on each paint, the price of keeping no image.
        QSvgRenderer(m_ruta).render(p, rect);
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode modo, QIcon::State estado) override
    {
        QImage imagen(size, QImage::Format_ARGB32_Premultiplied);
        // A new QImage has undefined contents, so it is cleared before the drawing is laid over
        // it.
        imagen.fill(Qt::transparent);
        QPainter p(&imagen);
        p.setRenderHint(QPainter::Antialiasing);
        paint(&p, imagen.rect(), modo, estado);
        // The painter must let go of the image before it is moved away.
        p.end();
        return QPixmap::fromImage(std::move(imagen));
    }

    // QIcon copies its engine through this when it detaches; the path is all the state there is.
    QIconEngine *clone() const override { return new MotorVectorial(m_ruta); }
    QString key() const override { return QStringLiteral("corvana.vectorial"); }

private:
    QString m_ruta;
};

} // namespace

QIcon iconoPrograma()
{
    if (sistema::iconoEnMapasDeBits())
        return QIcon(imagenPng(QStringLiteral(":/assets/icono.png")));
    // QIcon takes ownership of the engine.
    return QIcon(new MotorVectorial(QStringLiteral(":/assets/icono.svg")));
}

QPixmap marcaDeLaCasa(int lado, qreal escala)
{
    // Zero or a negative scale means the ratio of the application's screens.
    if (escala <= 0)
        escala = escalaPantalla();
    QPixmap isotipo = imagenPng(QStringLiteral(":/assets/brand/isotipo.png"));
    if (isotipo.isNull())
        return {};
    // Fits the mark into a square of real pixels: side 36 at a scale of 1.5 gives a box of 54. A
    // mark that is not square fills only one side of it.
    isotipo
        = isotipo.scaled(QSize(lado, lado) * escala, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // With the ratio set, the pixmap again measures up to `lado` in logical pixels.
    isotipo.setDevicePixelRatio(escala);
    return isotipo;
}

QPixmap iconoPixmap(const QString &nombre, const QColor &color, int lado, qreal escala)
{
    if (escala <= 0)
        escala = escalaPantalla();
    const QString ruta = rutaIcono(nombre);
    // A file that is absent and one that is not valid SVG end alike: a warning in the log and a
    // null pixmap, which icono() turns into an empty icon.
    if (!QFile::exists(ruta)) {
        qCWarning(lcControles) << "missing icon" << nombre;
        return {};
    }
    QSvgRenderer svg(ruta);
    if (!svg.isValid()) {
        qCWarning(lcControles) << "missing icon" << nombre;
        return {};
    }
    // Rounded to whole pixels, so 18 at 1.25 is 22.5 and becomes 23; the floor of 1 keeps a tiny
    // size from giving a null pixmap.
    const int pixeles = qMax(1, qRound(lado * escala));
    QPixmap pixmap(pixeles, pixeles);
    pixmap.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixel ratio is set below; until then the
        // pixmap's coordinates are real pixels, as the rectangle passed to render() expects.
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        svg.render(&p, QRectF(0, 0, pixeles, pixeles));
        // The glyphs are drawn in black: keep their shape, take the tint's colour.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(pixmap.rect(), color);
    }
    pixmap.setDevicePixelRatio(escala);
    return pixmap;
}

QIcon icono(const QString &nombre, const QColor &color, int lado)
{
    const QPixmap pixmap = iconoPixmap(nombre, color, lado);
    if (pixmap.isNull())
        return {};
    QIcon i;
    // The same image is given for Disabled too, otherwise Qt would derive a greyed one from the
    // normal state.
    i.addPixmap(pixmap, QIcon::Normal);
    i.addPixmap(pixmap, QIcon::Active);
    i.addPixmap(pixmap, QIcon::Disabled);
    return i;
}

QIcon icono(const QString &nombre, Color color, int lado)
{
    return icono(nombre, qcolor(color), lado);
}

// Takes the first letter of the first two words, in capitals: "ana maría lópez" gives "AM" and
// "ana" gives "A". Later words are ignored.
QString iniciales(const QString &nombre)
{
    // Any white space, as trimmed() sees it: a no-break space between names counts.
    static const QRegularExpression blancos(
        QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
    const QStringList partes = nombre.trimmed().split(blancos);
    // Splitting an empty text still gives one empty part, so a blank name ends here; past this
    // point each part has at least one character for at(0).
    if (partes.isEmpty() || partes.first().isEmpty())
        return QStringLiteral("?");
    // First characters as whole code points, so a letter outside the BMP stays intact.
    auto primera = [](const QString &parte) {
        const int largo = parte.at(0).isHighSurrogate() && parte.size() > 1 ? 2 : 1;
        return parte.left(largo).toUpper();
    };
    if (partes.size() == 1)
        return primera(partes.at(0));
    return primera(partes.at(0)) + primera(partes.at(1));
}

bool anilloDeFoco(const QWidget *w)
{
    // Qt sets this attribute on the window when the focus moves by keyboard, so a mouse click
    // gives the focus without drawing the ring.
    return w->hasFocus() && w->window()->testAttribute(Qt::WA_KeyboardFocusChange);
}

QLabel *textoPlano(const QString &texto, const char *rol, QWidget *parent)
{
    auto *etiqueta = new QLabel(parent);
    // Set before the text, so that a name such as "<b>" is shown as written and not taken for rich
    // text.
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
    // Ignored lets the layout make the label narrower than its text; the cut is then made when
    // painting.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    if (rol)
        setRol(this, rol);
    setTexto(texto);
}

void TextoRecortado::setTexto(const QString &texto)
{
    // Stored first, because actualizarAyuda() compares the visible text with it.
    m_texto = texto;
    setText(texto); // keeps the size hint and accessibility of a QLabel
    setAccessibleName(texto);
    actualizarAyuda();
    update();
}

QString textoDeAyuda(const QString &texto)
{
    // Tooltips recognise rich text by themselves, so the text is escaped and wrapped in markup of
    // our own: "<" stays literal, and the pre style keeps Qt from breaking the line.
    return QStringLiteral("<p style=\"white-space:pre\">%1</p>").arg(texto.toHtmlEscaped());
}

// Gives one line of at most `maximo` UTF-16 units for a limit of 1 or more. With 10, "uno\ndos
// tres cuatro" becomes "uno dos tres cuatro", is cut to the 9 units "uno dos t" and gets the
// ellipsis as its tenth.
QString textoDeUnaLinea(const QString &texto, int maximo)
{
    QString limpio = texto;
    // simplified() collapses white space but leaves other control characters, so those are turned
    // into spaces first.
    for (QChar &c : limpio) {
        const QChar::Category categoria = c.category();
        if (categoria == QChar::Other_Control || categoria == QChar::Separator_Line
            || categoria == QChar::Separator_Paragraph)
            c = QLatin1Char(' ');
    }
    limpio = limpio.simplified();
    if (limpio.size() <= maximo)
        return limpio;
    // One unit is kept for the ellipsis. With a limit of 0 the cut stays at 0 and a text that is
    // not empty comes back as the ellipsis alone.
    int corte = qMax(0, maximo - 1);
    // Cutting after a high surrogate would leave half a character, so the cut moves back by one.
    if (corte > 0 && limpio.at(corte - 1).isHighSurrogate())
        --corte;
    return limpio.left(corte).trimmed() + QChar(0x2026);
}

// Splits the text into one or two lines for a width in pixels; the second is elided if it still
// does not fit.
QStringList dosLineas(const QString &texto, const QFont &fuente, int ancho)
{
    const QFontMetrics fm(fuente);
    // An empty text also returns here, as a list with one empty line, so callers find at least one
    // entry.
    if (texto.isEmpty() || fm.horizontalAdvance(texto) <= ancho)
        return {texto};
    QTextLayout capa(texto, fuente);
    QTextOption opciones;
    // Breaks between words where it can, and inside a word that alone is wider than the line.
    opciones.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    capa.setTextOption(opciones);
    // Only the first line is laid out: its end is the cut, and the rest is handled as plain text.
    capa.beginLayout();
    QTextLine primera = capa.createLine();
    primera.setLineWidth(ancho);
    capa.endLayout();
    const int corte = primera.textStart() + primera.textLength();
    const QString arriba = texto.left(corte).trimmed();
    const QString resto = texto.mid(corte).trimmed();
    // What followed the cut was only white space, so there is no second line.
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
    // Both the tooltip and paintEvent() rely on this result, so the tooltip is there just when the
    // painted text is cut.
    return fontMetrics().elidedText(m_texto, Qt::ElideRight, contentsRect().width());
}

QSize TextoRecortado::minimumSizeHint() const
{
    // Zero width lets a window shrink past the text; the height stays that of a QLabel.
    return {0, QLabel::minimumSizeHint().height()};
}

void TextoRecortado::paintEvent(QPaintEvent *)
{
    // QLabel's own painting is not called, as it would draw the whole text uncut.
    QPainter p(this);
    p.setFont(font());
    p.setPen(palette().color(foregroundRole()));
    const QString visible = textoVisible();
    p.drawText(contentsRect(), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, visible);
}

void TextoRecortado::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    // A new width can start or end the cut, so the tooltip is decided again.
    actualizarAyuda();
}

// TextoTabular ------------------------------------------------------------------

TextoTabular::TextoTabular(const QString &texto, QWidget *parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setText(texto);
}

int TextoTabular::anchoDigito() const
{
    // A negative value means not measured yet. The width is kept between paints, as finding it
    // takes ten measurements.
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

int TextoTabular::anchoDe(const QString &texto) const
{
    const QFontMetrics fm = fontMetrics();
    const int digito = anchoDigito();
    int ancho = 0;
    // With digits 9 wide and a colon of 4, "12:45" and "11:11" both measure 4 × 9 + 4 = 40, so a
    // running clock does not shift. Characters are measured one by one because paintEvent() also
    // draws them one by one.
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
    // The same sum as in sizeHint(), so at its preferred size the text fills the contents exactly.
    const int total = anchoDe(text());
    int x = zona.left();
    if (alignment() & Qt::AlignRight)
        x = zona.right() + 1 - total;
    else if (alignment() & Qt::AlignHCenter)
        x = zona.left() + (zona.width() - total) / 2;
    // Every digit centred in a cell of the widest digit's width.
    for (const QChar c : text()) {
        // The cell widths must follow the same rule as anchoDe(), or right-aligned and centred
        // text would end in the wrong place.
        const int celda = c.isDigit() ? digito : fm.horizontalAdvance(c);
        p.drawText(QRect(x, zona.top(), celda, zona.height()), Qt::AlignCenter, QString(c));
        x += celda;
    }
}

QFrame *tarjeta(QWidget *parent)
{
    auto *marco = new QFrame(parent);
    setRol(marco, rol::tarjeta);
    return marco;
}

QFrame *separador(Qt::Orientation orientacion, QWidget *parent)
{
    auto *linea = new QFrame(parent);
    setRol(linea, rol::separador);
    // Only the thickness is fixed; the length is left to the layout.
    if (orientacion == Qt::Horizontal)
        linea->setFixedHeight(1);
    else
        linea->setFixedWidth(1);
    return linea;
}

void mostrarAhora(QWidget *w)
{
    w->show();
    // A null receiver means the events of this type pending for all objects of the thread, not
    // just those of `w`.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateLater);
}

void reemplazar(QLayout &capa, QWidget *vieja, QWidget *nueva)
{
    // The layout hands back the old widget's item: ours to delete.
    delete capa.replaceWidget(vieja, nueva);
    // Hidden now, so that the keyboard focus leaves it; and without area, as
    // deleting a widget repaints its parent where it was, which `nueva` paints anyway.
    vieja->hide();
    vieja->setGeometry({});
    // Deletion waits for the event loop, since `vieja` may still be running the handler that led
    // here.
    vieja->deleteLater();
    mostrarAhora(nueva);
}

// Capsules: PillButton, EstadoBadge ----------------------------------------------

namespace {

// What the pill button and the state badge share: a rounded capsule holding, from
// the left, a margin, a mark (the icon or the dot), a space and the text.
struct Capsula
{
    int alto;
    int margen;
    int marca;
    int espacio;

    // For the pill this is 16 + 18 + 8 = 42, and for the badge 12 + 8 + 8 = 28.
    constexpr int xTexto() const { return margen + marca + espacio; }
    // The margin counts once on each side: a pill with 100 pixels of text is 42 + 100 + 16 = 158
    // wide.
    constexpr QSize tamano(int anchoTexto) const { return {xTexto() + anchoTexto + margen, alto}; }
    QRect zonaTexto(const QWidget &w) const
    {
        // Reaches the right edge, margin included, so a text slightly wider than measured is not
        // clipped at once.
        return {xTexto(), 0, w.width() - xTexto(), w.height()};
    }
};

constexpr Capsula kPildora{.alto = 38, .margen = 16, .marca = 18, .espacio = 8};
constexpr Capsula kInsignia{.alto = 28, .margen = 12, .marca = 8, .espacio = 8};

} // namespace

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
    // sizeHint() measures with this font, so the two belong together.
    setFont(fuentePoppins(14, peso::seminegrita));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Clicks by mouse and by keyboard both arrive through clicked() and leave as pulsado().
    connect(this, &QAbstractButton::clicked, this, &PillButton::pulsado);
}

QSize PillButton::sizeHint() const
{
    const int texto = fontMetrics().horizontalAdvance(text());
    // Two pixels more than the measured advance, as slack for the text.
    return kPildora.tamano(texto + 2);
}

void PillButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half a pixel inwards, so that the outline is not cut off at the widget's edge.
    const QRectF caja = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radio = caja.height() / 2;
    // 8 % at rest; the press (and hover) highlight stays inside the pill shape.
    const double fondo = isDown() ? 20 : (underMouse() ? 12 : 8);
    // The outline exists only as the focus ring; without keyboard focus the pill is a plain fill.
    p.setPen(anilloDeFoco(this) ? QPen(conOpacidad(m_color, 60), 1.5) : Qt::NoPen);
    p.setBrush(conOpacidad(m_color, fondo));
    p.drawRoundedRect(caja, radio, radio);

    const QColor tinta = qcolor(m_color);
    const int y = (height() - kPildora.marca) / 2;
    // Rendered at the widget's current pixel ratio on each paint, so the icon stays sharp after a
    // move to another screen.
    p.drawPixmap(
        kPildora.margen, y, iconoPixmap(m_icono, tinta, kPildora.marca, devicePixelRatioF()));
    p.setPen(tinta);
    p.setFont(font());
    p.drawText(kPildora.zonaTexto(*this), Qt::AlignVCenter | Qt::AlignLeft, text());
}

// AppTopBar -------------------------------------------------------------------

AppTopBar::AppTopBar(
    const QString &titulo, const QString &subtitulo, PillButton *accion, QWidget *parent)
    : QFrame(parent)
    , m_accion(accion)
{
    // White, with its hairline along the bottom edge only (the application sheet).
    setObjectName(QStringLiteral("appTopBar"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMinimumHeight(72);

    auto *fila = new QHBoxLayout(this);
    fila->setContentsMargins(medidas::margenPagina, 14, medidas::margenPagina, 14);
    fila->setSpacing(14);

    auto *marca = new QLabel;
    marca->setObjectName(QStringLiteral("topBarMarca"));
    // Without the image the label keeps its fixed size and stays empty, so the titles do not move.
    marca->setPixmap(marcaDeLaCasa(36, devicePixelRatioF()));
    marca->setFixedSize(36, 36);
    marca->setAccessibleName(QString(AppConfig::appName));
    fila->addWidget(marca, 0, Qt::AlignVCenter);

    auto *columna = new QVBoxLayout;
    columna->setSpacing(0);
    // Long names are cut with "…", never under the action.
    m_titulo = new TextoRecortado(titulo);
    m_titulo->setObjectName(QStringLiteral("topBarTitulo"));
    m_subtitulo = new TextoRecortado(subtitulo);
    m_subtitulo->setObjectName(QStringLiteral("topBarSubtitulo"));
    columna->addWidget(m_titulo);
    columna->addWidget(m_subtitulo);
    // The stretch of 1 lets the titles absorb changes of width, while the cells after them keep
    // their size.
    fila->addLayout(columna, 1);

    m_sinConexion = textoPlano(QStringLiteral("Sin conexión"));
    m_sinConexion->setObjectName(QStringLiteral("sinConexion"));
    m_sinConexion->setAccessibleName(QStringLiteral("Sin conexión"));
    m_sinConexion->setVisible(false);
    fila->addWidget(m_sinConexion, 0, Qt::AlignVCenter);

    m_nota = textoPlano(QString(), rol::fuerte);
    m_nota->setObjectName(QStringLiteral("topBarNota"));
    m_nota->setVisible(false);
    fila->addWidget(m_nota, 0, Qt::AlignVCenter);

    if (m_accion) {
        // From here the bar owns the action, whatever parent it had before.
        m_accion->setParent(this);
        fila->addWidget(m_accion, 0, Qt::AlignVCenter | Qt::AlignRight);
    }
}

QString AppTopBar::titulo() const
{
    // The full title, even while a cut one is painted.
    return m_titulo->text();
}

QString AppTopBar::subtitulo() const
{
    return m_subtitulo->text();
}

void AppTopBar::setSinConexion(bool sinConexion)
{
    m_sinConexion->setVisible(sinConexion);
}

bool AppTopBar::sinConexion() const
{
    // Asks for the explicit state and not isVisible(), which would be false while the bar or its
    // window is hidden.
    return !m_sinConexion->isHidden();
}

void AppTopBar::setNota(const QString &nota)
{
    // An empty note clears the text, hides the label and also empties the action's description, so
    // nothing stale is read out.
    m_nota->setText(nota);
    m_nota->setAccessibleName(nota);
    m_nota->setVisible(!nota.isEmpty());
    // A reader on the action hears why it matters now.
    if (m_accion)
        m_accion->setAccessibleDescription(nota);
}

QString AppTopBar::nota() const
{
    return m_nota->isHidden() ? QString() : m_nota->text();
}

// EstadoBadge -----------------------------------------------------------------

EstadoBadge::EstadoBadge(const QString &nombre, Color color, QWidget *parent)
    : QWidget(parent)
    , m_nombre(nombre)
    , m_color(color)
{
    setObjectName(QStringLiteral("estadoBadge"));
    setAccessibleName(nombre);
    // Set before any size is asked for, because sizeHint() measures the name with it.
    setFont(fuentePoppins(12, peso::seminegrita));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize EstadoBadge::sizeHint() const
{
    const int texto = fontMetrics().horizontalAdvance(m_nombre);
    return kInsignia.tamano(texto);
}

void EstadoBadge::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF caja = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // The outline and fill are faint versions of the state's colour; the dot below has it at full
    // strength, and the name is drawn in ink.
    p.setPen(QPen(conOpacidad(m_color, 35), 1));
    p.setBrush(conOpacidad(m_color, 12));
    p.drawRoundedRect(caja, caja.height() / 2, caja.height() / 2);

    p.setPen(Qt::NoPen);
    p.setBrush(qcolor(m_color));
    const int punto = kInsignia.marca;
    // Divided by 2.0 so that an odd difference centres on a half pixel; at a height of 28 the
    // 8-pixel dot starts at 10.
    p.drawEllipse(QRectF(kInsignia.margen, (height() - punto) / 2.0, punto, punto));

    p.setPen(qcolor(paleta::ink));
    p.setFont(font());
    p.drawText(kInsignia.zonaTexto(*this), Qt::AlignVCenter | Qt::AlignLeft, m_nombre);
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
    // Two fifths of the diameter, but no less than 10: a diameter of 40 gives 16, and one of 20
    // would give 8 and is raised to 10.
    setFont(fuentePoppins(qMax(10, diametro * 2 / 5), peso::seminegrita));
}

void Avatar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(conOpacidad(m_color, 14));
    p.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    p.setPen(qcolor(m_color));
    p.setFont(font());
    p.drawText(rect(), Qt::AlignCenter, m_texto);
}

// Progreso --------------------------------------------------------------------

Progreso::Progreso(int diametro, Color color, QWidget *parent)
    : QWidget(parent)
    , m_diametro(diametro)
    , m_color(color)
    , m_timer(new QTimer(this))
{
    setObjectName(QStringLiteral("progreso"));
    setAccessibleName(QStringLiteral("Cargando"));
    setFixedSize(diametro, diametro);
    // Six degrees every 16 ms make a full turn in 60 steps, a little under a second.
    m_timer->setInterval(16);
    connect(m_timer, &QTimer::timeout, this, [this] {
        // The remainder keeps the angle between 0 and 354 however long it runs.
        m_angulo = (m_angulo + 6) % 360;
        update();
    });
}

void Progreso::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A tenth of the diameter, at least 2: 40 gives a stroke of 4, while 16 gives 2.
    const qreal grosor = qMax(2.0, m_diametro / 10.0);
    // A stroke is centred on its path, so half its width is taken off each side to keep it inside
    // the widget.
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
    // The timer runs just while the widget is shown, so a hidden indicator causes no wake-ups; the
    // angle is kept, and the turn resumes where it stopped.
    m_timer->start();
}

void Progreso::hideEvent(QHideEvent *event)
{
    m_timer->stop();
    QWidget::hideEvent(event);
}

} // namespace corvana
