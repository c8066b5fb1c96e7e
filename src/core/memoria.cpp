/*
 * Delegates allocator tuning to sistema: the arena limit runs inline, trimming on Qt's global
 * pool.
 */
#include "memoria.h"

#include "sistema.h"

#include <QThreadPool>

namespace corvana {

void prepararMemoria()
{
    sistema::limitarArenas();
}

void devolverMemoriaLibre()
{
    QThreadPool::globalInstance()->start([] { sistema::recortarMemoria(); });
}

} // namespace corvana
