/*
 * Reads the system clock in whole seconds and formats a span of seconds as text: 90061 gives
 * "25:01:01", and -5 gives "00:00:00".
 */
#include "reloj.h"

#include <QDateTime>
#include <algorithm>

namespace corvana {

qint64 relojDelSistema()
{
    return QDateTime::currentSecsSinceEpoch();
}

QString textoDuracion(qint64 segundos)
{
    const qint64 s = std::max<qint64>(0, segundos);
    return QStringLiteral("%1:%2:%3")
        .arg(s / 3600, 2, 10, QLatin1Char('0'))
        .arg((s / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}

} // namespace corvana
