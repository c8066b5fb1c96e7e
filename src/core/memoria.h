#pragma once

namespace corvana {

// Run first thing in main, before any thread exists. glibc gives each thread that
// allocates an arena of its own; the panel's rows are decoded on workers and freed
// elsewhere, and over reloads the arenas fragment so the memory is never returned.
// One arena keeps the resident size steady; the program allocates mostly on one
// thread, so nothing waits for the shared arena.
void prepararMemoria();

// Asks the allocator to hand the memory it keeps after large frees (a panel reload
// frees megabytes) back to the system. Runs on a worker; returns at once.
void devolverMemoriaLibre();

// The same, done here and now: for code that already runs on a worker.
void devolverMemoriaLibreAhora();

} // namespace corvana
