#include "memoria.h"

#include <QThreadPool>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace corvana {

void prepararMemoria()
{
#if defined(__GLIBC__)
    mallopt(M_ARENA_MAX, 2);
#endif
}

void devolverMemoriaLibre()
{
#if defined(__GLIBC__)
    // glibc returns by itself only the top of each heap; trimming walks every arena.
    QThreadPool::globalInstance()->start([] { malloc_trim(0); });
#endif
}

} // namespace corvana
