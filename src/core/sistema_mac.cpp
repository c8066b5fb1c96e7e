// The core's platform interface on macOS. Not built on the project's Linux machines.
#include "sistema.h"

#include <sys/socket.h>

namespace corvana::sistema {

QString carpetaBaseDatos()
{
    const QString home = qEnvironmentVariable("HOME");
    if (home.isEmpty())
        return {};
    return home + QStringLiteral("/Library/Application Support");
}

// The system allocator has no arenas to cap and gives freed pages back by itself.
void limitarArenas() { }

void recortarMemoria() { }

void cerrarEnvio(qintptr descriptor)
{
    if (descriptor >= 0)
        ::shutdown(int(descriptor), SHUT_WR);
}

} // namespace corvana::sistema
