#pragma once

namespace corvana {

// Run first thing in main, before any thread exists. glibc gives threads that
// allocate arenas of their own, up to eight per core; the panel's rows are decoded
// on workers and freed elsewhere, and over reloads those arenas fragment so the
// memory never goes back. Two arenas, the GUI thread's and one that every other
// thread shares, keep the resident size steady without the GUI thread waiting for
// a decoding worker's allocations.
void prepararMemoria();

// Asks the allocator to hand the memory it keeps after large frees (a panel reload
// frees megabytes) back to the system. Runs on a worker; returns at once.
void devolverMemoriaLibre();

} // namespace corvana
