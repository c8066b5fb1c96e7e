#pragma once

#include "jornada.h"
#include "notificaciones.h"

#include <QObject>
#include <functional>

namespace corvana {

class AppState;
struct AccionFallida;

// What the program tells on the desktop besides its window: the workday's end
// (10 minutes before it and when it passes) with the action "Sigo trabajando", and a
// state change chosen in the tray that failed while the window was not on screen.
class AvisosEscritorio : public QObject
{
    Q_OBJECT
public:
    // Action key of "Sigo trabajando" on the workday's notification.
    static inline const QString accionSigo = QStringLiteral("sigo-trabajando");

    AvisosEscritorio(AppState &estado, Notificaciones &notificaciones,
        std::function<bool()> ventanaVisible, QObject *parent = nullptr);

    // The failure of a change chosen in the tray: on the desktop only when the
    // window, which shows it otherwise, is not on screen.
    void falloDesdeLaBandeja(const AccionFallida &fallo);

Q_SIGNALS:
    // The user chose "Sigo trabajando" on the notification.
    void sigoTrabajando();

private:
    void avisarJornada(Jornada::Fase fase, qint64 fin);

    AppState &m_estado;
    Notificaciones &m_notificaciones;
    std::function<bool()> m_ventanaVisible;
};

} // namespace corvana
