#pragma once

// A headless Wayland compositor of the test's own (sway), the way the end-to-end
// tests need it: outputs of a given size and scale, windows floating as on most
// desktops, the program's environment pointed at it with no X display, and its
// windows read from the compositor's own tree.
#include <QJsonObject>
#include <QProcess>
#include <QRect>
#include <QSize>
#include <QString>
#include <QTemporaryDir>
#include <optional>

namespace corvana::test {

class Programa;

// A window as the compositor sees it, in logical pixels.
struct VentanaWayland
{
    qint64 id = 0; // the compositor's container id
    qint64 pid = -1;
    QString nombre; // the title
    QRect marco; // with the compositor's borders, below its title bar
    QRect titulo; // the compositor's title bar, right above `marco`
    QRect ventana; // the window's own area
    bool enfocada = false;
    bool visible = false;
    bool urgente = false;
};

class SwayPropio
{
public:
    // One output of `salida` device pixels at `escala`. Root runs sway as "nobody"
    // (sway refuses to run as root).
    explicit SwayPropio(QSize salida = {1920, 1080}, double escala = 1.0);
    ~SwayPropio();
    SwayPropio(const SwayPropio &) = delete;
    SwayPropio &operator=(const SwayPropio &) = delete;

    // Whether the compositor runs and answers.
    bool activo() const { return !m_ipc.isEmpty(); }
    // The output's area in logical pixels.
    QRect salida();

    // The program's environment: Qt's Wayland platform on this compositor, no X
    // display, no window decorations but the compositor's.
    void preparar(Programa &programa) const;
    // The same for a client the test starts itself.
    QProcessEnvironment entorno() const;

    // Runs a sway command ("[pid=1] focus"); true when sway took it.
    bool comando(const QString &orden);
    // The whole tree of outputs, workspaces and windows.
    QJsonObject arbol();
    // Windows of the process now in the tree (mapped).
    QList<VentanaWayland> ventanasDe(qint64 pid);
    // Its main window if mapped and visible now: "Corvana Ruviroda".
    std::optional<VentanaWayland> ventanaPrincipal(qint64 pid);

private:
    QString swaymsg(const QStringList &args, bool *logrado = nullptr);

    QTemporaryDir m_dir;
    QString m_runtimeSway;
    QString m_runtimeCliente;
    QString m_ipc;
    QProcess m_sway;
};

} // namespace corvana::test
