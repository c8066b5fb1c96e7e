#include "vigia_bandeja.h"

#include "sistema_grafico.h"
#include "tarea.h"

#include <QLoggingCategory>
#include <QPointer>

namespace corvana {

Q_LOGGING_CATEGORY(lcVigiaBandeja, "corvana.bandeja")

QCoro::Task<bool> VigiaBandeja::hayBandeja()
{
    // Awaited into a variable: g++ 12 mishandles the task of a co_await inside a
    // condition.
    const bool anfitrion = co_await sistema::hayAnfitrionBandeja();
    co_return anfitrion || sistema::hayBandejaEnPantalla();
}

VigiaBandeja::VigiaBandeja(std::chrono::milliseconds periodo, QObject *parent)
    : QObject(parent)
{
    // A StatusNotifier host is seen when the bus says so; only the display is polled.
    sistema::vigilarAnfitrionBandeja(this, [this] { revisar(); });
    connect(&m_reloj, &QTimer::timeout, this, [this] {
        if (sistema::hayBandejaEnPantalla())
            avisar();
    });
    m_reloj.start(periodo);
}

void VigiaBandeja::revisar()
{
    auto preguntar = [](QPointer<VigiaBandeja> vigia) -> QCoro::Task<> {
        const bool hay = co_await hayBandeja();
        if (vigia && hay)
            vigia->avisar();
    };
    lanzar(preguntar(this), "tray watch");
}

void VigiaBandeja::avisar()
{
    if (m_avisado)
        return;
    m_avisado = true;
    m_reloj.stop();
    qCDebug(lcVigiaBandeja) << "a system tray came up";
    Q_EMIT llego();
}

} // namespace corvana
