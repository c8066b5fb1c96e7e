#include "app.h"

int main(int argc, char **argv)
{
    return corvana::ejecutar(argc, argv);
}
