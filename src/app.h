#pragma once

namespace corvana {

// The application library's entry point: runs the program with the process
// arguments and returns its exit status.
int ejecutar(int argc, char **argv);

} // namespace corvana
