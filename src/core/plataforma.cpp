#include "plataforma.h"

#include "certificado_local.h"
#include "config.h"

#include <QNetworkProxyFactory>
#include <memory>

namespace corvana {

void prepararRed()
{
    // Qt goes direct unless told otherwise. The system's settings apply from here on to
    // every call and to the real-time channel: on Linux, libproxy reads "http_proxy",
    // "https_proxy" and "no_proxy" (and a desktop's settings, where its plug-in for
    // that desktop is installed). Qt itself still goes direct to "localhost" and to
    // loopback addresses, whatever the settings say.
    QNetworkProxyFactory::setUseSystemConfiguration(true);
    CertificadoLocal::instalar(std::make_unique<CertificadoLocal>(AppConfig::hostsDesarrollo()));
}

} // namespace corvana
