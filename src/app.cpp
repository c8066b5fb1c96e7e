/*
 * Forwards the host's start call to corvana::main and its reopen request to Escritorio through
 * lanzar.
 */
#include "app.h"

#include "escritorio.h"
#include "main.h"
#include "tarea.h"

namespace corvana {

int ejecutar(int argc, char **argv)
{
    return corvana::main(argc, argv);
}

void reabrir()
{
    lanzar(Escritorio::mostrar(), "show the window again");
}

} // namespace corvana
