#pragma once

namespace corvana {

// Asks the allocator to hand the memory it keeps after large frees (a panel reload
// frees megabytes) back to the system. Runs on a worker; returns at once.
void devolverMemoriaLibre();

} // namespace corvana
