#pragma once

namespace corvana {

// Installs the program's CertificadoLocal as the factory of every HTTP client and
// WebSocket made from now on. Must run before the first network call.
void prepararRed();

} // namespace corvana
