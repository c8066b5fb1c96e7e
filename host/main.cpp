// The program Corvana_Ruviroda. Everything lives in the application library: its
// entry point creates the main window without showing it, keeps the program
// running when that window closes (it lives in the tray) and ends it only
// through the tray menu's "Salir".
#include "app.h"

#ifdef __APPLE__
#include "delegado_mac.h"
#endif

int main(int argc, char **argv)
{
#ifdef __APPLE__
    // Before the library creates the application object, so that Qt chains to it.
    corvana::host::instalarDelegado();
#endif
    return corvana::ejecutar(argc, argv);
}
