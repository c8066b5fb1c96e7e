#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <chrono>
#include <functional>
#include <optional>

namespace corvana {

// The end of the signed-in employee's workday ("workday_end"): told 10 minutes
// before it and once more when it passes. A periodic check against the clock, not a
// timer set for the moment itself, so a machine that slept through the warning
// gives only the notice that still makes sense, and no value, however absurd,
// sets a timer of years.
class Jornada : public QObject
{
    Q_OBJECT
public:
    enum class Fase { Ninguna, PorTerminar, Terminada };
    Q_ENUM(Fase)
    // Milliseconds since 1970-01-01 00:00 UTC.
    using Reloj = std::function<qint64()>;

    static constexpr std::chrono::minutes antelacion{10};
    // A workday that ended longer ago than this (a value from 1970, a stale record)
    // is not news: nothing is told.
    static constexpr std::chrono::hours caducidad{12};

    explicit Jornada(std::chrono::milliseconds revision, QObject *parent = nullptr);

    void setReloj(Reloj reloj);
    // The workday's end in seconds since 1970, or none. The same value again changes
    // nothing; a new one (after an extension) is told afresh.
    void setFin(std::optional<qint64> fin);
    std::optional<qint64> fin() const { return m_fin; }
    Fase fase() const { return m_fase; }
    // "Tu jornada termina a las HH:MM" (local time) before the end,
    // "Tu jornada terminó a las HH:MM" after it; empty in Ninguna.
    QString titulo() const;
    static QString titulo(Fase fase, qint64 fin);
    // Compares the clock with the end now (what the periodic check does).
    void revisar();

Q_SIGNALS:
    // Once per phase and value: the news to tell on the desktop.
    void avisar(Fase fase, qint64 fin);
    // The phase changed (the window's notice follows it).
    void faseCambiada();

private:
    qint64 ahora() const;
    void cambiarFase(Fase fase);

    Reloj m_reloj;
    QTimer m_revision;
    std::optional<qint64> m_fin;
    Fase m_fase = Fase::Ninguna;
    bool m_previoDado = false;
    bool m_finalDado = false;
};

} // namespace corvana
