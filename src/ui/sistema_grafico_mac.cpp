// The screens' platform interface on macOS. Not built on the project's Linux machines.
#include "sistema_grafico.h"

namespace corvana::sistema {

// Core Text reads the system's fonts on demand: nothing to start early.
void adelantarFuentes() { }

bool iconoEnMapasDeBits()
{
    return true;
}

} // namespace corvana::sistema
