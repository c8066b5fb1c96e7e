// The desktop's platform interface on macOS. Not built on the project's Linux machines.
#include "sistema_grafico.h"

#include <QSystemTrayIcon>

namespace corvana::sistema {

// Core Text reads the system's fonts on demand: nothing to start early.
void adelantarFuentes() { }

bool iconoEnMapasDeBits()
{
    return true;
}

// The window server takes Qt's activation as it is.
void enfocarVentanaVisible(QWidget &) { }

// The menu bar is the tray, and it is always there.
bool hayBandejaEnPantalla()
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

QCoro::Task<AnfitrionBandeja> anfitrionBandeja()
{
    co_return AnfitrionBandeja::Ausente;
}

void vigilarAnfitrionBandeja(QObject *, std::function<void()>) { }

} // namespace corvana::sistema
