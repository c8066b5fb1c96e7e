#include "theme.h"

#include "accesibilidad.h"

#include <QApplication>
#include <QFontDatabase>
#include <QLoggingCategory>
#include <QPalette>
#include <QResource>
#include <QStyle>
#include <QWidget>

namespace corvana {

Q_LOGGING_CATEGORY(lcTema, "corvana.tema")

QColor conOpacidad(const QColor &color, double porcentaje)
{
    QColor c = color;
    c.setAlphaF(std::clamp(porcentaje, 0.0, 100.0) / 100.0);
    return c;
}

QColor conOpacidad(Color color, double porcentaje)
{
    return conOpacidad(qcolor(color), porcentaje);
}

QString css(const QColor &color)
{
    // rgba() keeps the opacity readable in the sheet and works on every Qt version.
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alpha());
}

QFont fuenteMichroma(int pixeles)
{
    QFont f{QString(fuentes::michroma)};
    f.setPixelSize(pixeles);
    f.setWeight(QFont::Normal);
    return f;
}

QFont fuentePoppins(int pixeles, int peso)
{
    QFont f{QString(fuentes::poppins)};
    f.setPixelSize(pixeles);
    f.setWeight(static_cast<QFont::Weight>(peso));
    return f;
}

int registrarFuentes()
{
    static int cargadas = -1;
    if (cargadas >= 0)
        return cargadas;
    cargadas = 0;
    // Named one by one: listing the folder with a wildcard would compile a regular
    // expression at start-up for five fixed files.
    static constexpr QLatin1StringView archivos[] = {
        QLatin1StringView(":/assets/fonts/Michroma-Regular.ttf"),
        QLatin1StringView(":/assets/fonts/Poppins-Bold.ttf"),
        QLatin1StringView(":/assets/fonts/Poppins-Medium.ttf"),
        QLatin1StringView(":/assets/fonts/Poppins-Regular.ttf"),
        QLatin1StringView(":/assets/fonts/Poppins-SemiBold.ttf"),
    };
    for (const QLatin1StringView archivo : archivos) {
        // Handed over as the resource's own bytes, stored uncompressed: registered by
        // path, Qt would copy each font into memory once to register it and once more
        // for every face it opens.
        const QByteArray datos = QResource(archivo).uncompressedData();
        if (datos.isEmpty() || QFontDatabase::addApplicationFontFromData(datos) < 0)
            qCWarning(lcTema) << "could not load font" << archivo;
        else
            ++cargadas;
    }
    if (cargadas == 0)
        qCWarning(lcTema) << "no font files found in the resources";
    return cargadas;
}

