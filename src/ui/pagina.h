#pragma once

// Former name of the screens' shared frame, kept for the panel screen until it
// includes "ui/marco_vista.h" itself.
#include "ui/marco_vista.h"

namespace corvana {

using Pagina = MarcoVista;

} // namespace corvana
