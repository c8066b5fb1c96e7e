#pragma once

#include "instancia_unica.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QSystemTrayIcon>
#include <chrono>
#include <functional>

class QAction;
class QMenu;
class QWidget;

namespace corvana {

class MenuEstados;

// Periods of the desktop integration; tests shorten them.
struct PlazosEscritorio
{
    // How long "--oculta" waits for a tray to come up before it shows the window
    // anyway: a panel that starts with the session is up well within it, and a
    // desktop without any tray (GNOME's default) must not leave the program invisible.
    std::chrono::milliseconds graciaBandeja{std::chrono::seconds(10)};
    // How long salir waits for the quit hook; whoever installs the hook sets it to
    // what the hook's work may take.
    std::chrono::milliseconds salida{std::chrono::seconds(20)};
    // How often the X display is searched for an XEmbed tray that comes later.
    std::chrono::milliseconds vigiaBandeja{std::chrono::seconds(2)};
};

// Desktop integration of the process: main window, single instance, tray icon
// and menu, orderly quit. Static members only.
class Escritorio
{
public:
    using Gancho = std::function<QCoro::Task<>()>;

    // Loopback port of the single-instance guard.
    static quint16 puerto;
    // The single-instance listener; present in the first copy from start-up on.
    static QPointer<InstanciaUnica> servidorLocal;
    // The tray icon; absent when the desktop offers no tray.
    static QPointer<QSystemTrayIcon> icono;
    // Quit hook: waited for by salir before the process ends, at most plazos.salida.
    static Gancho alSalir;
    static PlazosEscritorio plazos;

    // Window, single-instance guard, close-to-hide and tray. A later copy of the
    // program hands "mostrar" to the first one here and ends with status 0.
    static QCoro::Task<> iniciar(QStringList args);
    // Shows, restores and focuses the window.
    static QCoro::Task<> mostrar();
    // Reports the leave (alSalir), removes icon and listener, destroys the window and
    // ends the process with status 0.
    static QCoro::Task<> salir();
    // Whether the program starts with the user's session: never, for now.
    static QCoro::Task<bool> autoInicio();
    static QCoro::Task<> bandeja();
    // Builds a new tray menu and makes it the icon's context menu.
    static QCoro::Task<> menu();

    // The signed-in employee's part of the tray (the "Cambiar estado" submenu and the
    // state in the tooltip); set by the root, absent before it exists.
    static void setMenuEstados(MenuEstados *estados);

    // The main window; exists once iniciar has run, until salir destroys it.
    static QWidget *ventana();
    // The tray's current context menu (absent without an icon).
    static QMenu *menuActual();
    // Whether the window's close request leaves the window open (it hides or
    // minimises it instead).
    static bool prevenirCierre();
    // Whether a tray shows the program's icon, so that a hidden window stays
    // reachable. Without one, closing minimises instead of hiding.
    static bool hayIcono();

    Escritorio() = delete;

private:
    static QAction *entrada(QMenu &menu, const QString &texto, std::function<void()> accion);
};

// Turns a close request of the window it watches into hiding the window while
// Escritorio::prevenirCierre() holds, or into minimising it while no tray shows the
// icon: the program always keeps a window in the task list or an icon in a tray.
// All other window events pass unchanged.
class Ventana : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *objeto, QEvent *evento) override;
};

} // namespace corvana
