#pragma once

#include <QColor>
#include <QFont>
#include <QLatin1StringView>
#include <QString>
#include <cstdint>

class QApplication;
class QWidget;

namespace corvana {

using Color = std::uint32_t; // 0xAARRGGBB, as in models.h

// The brand palette. Screens use these values and translucent forms of them
// (conOpacidad); nothing else picks colours.
namespace paleta {
inline constexpr Color accent = 0xFF0089FF; // brand blue, focus, selection, pills
inline constexpr Color ink = 0xFF0F1F3A; // main text
inline constexpr Color muted = 0xFF667586; // secondary text
inline constexpr Color hairline = 0xFFE3EBF5; // 1 px lines and card outlines
inline constexpr Color fieldBorder = 0xFFCFDBEB; // idle text-field border
inline constexpr Color pageBackground = 0xFFF4F7FB; // every page
inline constexpr Color navy = 0xFF011B43; // login gradient start, shadows
inline constexpr Color royalBlue = 0xFF0A3A8C; // login gradient middle
inline constexpr Color success = 0xFF16A34A; // update dot, confirmation marks
inline constexpr Color slate = 0xFF94A3B8; // quiet grey
inline constexpr Color danger = 0xFFE5484D; // login errors
inline constexpr Color warning = 0xFFF5A524; // overtime note
inline constexpr Color white = 0xFFFFFFFF; // surfaces
} // namespace paleta

// Sizes shared by the screens, in logical pixels.
namespace medidas {
// Left and right edge of a content screen, top bar and body alike.
inline constexpr int margenPagina = 24;
} // namespace medidas

// The two shipped type faces.
namespace fuentes {
inline constexpr QLatin1StringView poppins{"Poppins"}; // every text by default
inline constexpr QLatin1StringView michroma{"Michroma"}; // display face, only where a screen asks
} // namespace fuentes

// Font weights used by the screens.
namespace peso {
inline constexpr int regular = 400;
inline constexpr int medio = 500;
inline constexpr int seminegrita = 600;
inline constexpr int negrita = 700;
} // namespace peso

inline QColor qcolor(Color c)
{
    return QColor::fromRgba(c);
}

// The colour with its opacity replaced by `porcentaje` % (red, green, blue unchanged).
QColor conOpacidad(Color color, double porcentaje);
QColor conOpacidad(const QColor &color, double porcentaje);

// "#AARRGGBB" / "rgba(...)" text for style sheets.
QString css(const QColor &color);
inline QString css(Color color)
{
    return css(qcolor(color));
}

// A Michroma font of the given pixel size (the family may be missing before
// registrarFuentes has run; Qt then substitutes).
QFont fuenteMichroma(int pixeles);
QFont fuentePoppins(int pixeles, int peso = peso::regular);

// Registers every font file shipped in the resources (all weights, latin and
// latin-ext). Safe to call more than once. Returns the number of files loaded.
int registrarFuentes();

// The application style sheet, generated from the palette. Screens select the
// looks below by object name or the dynamic property "rol" (see setRol); no
// widget carries a style sheet of its own. Colours that come with the data (a
// state's colour from the server) are painted or set in the widget's QPalette,
// which the sheet leaves alone where its rules set no colour.
QString hojaDeEstilo();

// Installs the whole look and feel on the application once: fonts, default font,
// palette, style sheet, and the shared keyboard and accessibility behaviour.
void torvikTheme(QApplication &app);

// Roles the style sheet knows, set with setRol(widget, rol::tarjeta):
namespace rol {
inline constexpr const char *pagina = "pagina"; // pageBackground
inline constexpr const char *tarjeta = "tarjeta"; // white card, hairline, radius 14
inline constexpr const char *titulo = "titulo"; // semi-bold ink, larger
inline constexpr const char *subtitulo = "subtitulo"; // muted, normal
inline constexpr const char *secundario = "secundario"; // muted, smaller
inline constexpr const char *encabezado = "encabezado"; // small Michroma heading, muted
inline constexpr const char *separador = "separador"; // 1 px hairline divider (QFrame)
inline constexpr const char *texto = "texto"; // plain ink body text
inline constexpr const char *fuerte = "fuerte"; // semi-bold ink body text
inline constexpr const char *etiqueta = "etiqueta"; // label above a text field
inline constexpr const char *boton = "boton"; // filled accent button (default for QPushButton)
inline constexpr const char *botonTexto = "botonTexto"; // borderless text button
inline constexpr const char *botonIcono = "botonIcono"; // flat round icon button
inline constexpr const char *transparente = "transparente"; // no background (scroll areas)
// Bold ink, 18 px: a name heading a card.
inline constexpr const char *tituloTarjeta = "tituloTarjeta";
// Semi-bold ink, 15 px: an expandable row's title; in accent for the current one.
inline constexpr const char *tituloFila = "tituloFila";
inline constexpr const char *tituloFilaActual = "tituloFilaActual";
inline constexpr const char *marca = "marca"; // small accent pill beside a title ("La que tienes")
inline constexpr const char *punto = "punto"; // 6 px muted bullet dot (a fixed-size QLabel)
} // namespace rol

// Sets the dynamic property "rol" and re-applies the style sheet to the widget.
void setRol(QWidget *widget, const char *rol);

} // namespace corvana
