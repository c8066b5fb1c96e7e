#pragma once

namespace corvana {

// Turns on the system's proxy settings and installs the program's CertificadoLocal as
// the factory of every HTTP client and WebSocket made from now on. Must run before the
// first network call.
void prepararRed();

} // namespace corvana
