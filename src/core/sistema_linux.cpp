// The core's platform interface on Linux (glibc, XDG, POSIX sockets).
#include "sistema.h"

#include <QDir>
#include <malloc.h>
#include <sys/socket.h>

namespace corvana::sistema {

QString carpetaBaseDatos()
{
    // XDG base directories: a relative XDG_DATA_HOME is invalid and must be ignored.
    const QString base = qEnvironmentVariable("XDG_DATA_HOME");
    if (!base.isEmpty() && QDir::isAbsolutePath(base))
        return base;
    const QString home = qEnvironmentVariable("HOME");
    if (home.isEmpty())
        return {};
    return home + QStringLiteral("/.local/share");
}

void limitarArenas()
{
    mallopt(M_ARENA_MAX, 2);
}

void recortarMemoria()
{
    // glibc returns by itself only the top of each heap; trimming walks every arena.
    malloc_trim(0);
}

void cerrarEnvio(qintptr descriptor)
{
    if (descriptor >= 0)
        ::shutdown(int(descriptor), SHUT_WR);
}

} // namespace corvana::sistema
