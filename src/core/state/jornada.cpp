/*
 * Turns the workday's end and the clock into a phase, and emits avisar at most once per phase for
 * each end set. The timer, setReloj and setFin all lead to revisar, which works the phase out
 * afresh from the clock. The timer runs only while an end is set.
 */
#include "jornada.h"

#include <QDateTime>
#include <QLoggingCategory>
#include <algorithm>

namespace corvana {

Q_LOGGING_CATEGORY(lcJornada, "corvana.jornada")

Jornada::Jornada(std::chrono::milliseconds revision, QObject *parent)
    : QObject(parent)
{
    m_revision.setObjectName(QStringLiteral("jornada"));
    m_revision.setInterval(revision);
    connect(&m_revision, &QTimer::timeout, this, &Jornada::revisar);
}

void Jornada::setReloj(Reloj reloj)
{
    m_reloj = std::move(reloj);
    revisar();
}

qint64 Jornada::ahora() const
{
    return m_reloj ? m_reloj() : QDateTime::currentMSecsSinceEpoch();
}

void Jornada::setFin(std::optional<qint64> fin)
{
    if (fin == m_fin)
        return;
    m_fin = fin;
    // A new end gets its own notices, even when the phase stays the same and faseCambiada is not
    // emitted.
    m_previoDado = false;
    m_finalDado = false;
    if (!m_fin) {
        m_revision.stop();
        cambiarFase(Fase::Ninguna);
        return;
    }
    qCDebug(lcJornada) << "workday end set to" << *m_fin;
    m_revision.start();
    revisar();
}

QString Jornada::titulo() const
{
    return m_fin ? titulo(m_fase, *m_fin) : QString();
}

QString Jornada::titulo(Fase fase, qint64 fin)
{
    const QString hora
        = QDateTime::fromSecsSinceEpoch(fin).toLocalTime().toString(QStringLiteral("HH:mm"));
    switch (fase) {
    case Fase::PorTerminar:
        return QStringLiteral("Tu jornada termina a las ") + hora;
    case Fase::Terminada:
        return QStringLiteral("Tu jornada terminó a las ") + hora;
    case Fase::Ninguna:
        break;
    }
    return {};
}

void Jornada::revisar()
{
    if (!m_fin)
        return;
    // In milliseconds, so that any integer the server sends stays in range.
    constexpr qint64 tope = 1'000'000'000'000'000;
    // At the bound the product is 10^18, under the qint64 maximum of about 9.2 * 10^18.
    const qint64 fin = std::clamp(*m_fin, -tope, tope);
    const qint64 finMs = fin * 1000;
    const qint64 reloj = ahora();
    const qint64 antes = std::chrono::milliseconds(antelacion).count();
    const qint64 vigencia = std::chrono::milliseconds(caducidad).count();
    Fase fase = Fase::Ninguna;
    // With an end at 18:00:00, 17:50:00 gives PorTerminar and 18:00:00 itself Terminada, which
    // holds up to and including 06:00:00; a millisecond later it is Ninguna.
    if (reloj >= finMs - antes && reloj < finMs)
        fase = Fase::PorTerminar;
    else if (reloj >= finMs && reloj - finMs <= vigencia)
        fase = Fase::Terminada;
    // Stored before avisar goes out, so a slot that reads fase() or titulo() finds the new phase.
    cambiarFase(fase);
    if (fase == Fase::PorTerminar && !m_previoDado) {
        m_previoDado = true;
        Q_EMIT avisar(fase, *m_fin);
    } else if (fase == Fase::Terminada && !m_finalDado) {
        // Past the end, the warning before it is no longer news.
        m_previoDado = true;
        m_finalDado = true;
        Q_EMIT avisar(fase, *m_fin);
    }
}

void Jornada::cambiarFase(Fase fase)
{
    if (fase == m_fase)
        return;
    m_fase = fase;
    Q_EMIT faseCambiada();
}

} // namespace corvana
