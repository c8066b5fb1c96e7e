#pragma once

#include <QString>
#include <QtGlobal>

// What the core asks of the operating system, in one small plain interface. Each
// platform answers it in a file of its own (sistema_linux.cpp, sistema_mac.cpp),
// chosen in CMake; the rest of the core has no #if on the platform.
namespace corvana::sistema {

// The user's folder for the program's own data, without the program's name: the XDG
// data home on Linux, "~/Library/Application Support" on macOS. Empty when the
// environment gives no home.
QString carpetaBaseDatos();

// Caps the allocator's per-thread arenas at two, where the allocator has them.
void limitarArenas();

// Hands the memory the allocator keeps after large frees back to the system, where
// it can be asked to. Blocking: run it on a worker.
void recortarMemoria();

// Closes the sending direction of a connected socket, keeping the receiving one.
void cerrarEnvio(qintptr descriptor);

} // namespace corvana::sistema
