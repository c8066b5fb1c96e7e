#pragma once

#include <QByteArray>
#include <QList>
#include <QRect>
#include <QSize>
#include <QString>
#include <optional>

struct _XDisplay;

namespace corvana::test {

// A window of the X display as the tests see it.
struct VentanaX
{
    unsigned long id = 0;
    qint64 pid = -1; // _NET_WM_PID, -1 when unknown
    QString nombre; // _NET_WM_NAME or WM_NAME
    QRect geometria; // in root coordinates
    bool visible = false;
    bool superior = false; // a child of the root, not docked into another window
};

// Direct access to an X display for end-to-end tests: which windows a process has
// and whether they are mapped, every window mapped while watching, and the window
// manager's close request. Reads the server's state, not the program's idea of it.
class PantallaX
{
public:
    // The display named by $DISPLAY, or the given one.
    explicit PantallaX(const QByteArray &nombre = {});
    ~PantallaX();
    PantallaX(const PantallaX &) = delete;
    PantallaX &operator=(const PantallaX &) = delete;

    bool abierta() const { return m_display != nullptr; }
    // Whether a system tray runs on the display (someone owns its selection).
    bool hayBandeja();

    // Every window of the process, anywhere in the tree.
    QList<VentanaX> ventanasDe(qint64 pid);
    // Its main window if mapped now: "Corvana Ruviroda", at least 900 by 600.
    std::optional<VentanaX> ventanaPrincipal(qint64 pid);
    // Its tray icon if mapped now: a small window docked in the tray.
    std::optional<VentanaX> iconoBandeja(qint64 pid);
    // Its mapped windows that are neither of those (popup menus, tooltips).
    QList<VentanaX> emergentes(qint64 pid);
    // Its open popup menu: the tallest of those.
    std::optional<VentanaX> menu(qint64 pid);
    // Whether the keyboard focus is in the window or one of its children.
    bool tieneFoco(unsigned long ventana);
    // A plain window of the test's own right over `debajo`, mapped on top of the
    // stack and given the keyboard focus, as another program's window the user went
    // to; 0 when it could not be made. Gone with quitarCubierta or the display.
    unsigned long cubrir(const VentanaX &debajo);
    void quitarCubierta(unsigned long cubierta);
    // Whether top-level window `ventana` is stacked above top-level window `otra`.
    bool encimaDe(unsigned long ventana, unsigned long otra);
    // The minimum size the window asks of the window manager.
    std::optional<QSize> tamanoMinimo(unsigned long ventana);

    // From now on records every top-level window that gets mapped.
    void vigilarMapas();
    // Windows mapped since vigilarMapas(), read when the map was seen.
    QList<VentanaX> mapeadas();
    // Whether the window asks to be minimised (iconic in its WM_HINTS). Xvfb has no
    // window manager to carry it out: the request is all there is to see.
    bool pidioMinimizar(unsigned long ventana);

    // What a window manager sends when the user clicks the window's close button.
    void pedirCierre(unsigned long ventana);

    // Clicks (button 1 left, 3 right) at root coordinates through the XTEST
    // extension, with xdotool, as a user would. False when xdotool fails or does not
    // finish within `limite` ms.
    static bool clic(QPoint punto, int boton = 1, int veces = 1, int limite = 30000);
    // Types the text into whatever has the keyboard focus, then presses the key named
    // in `tecla` ("Return") when given, through XTEST with xdotool, as a user would.
    static bool teclear(const QString &texto, const QString &tecla = {}, int limite = 30000);

private:
    VentanaX leer(unsigned long ventana);
    void recorrer(unsigned long ventana, qint64 pid, QList<VentanaX> &salida, bool superior);
    void procesarEventos();

    ::_XDisplay *m_display = nullptr;
    bool m_vigilando = false;
    QList<VentanaX> m_mapeadas;
};

} // namespace corvana::test
