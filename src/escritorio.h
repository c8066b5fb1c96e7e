#pragma once

#include <QCoroTask>
#include <QStringList>

#include <functional>

class QWidget;

namespace corvana {

// Desktop integration of the process: main window, single instance, tray icon
// and menu, orderly quit. Static members only.
class Escritorio
{
public:
    using Hook = std::function<QCoro::Task<>()>;

    // Prepares the main window and shows it unless "--oculta" is among args.
    static QCoro::Task<> iniciar(QStringList args);
    static QCoro::Task<> mostrar();
    static QCoro::Task<> salir();

    // The main window; exists once iniciar has run.
    static QWidget *ventana();

    // Quit hook: waited for by salir before the process ends.
    static Hook alSalir;

    Escritorio() = delete;
};

} // namespace corvana