namespace {

// The colours of the sheet, as style-sheet text.
struct Tintas
{
    QString accent = css(paleta::accent);
    QString ink = css(paleta::ink);
    QString muted = css(paleta::muted);
    QString hairline = css(paleta::hairline);
    QString fieldBorder = css(paleta::fieldBorder);
    QString pageBackground = css(paleta::pageBackground);
    QString white = css(paleta::white);
    QString slate = css(paleta::slate);
    QString danger = css(paleta::danger);
};

// Hover, press and keyboard-focus looks of a flat button kind, tinted with `tinte`.
QString estadosDeBoton(const QString &selector, Color tinte)
{
    return QStringLiteral("%1:hover { background-color: %2; }\n"
                          "%1:pressed { background-color: %3; }\n"
                          "%1:focus { border: 1px solid %4; }\n")
        .arg(selector, css(conOpacidad(tinte, 12)), css(conOpacidad(tinte, 22)),
            css(conOpacidad(paleta::accent, 60)));
}

// The look of a kind of text: colour, size and, when given, weight.
QString reglaTexto(const char *selector, const QString &color, int px, int peso = 0)
{
    QString regla = QStringLiteral("%1 { color: %2; font-size: %3px;")
                        .arg(QLatin1String(selector), color)
                        .arg(px);
    if (peso)
        regla += QStringLiteral(" font-weight: %1;").arg(peso);
    return regla + QStringLiteral(" }\n");
}

QString hojaPaginasYTextos(const Tintas &t)
{
    QString s;
    s += QStringLiteral("*[rol=\"pagina\"] { background-color: %1; }\n").arg(t.pageBackground);
    s += QStringLiteral("*[rol=\"transparente\"] { background: transparent; border: none; }\n");
    s += QStringLiteral("QFrame[rol=\"tarjeta\"] { background-color: %1; border: 1px solid %2;"
                        " border-radius: 14px; }\n")
             .arg(t.white, t.hairline);
    s += QStringLiteral("QFrame[rol=\"separador\"] { background-color: %1; border: none; }\n")
             .arg(t.hairline);

    // Labels inside cards must not inherit the card's outline.
    s += QStringLiteral("QLabel { border: none; background: transparent; }\n");
    s += reglaTexto("QLabel[rol=\"titulo\"]", t.ink, 20, 600);
    s += reglaTexto("QLabel[rol=\"subtitulo\"]", t.muted, 14);
    s += reglaTexto("QLabel[rol=\"secundario\"]", t.muted, 12);
    s += QStringLiteral(
        "QLabel[rol=\"encabezado\"] { color: %1; font-family: \"Michroma\"; font-size: 11px; }\n")
             .arg(t.muted);
    s += reglaTexto("QLabel[rol=\"texto\"]", t.ink, 14);
    s += reglaTexto("QLabel[rol=\"fuerte\"]", t.ink, 14, 600);
    s += reglaTexto("QLabel[rol=\"etiqueta\"]", t.ink, 13, 500);
    return s;
}

QString hojaBotonesYCampos(const Tintas &t)
{
    using namespace paleta;
    QString s;
    // Filled buttons: accent, radius 12.
    s += QStringLiteral(
        "QPushButton { background-color: %1; color: %2; border: none; border-radius: 12px;"
        " padding: 10px 20px; font-size: 15px; font-weight: 600; min-height: 24px; }\n")
             .arg(t.accent, t.white);
    s += QStringLiteral("QPushButton:hover { background-color: %1; }\n")
             .arg(css(qcolor(accent).lighter(110)));
    s += QStringLiteral("QPushButton:pressed { background-color: %1; }\n")
             .arg(css(qcolor(accent).darker(112)));
    s += QStringLiteral("QPushButton:disabled { background-color: %1; color: %2; }\n")
             .arg(css(conOpacidad(accent, 55)), t.white);
    // A ring for the keyboard (the screens give these buttons tab focus only).
    s += QStringLiteral("QPushButton:focus { outline: none; border: 2px solid %1; }\n")
             .arg(css(royalBlue));
    // Borderless text buttons (the server line of the login screen).
    s += QStringLiteral(
        "QPushButton[rol=\"botonTexto\"] { background: transparent; color: %1; border: none;"
        " padding: 6px 10px; font-size: 13px; font-weight: 500; min-height: 0px; }\n")
             .arg(t.slate);
    s += estadosDeBoton(QStringLiteral("QPushButton[rol=\"botonTexto\"]"), slate);
    // Flat icon buttons.
    s += QStringLiteral("QToolButton[rol=\"botonIcono\"] { background: transparent; border: none;"
                        " border-radius: 8px; padding: 6px; }\n");
    s += estadosDeBoton(QStringLiteral("QToolButton[rol=\"botonIcono\"]"), muted);

    // Text fields: white, radius 12, 1 px fieldBorder; focused 2 px accent (style
    // sheets take whole pixels; the padding shrinks by the extra pixel so the text
    // does not move).
    s += QStringLiteral(
        "QLineEdit { background-color: %1; color: %2; border: 1px solid %3; border-radius: 12px;"
        " padding: 9px 10px; font-size: 14px; selection-background-color: %4;"
        " selection-color: %2; lineedit-password-character: 8226; }\n")
             .arg(t.white, t.ink, t.fieldBorder, css(conOpacidad(accent, 25)));
    s += QStringLiteral("QLineEdit:focus { border: 2px solid %1; padding: 8px 9px; }\n")
             .arg(t.accent);
    s += QStringLiteral("QLineEdit:disabled { color: %1; }\n").arg(t.muted);
    // The eye button inside the password field: flat, a ring only for the keyboard.
    s += QStringLiteral("QLineEdit QToolButton { background: transparent; border: none;"
                        " border-radius: 6px; padding: 2px; }\n");
    s += estadosDeBoton(QStringLiteral("QLineEdit QToolButton"), muted);
    // Choice boxes look like the text fields beside them.
    s += QStringLiteral(
        "QComboBox { background-color: %1; color: %2; border: 1px solid %3; border-radius: 12px;"
        " padding: 8px 12px; font-size: 14px; }\n"
        "QComboBox:focus { border: 2px solid %4; padding: 7px 11px; }\n"
        "QComboBox::drop-down { border: none; width: 28px; }\n"
        "QComboBox::down-arrow { image: url(:/assets/icons/keyboard_arrow_down.svg);"
        " width: 18px; height: 18px; }\n")
             .arg(t.white, t.ink, t.fieldBorder, t.accent);
    return s;
}

// The shared controls and the fixed parts of the login screen and side navigation.
QString hojaControles(const Tintas &t)
{
    QString s;
    s += QStringLiteral("QFrame#appTopBar { background-color: %1; border: none;"
                        " border-bottom: 1px solid %2; }\n")
             .arg(t.white, t.hairline);
    s += reglaTexto("QLabel#topBarTitulo", t.ink, 18, 600);
    s += reglaTexto("QLabel#topBarSubtitulo", t.muted, 13);
    s += QStringLiteral("QLabel#sinConexion { color: %1; background-color: %2; border-radius: 11px;"
                        " padding: 3px 10px; font-size: 12px; font-weight: 500; }\n")
             .arg(t.muted, css(conOpacidad(paleta::slate, 16)));

    s += QStringLiteral("QLabel#loginLema { color: %1; }\n").arg(t.white);
    s += QStringLiteral("QFrame#cajaError { background-color: %1; border: 1px solid %2;"
                        " border-radius: 12px; }\n")
             .arg(css(conOpacidad(paleta::danger, 8)), css(conOpacidad(paleta::danger, 35)));
    s += reglaTexto("QLabel#mensajeError", t.danger, 13);

    s += QStringLiteral("QFrame#lateral { background-color: %1; border: none;"
                        " border-right: 1px solid %2; }\n")
             .arg(t.white, t.hairline);
    s += reglaTexto("QLabel#lateralNombreApp", t.ink, 15, 700);
    s += reglaTexto("QLabel#pieNombre", t.ink, 13, 600);
    s += reglaTexto("QLabel#pieRoles", t.muted, 12);
    return s;
}

// Pieces of the content screens: the about cards' rows and the employee's state card.
QString hojaVistas(const Tintas &t)
{
    QString s;
    s += reglaTexto("QLabel[rol=\"tituloTarjeta\"]", t.ink, 18, 700);
    s += reglaTexto("QLabel[rol=\"tituloFila\"]", t.ink, 15, 600);
    s += reglaTexto("QLabel[rol=\"tituloFilaActual\"]", t.accent, 15, 600);
    s += QStringLiteral("QLabel[rol=\"marca\"] { color: %1; background-color: %2;"
                        " border-radius: 8px; padding: 2px 8px; font-size: 11px;"
                        " font-weight: 600; }\n")
             .arg(t.accent, css(conOpacidad(paleta::accent, 15)));
    s += QStringLiteral("QLabel[rol=\"punto\"] { background-color: %1; border-radius: 3px; }\n")
             .arg(t.muted);

    s += reglaTexto("QLabel#estadoEstasEn", t.muted, 14, 500);
    s += reglaTexto("QLabel#estadoNombre", t.ink, 24, 700);
    // No colour here: the running time takes the state's colour from its palette.
    s += QStringLiteral("QLabel#estadoTiempo { font-family: \"Michroma\"; font-size: 30px;"
                        " font-weight: 400; }\n");
    // The minutes sheet only dims the window behind it.
    s += QStringLiteral("QDialog#dialogoMinutos { background-color: transparent; }\n");
    return s;
}

QString hojaListasYMenus(const Tintas &t)
{
    QString s;
    // Scrolling areas take the page behind them.
    s += QStringLiteral("QScrollArea { background: transparent; border: none; }\n");
    s += QStringLiteral("QScrollArea > #qt_scrollarea_viewport { background: transparent; }\n");
    s += QStringLiteral(
        "QScrollBar:vertical { background: transparent; width: 10px; margin: 2px; }\n");
    s += QStringLiteral("QScrollBar::handle:vertical { background-color: %1; border-radius: 3px; "
                        "min-height: 28px; }\n")
             .arg(t.fieldBorder);
    s += QStringLiteral("QScrollBar::handle:vertical:hover { background-color: %1; }\n")
             .arg(t.slate);
    s += QStringLiteral(
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0px; }\n");
    s += QStringLiteral(
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }\n");

    // Dialogs, lists and menus keep to the palette.
    const QString seleccion = css(conOpacidad(paleta::accent, 10));
    s += QStringLiteral("QDialog { background-color: %1; }\n").arg(t.white);
    s += QStringLiteral(
        "QListWidget { background-color: %1; border: none; color: %2; font-size: 14px;"
        " outline: none; }\n")
             .arg(t.white, t.ink);
    s += QStringLiteral("QListWidget::item { padding: 10px 14px; border-radius: 10px; }\n");
    s += QStringLiteral("QListWidget::item:hover, QListWidget::item:selected { background-color: "
                        "%1; color: %2; }\n")
             .arg(seleccion, t.ink);
    s += QStringLiteral(
        "QMenu { background-color: %1; color: %2; border: 1px solid %3; padding: 4px; }\n")
             .arg(t.white, t.ink, t.hairline);
    s += QStringLiteral("QMenu::item { padding: 6px 18px; border-radius: 6px; }\n");
    s += QStringLiteral("QMenu::item:selected { background-color: %1; }\n").arg(seleccion);
    s += QStringLiteral(
        "QToolTip { background-color: %1; color: %2; border: none; padding: 4px 8px; }\n")
             .arg(t.ink, t.white);
    return s;
}

} // namespace

