#pragma once

#include <QString>
#include <functional>

namespace corvana {

// Seconds since the Unix epoch, as the screens with running times read them; tests
// inject a fixed clock.
using Reloj = std::function<qint64()>;
qint64 relojDelSistema();

// "HH:MM:SS" for a number of seconds; negative counts as zero, hours are never wrapped.
QString textoDuracion(qint64 segundos);

} // namespace corvana
