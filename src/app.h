#pragma once

#include "corvana_app_export.h"

namespace corvana {

// The application library's entry point: runs the program with the process
// arguments and returns its exit status.
CORVANA_APP_EXPORT int ejecutar(int argc, char **argv);

// Shows the main window again; the host calls it when the user reopens the
// application (a click on its Dock icon) while no window is visible.
CORVANA_APP_EXPORT void reabrir();

} // namespace corvana
