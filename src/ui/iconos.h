#pragma once

#include "theme.h"

#include <QIcon>
#include <QPixmap>

namespace corvana {

// A Material Symbols glyph from the resources (":/assets/icons/<nombre>.svg"),
// tinted with `color` at run time, `lado` logical pixels square. An unknown name
// gives a null icon / pixmap (and a console warning), never a crash.
//
// Each name, colour, size and pixel ratio is drawn once and kept for the whole run:
// painted controls ask for their glyph on every paint, and parsing the SVG there was
// a quarter of a pill button's paint. The program uses a few dozen of them, a few
// kilobytes each. GUI thread only, like QPixmap.
QIcon icono(const QString &nombre, Color color, int lado = 20);
QIcon icono(const QString &nombre, const QColor &color, int lado = 20);
QPixmap iconoPixmap(const QString &nombre, const QColor &color, int lado = 20, qreal escala = 0);

// A PNG image, null when it cannot be read. Read as PNG only: a reader left to guess
// the format loads every image plugin to ask it, which costs start-up time and memory.
QPixmap imagenPng(const QString &ruta);

// The program's own icon for its windows, drawn from its vector source
// ("assets/icono.svg") at each size asked for: the 256-pixel picture a decoded PNG
// would keep for the whole run is made only while one is asked for. On macOS, where
// it is the Dock's icon, it is the PNG.
QIcon iconoPrograma();

// The brand mark ("assets/brand/isotipo.png") scaled to `lado` logical pixels.
QPixmap marcaDeLaCasa(int lado, qreal escala = 0);

} // namespace corvana
