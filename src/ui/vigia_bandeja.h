#pragma once

#include <QCoroTask>
#include <QObject>
#include <QTimer>
#include <chrono>

namespace corvana {

// Whether the desktop shows a system tray, and word when one comes up later: at
// log-in the desktop's panel often starts after the programs that start with the
// session. A tray is a StatusNotifier host on the session bus or an XEmbed tray on
// the X display.
//
// The first answer must come from here and not from QSystemTrayIcon: Qt decides once
// per process, at its first question, whether StatusNotifier is there, so asking it
// before the panel is up would keep the icon off a StatusNotifier panel for good.
class VigiaBandeja : public QObject
{
    Q_OBJECT
public:
    // The XEmbed tray announces itself on the X display, which Qt does not pass on:
    // it is looked for every `periodo`. A StatusNotifier host is seen at once.
    explicit VigiaBandeja(
        std::chrono::milliseconds periodo = std::chrono::seconds(2), QObject *parent = nullptr);

    // Asked of the display and, asynchronously and bounded, of the session bus. A
    // StatusNotifier watcher that holds its name but does not answer means no tray,
    // whatever the display shows: Qt's tray would block on it.
    static QCoro::Task<bool> hayBandeja();

Q_SIGNALS:
    // Once, when a tray is there; the watch ends with it.
    void llego();

private:
    void revisar();
    void avisar();

    QTimer m_reloj;
    bool m_avisado = false;
    bool m_preguntando = false;
};

} // namespace corvana
