#pragma once

#include <QPointer>
#include <QWidget>
#include <memory>

namespace corvana {

class AppState;
class AvisoSesion;
class AvisosEscritorio;
class MenuEstados;
class Notificaciones;

// Start-up: toolkit, network, desktop, then the application root.
int main(int argc, char **argv);

// Chooses the view that fills the window from the session state: a progress
// indicator until the session is restored, then the login screen or the home shell.
class Root : public QWidget
{
    Q_OBJECT
public:
    enum class Vista { Espera, Login, Inicio };

    explicit Root(AppState &estado, QWidget *parent = nullptr);
    ~Root() override;

    Vista vista() const { return m_vista; }
    QWidget *actual() const { return m_actual; }
    // The notice that this session will not be remembered, while it shows.
    AvisoSesion *aviso() const;

    static Vista elegir(const AppState &estado);

    // "Sigo trabajando" chosen on the desktop's notification: the window comes up on
    // "Mi estado" with the minutes dialog open (once, however often it is chosen).
    void sigoTrabajando();

private:
    void actualizar();
    void actualizarVista();
    void actualizarAviso();

    AppState &m_estado;
    Vista m_vista = Vista::Espera;
    QPointer<QWidget> m_actual;
    QPointer<AvisoSesion> m_aviso;
    std::unique_ptr<Notificaciones> m_notificaciones;
    QPointer<MenuEstados> m_menuEstados;
    QPointer<AvisosEscritorio> m_avisos;
};

// The application root: owns the one AppState and the Root that shows it.
class CorvanaApp : public QObject
{
    Q_OBJECT
public:
    // Takes the session object, starts its init without waiting and places a Root in
    // the given window.
    CorvanaApp(std::unique_ptr<AppState> estado, QWidget *ventana);
    ~CorvanaApp() override;

    AppState &estado() const { return *m_estado; }
    Root *root() const { return m_root; }

private:
    std::unique_ptr<AppState> m_estado;
    QPointer<Root> m_root;
};

} // namespace corvana
