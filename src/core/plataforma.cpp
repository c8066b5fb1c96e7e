/*
 * Builds the network factory from the configured development hosts.
 */
#include "plataforma.h"

#include "certificado_local.h"
#include "config.h"

#include <memory>

namespace corvana {

void prepararRed()
{
    // The unique_ptr hands over ownership; no pointer is kept here.
    CertificadoLocal::instalar(std::make_unique<CertificadoLocal>(AppConfig::hostsDesarrollo()));
}

} // namespace corvana
