/*
 * Splits the build's comma-separated host list, dropping empty entries: "a,,b" yields two.
 */
#include "config.h"

namespace corvana {

QStringList AppConfig::hostsDesarrollo()
{
    return QString::fromUtf8(CORVANA_HOSTS_DESARROLLO).split(u',', Qt::SkipEmptyParts);
}

} // namespace corvana
