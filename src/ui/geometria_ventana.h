#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>

namespace corvana {

// Where the main window opens and how small it may get, in logical pixels.
struct GeometriaVentana
{
    // The window's own area, without the window manager's frame.
    QRect ventana;
    QSize minimo;
};

// The frame the window manager will draw around the window, as far as it can be
// known before the window is first shown (it is not: X11 window managers tell it
// only after mapping). A title bar of common desktops and thin borders.
inline constexpr QMargins marcoSupuesto{4, 40, 4, 4};
// On Wayland the compositor alone places windows, and some (sway) centre the window's
// own area and put the title bar above it: room for a title bar on both sides keeps
// it on the screen wherever the compositor centres.
inline constexpr QMargins marcoSupuestoWayland{4, 40, 4, 40};

// The main window's first geometry on a screen whose available area (without panels
// and docks) is `disponible`: the preferred size where it fits with its frame,
// otherwise the largest size that does, never below the minimum unless the area
// itself is smaller (then the whole area, and the minimum shrinks with it). Centred
// in the area, moved only as far as needed to keep the frame, title bar first, inside.
GeometriaVentana geometriaInicial(const QRect &disponible, const QMargins &marco = marcoSupuesto,
    QSize preferido = {1100, 720}, QSize minimo = {900, 600});

} // namespace corvana
