#include "app.h"

#include "main.h"

namespace corvana {

int ejecutar(int argc, char **argv)
{
    return corvana::main(argc, argv);
}

} // namespace corvana
