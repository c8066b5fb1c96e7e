#pragma once

namespace corvana {

// The application library's entry point: runs the program with the process
// arguments and returns its exit status.
int ejecutar(int argc, char **argv);

// Shows the main window again; the host calls it when the user reopens the
// application (a click on its Dock icon) while no window is visible.
void reabrir();

} // namespace corvana