QString hojaDeEstilo()
{
    const Tintas t;
    return hojaPaginasYTextos(t) + hojaBotonesYCampos(t) + hojaControles(t) + hojaVistas(t)
        + hojaListasYMenus(t);
}

void torvikTheme(QApplication &app)
{
    registrarFuentes();

    QFont base = fuentePoppins(14);
    base.setStyleHint(QFont::SansSerif);
    app.setFont(base);

    using namespace paleta;
    QPalette p = app.palette();
    auto poner = [&p](QPalette::ColorRole rolColor, Color c) {
        p.setColor(QPalette::All, rolColor, qcolor(c));
    };
    poner(QPalette::Window, pageBackground);
    poner(QPalette::WindowText, ink);
    poner(QPalette::Base, white);
    poner(QPalette::AlternateBase, pageBackground);
    poner(QPalette::Text, ink);
    poner(QPalette::Button, white);
    poner(QPalette::ButtonText, ink);
    poner(QPalette::BrightText, white);
    poner(QPalette::Highlight, accent);
    poner(QPalette::HighlightedText, white);
    poner(QPalette::Link, accent);
    poner(QPalette::ToolTipBase, ink);
    poner(QPalette::ToolTipText, white);
    poner(QPalette::Light, white);
    poner(QPalette::Midlight, hairline);
    poner(QPalette::Mid, fieldBorder);
    poner(QPalette::Dark, muted);
    poner(QPalette::Shadow, navy);
    p.setColor(QPalette::All, QPalette::PlaceholderText, qcolor(slate));
    p.setColor(QPalette::Disabled, QPalette::Text, qcolor(muted));
    p.setColor(QPalette::Disabled, QPalette::WindowText, qcolor(muted));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, qcolor(muted));
    app.setPalette(p);

    app.setStyleSheet(hojaDeEstilo());
    instalarAccesibilidad(app);
}

void setRol(QWidget *widget, const char *rol)
{
    if (!widget)
        return;
    widget->setProperty("rol", rol ? QString::fromLatin1(rol) : QString());
    // A plain QWidget paints a style-sheet background only when asked to.
    if (rol && qstrcmp(rol, rol::pagina) == 0)
        widget->setAttribute(Qt::WA_StyledBackground);
    // A property change alone does not re-run the style sheet's selectors.
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    widget->update();
}

} // namespace corvana
