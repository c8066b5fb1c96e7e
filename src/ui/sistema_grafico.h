#pragma once

// What the screens ask of the operating system's desktop, in one small plain
// interface. Each platform answers it in a file of its own (sistema_grafico_linux.cpp,
// sistema_grafico_mac.cpp), chosen in CMake; the other files of the UI have no #if on
// the platform.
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

} // namespace corvana::sistema
