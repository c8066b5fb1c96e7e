#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>

class QWidget;

namespace corvana {

// For the start-up benchmark only, and only when the environment variable
// "CORVANA_MEDIR_ARRANQUE" is set: writes one line (escribirCuadro) to standard error
// once `ventana` has painted and shown its first frame, whatever it shows, as
// "primer cuadro", and one once it has done so while `listo` holds, as
// "pantalla de inicio". Without the variable it installs nothing.
void medirPrimerCuadro(QWidget *ventana, std::function<bool()> listo);

// The line "<que> <ns> <cpu ns>": <ns> is the monotonic clock (the one
// std::chrono::steady_clock reads, shared by every process on the machine), <cpu ns>
// the CPU time the process has used so far, all threads, which a busy machine changes
// far less than the time on the clock. Inline, so that the bare window the benchmark
// compares against writes the same lines without linking the program.
inline void escribirCuadro(const char *que)
{
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
    timespec cpu{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
    std::fprintf(stderr, "%s %lld %lld\n", que, static_cast<long long>(ns.count()),
        static_cast<long long>(cpu.tv_sec) * 1000000000LL + cpu.tv_nsec);
    std::fflush(stderr);
}

// For the start-up benchmark only: writes the line of escribirCuadro for one step of
// the start-up (`etapa`, its name), so that the benchmark can show where the time
// before the first frame goes. Nothing without "CORVANA_MEDIR_ARRANQUE".
inline void marcarEtapa(const char *etapa)
{
    static const bool medir = std::getenv("CORVANA_MEDIR_ARRANQUE") != nullptr;
    if (medir)
        escribirCuadro(etapa);
}

} // namespace corvana
