#pragma once

#include <QCoroTask>
#include <functional>

class QObject;
class QWidget;

// What the screens and the desktop integration ask of the operating system's desktop,
// in one small plain interface. Each platform answers it in a file of its own
// (sistema_grafico_linux.cpp, sistema_grafico_mac.cpp), chosen in CMake; the other
// files of the UI have no #if on the platform.
namespace corvana::sistema {

// Starts reading the system's font configuration on a thread of its own, where that
// is slow: the first font asked for would otherwise read it on the GUI thread. Run
// first thing in main, the reading overlaps the toolkit's connection to the display.
// Returns at once.
void adelantarFuentes();

// Whether the program's icon must be handed over as bitmaps rather than drawn from
// its vector source at each size (the macOS Dock makes its icon from the sizes an
// icon holds).
bool iconoEnMapasDeBits();

// Gives the keyboard focus to a top-level window that is already on screen, after
// Qt's own activateWindow, where Qt's request can be lost: on an X11 display with no
// window manager, Qt sends it with the last server time it saw, and the server ignores
// it when another window took the focus since. Elsewhere it does nothing.
void enfocarVentanaVisible(QWidget &ventana);

// Whether the display itself shows a system tray: on X11 an XEmbed tray, which is
// asked of the X server directly; a Wayland display has none of its own. Quick: it
// asks the display only.
bool hayBandejaEnPantalla();

// What the session bus says of a StatusNotifier host (a desktop panel's tray over
// D-Bus): registered; absent (no watcher, or one without a host); or no answer within
// the bound from a watcher that holds the name. Qt's own tray asks that watcher once,
// blocking, before it shows any icon, XEmbed included: one that does not answer would
// hold the program for D-Bus's 25 s.
enum class AnfitrionBandeja { Registrado, Ausente, SinRespuesta };

// Asked asynchronously, and bounded.
QCoro::Task<AnfitrionBandeja> anfitrionBandeja();

// Calls `aviso` each time a StatusNotifier watcher or host registers on the session
// bus, for as long as `dueno` exists. Where there is no such bus, it never calls.
void vigilarAnfitrionBandeja(QObject *dueno, std::function<void()> aviso);

} // namespace corvana::sistema
