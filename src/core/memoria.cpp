#include "memoria.h"

#include <QThreadPool>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace corvana {

void prepararMemoria()
{
#if defined(__GLIBC__)
    mallopt(M_ARENA_MAX, 1);
#endif
}

void devolverMemoriaLibre()
{
    QThreadPool::globalInstance()->start(&devolverMemoriaLibreAhora);
}

void devolverMemoriaLibreAhora()
{
#if defined(__GLIBC__)
    // glibc keeps freed blocks in its arenas (one per thread that allocated) and
    // returns only the top of the main heap by itself; trimming walks every arena.
    malloc_trim(0);
#endif
}

} // namespace corvana
