#pragma once

#include <QLatin1StringView>
#include <QStringList>

namespace corvana {

// Compile-time configuration of the program; nothing changes it at run time.
struct AppConfig
{
    static constexpr QLatin1StringView appName{"Corvana Ruviroda"};
    static constexpr QLatin1StringView servidorPorDefecto{
        "https://control.corvana-ruviroda.example"};

    // Development hosts whose invalid TLS certificates may be accepted. An entry
    // starting with "." is a name suffix, any other an exact host name. Empty unless
    // the build names some (CORVANA_HOSTS_DESARROLLO).
    static QStringList hostsDesarrollo();
};

} // namespace corvana
