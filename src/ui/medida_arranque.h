#pragma once

#include <functional>

class QWidget;

namespace corvana {

// For the start-up benchmark only, and only when the environment variable
// "CORVANA_MEDIR_ARRANQUE" is set: once `ventana` has painted and shown a frame
// while `listo` holds, writes one line "primer cuadro <ns>" to standard error,
// <ns> being the monotonic clock (the one std::chrono::steady_clock reads, shared
// by every process on the machine). Without the variable it installs nothing.
void medirPrimerCuadro(QWidget *ventana, std::function<bool()> listo);

} // namespace corvana
