/*
 * Holds the main window in a QPointer: iniciar creates it, mostrar brings it to the front, and
 * salir waits for alSalir before deleting it and ending the event loop.
 */
#include "escritorio.h"

#include "config.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>

namespace corvana {

Escritorio::Hook Escritorio::alSalir;

namespace {
QPointer<QWidget> g_ventana;
}

QWidget *Escritorio::ventana()
{
    return g_ventana;
}

QCoro::Task<> Escritorio::iniciar(QStringList args)
{
    // TODO: single-instance guard, close-to-hide and the tray icon.
    g_ventana = new QWidget;
    g_ventana->setWindowTitle(AppConfig::appName);
    g_ventana->resize(1100, 720);
    g_ventana->setMinimumSize(900, 600);
    if (!args.contains(QStringLiteral("--oculta")))
        co_await mostrar();
}

QCoro::Task<> Escritorio::mostrar()
{
    if (g_ventana) {
        g_ventana->show();
        g_ventana->showNormal();
        g_ventana->raise();
        g_ventana->activateWindow();
    }
    co_return;
}

QCoro::Task<> Escritorio::salir()
{
    if (alSalir)
        co_await alSalir();
    // The QPointer clears itself here, so from now on ventana returns nullptr and mostrar does
    // nothing.
    delete g_ventana;
    QCoreApplication::exit(0);
}

} // namespace corvana
