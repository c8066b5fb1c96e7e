// The screens' platform interface on Linux (fontconfig).
#include "sistema_grafico.h"

#include <fontconfig/fontconfig.h>
#include <thread>

namespace corvana::sistema {

void adelantarFuentes()
{
    // fontconfig is thread-safe: should Qt ask before this ends, both read it, and the
    // later of the two drops its own copy for the other's. Detached: nothing waits for
    // it, and a process that ends first (a second copy of the program) ends it too.
    std::thread([] { FcInit(); }).detach();
}

bool iconoEnMapasDeBits()
{
    return false;
}

} // namespace corvana::sistema
