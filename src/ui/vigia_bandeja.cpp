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
    const sistema::AnfitrionBandeja anfitrion = co_await sistema::anfitrionBandeja();
    switch (anfitrion) {
    case sistema::AnfitrionBandeja::Registrado:
        co_return true;
    case sistema::AnfitrionBandeja::SinRespuesta:
        // Qt's tray would ask the same watcher, blocking, before any icon: until it
        // answers (or goes), there is no tray to use.
        qCDebug(lcVigiaBandeja) << "the StatusNotifier watcher does not answer";
        co_return false;
    case sistema::AnfitrionBandeja::Ausente:
        break;
    }
    co_return sistema::hayBandejaEnPantalla();
}

VigiaBandeja::VigiaBandeja(std::chrono::milliseconds periodo, QObject *parent)
    : QObject(parent)
{
    // A StatusNotifier host is seen when the bus says so; only the display is polled,
    // and a tray seen there is told only if the whole question agrees (a watcher that
    // hangs keeps it from use).
    sistema::vigilarAnfitrionBandeja(this, [this] { revisar(); });
    connect(&m_reloj, &QTimer::timeout, this, [this] {
        if (sistema::hayBandejaEnPantalla())
            revisar();
    });
    m_reloj.start(periodo);
}

void VigiaBandeja::revisar()
{
    // One question at a time: a watcher that hangs takes the whole bound to answer.
    if (m_preguntando)
        return;
    m_preguntando = true;
    auto preguntar = [](QPointer<VigiaBandeja> vigia) -> QCoro::Task<> {
        const bool hay = co_await hayBandeja();
        if (!vigia)
            co_return;
        vigia->m_preguntando = false;
        if (hay)
            vigia->avisar();
    };
    lanzar(preguntar(this), "tray watch");
}

void VigiaBandeja::avisar()
{
    if (m_avisado)
        return;
    // Set before emitting, so a slot that leads back here cannot emit twice. The bus connections
    // outlive the timer and may still call revisar().
    m_avisado = true;
    m_reloj.stop();
    qCDebug(lcVigiaBandeja) << "a system tray came up";
    Q_EMIT llego();
}

} // namespace corvana
