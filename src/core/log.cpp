#include "log.h"

#include "config.h"
#include "sistema.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>

namespace corvana {

namespace {

// Local time of now as YYYY-MM-DDTHH:MM:SS.mmm, with three more digits when the
// microseconds within the millisecond are not zero. QDateTime stops at milliseconds.
QByteArray marcaDeTiempo()
{
    using namespace std::chrono;
    const auto ahora = time_point_cast<microseconds>(system_clock::now());
    const auto segundos = floor<seconds>(ahora);
    const auto micros = (ahora - segundos).count(); // 0..999999
    const std::time_t t = system_clock::to_time_t(segundos);
    std::tm local{};
    if (!localtime_r(&t, &local))
        return {};
    char texto[40];
    int n = std::snprintf(texto, sizeof texto, "%04d-%02d-%02dT%02d:%02d:%02d.%03d",
        local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
        local.tm_sec, static_cast<int>(micros / 1000));
    if (micros % 1000 != 0)
        n += std::snprintf(texto + n, sizeof texto - n, "%03d", static_cast<int>(micros % 1000));
    return QByteArray(texto, n);
}

// Text from outside (server names, failure texts) must not be able to start a forged
// line: control characters become visible escapes. Text without them is untouched.
QString unaLinea(const QString &texto)
{
    const auto esControl = [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; };
    if (std::none_of(texto.cbegin(), texto.cend(), esControl))
        return texto;
    QString salida;
    salida.reserve(texto.size() + 8);
    for (const QChar c : texto) {
        if (!esControl(c)) {
            salida += c;
            continue;
        }
        switch (c.unicode()) {
        case '\n':
            salida += QLatin1String("\\n");
            break;
        case '\r':
            salida += QLatin1String("\\r");
            break;
        case '\t':
            salida += QLatin1String("\\t");
            break;
        default:
            salida += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        }
    }
    return salida;
}

} // namespace

QString carpetaDatos()
{
    const QString base = sistema::carpetaBaseDatos();
    if (base.isEmpty())
        return {};
    return base + QLatin1Char('/') + AppConfig::appName;
}

void logApp(const QString &texto)
{
    // The log must never disturb the program: every failure loses the line.
    try {
        const QString carpeta = carpetaDatos();
        if (carpeta.isEmpty())
            return;
        if (!QDir().mkpath(carpeta))
            return;
        QFile archivo(carpeta + QStringLiteral("/log.txt"));
        const QByteArray linea = marcaDeTiempo() + ' ' + unaLinea(texto).toUtf8() + '\n';
        if (!archivo.open(QIODevice::WriteOnly | QIODevice::Append))
            return;
        archivo.write(linea);
        archivo.close();
    } catch (...) { }
}

} // namespace corvana
