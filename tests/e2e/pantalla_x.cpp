/*
 * Looks at and acts on an X server through one Xlib connection, so tests can check a program's
 * windows from outside it. Searches start at the root window, walk the tree and turn windows whose
 * _NET_WM_PID matches into VentanaX snapshots, which the finer searches filter by title, size and
 * depth. The map watch keeps state between calls: vigilarMapas has to come first, and mapeadas
 * then drains the event queue into the record. Mouse and keyboard input goes through xdotool
 * instead of this connection.
 */
#include "pantalla_x.h"

#include <QProcess>
#include <QTest>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace corvana::test {

namespace {

// Windows vanish between listing and reading them: such errors are expected.
int ignorarError(Display *, XErrorEvent *)
{
    return 0;
}

// One property of the window as raw items of `formato` bits; empty when absent.
QByteArray propiedad(Display *display, Window ventana, const char *nombre, Atom tipoPedido,
    int *formatoLeido = nullptr, unsigned long *items = nullptr)
{
    Atom tipo = None;
    int formato = 0;
    unsigned long cantidad = 0, resto = 0;
    unsigned char *datos = nullptr;
    const Atom atomo = XInternAtom(display, nombre, False);
    QByteArray salida;
    // The length of 1024 counts 32-bit units, so at most 4096 bytes are read. A property of
    // another type than the one asked for comes back with zero items, which gives an empty result
    // like an absent one.
    if (XGetWindowProperty(display, ventana, atomo, 0, 1024, False, tipoPedido, &tipo, &formato,
            &cantidad, &resto, &datos)
            == Success
        && datos) {
        // Xlib hands 32-bit items as longs.
        const qsizetype ancho = formato == 32 ? qsizetype(sizeof(long)) : formato / 8;
        salida = QByteArray(reinterpret_cast<const char *>(datos), qsizetype(cantidad) * ancho);
        XFree(datos);
    }
    if (formatoLeido)
        *formatoLeido = formato;
    if (items)
        *items = cantidad;
    return salida;
}

QString nombreDe(Display *display, Window ventana)
{
    const QByteArray nuevo
        = propiedad(display, ventana, "_NET_WM_NAME", XInternAtom(display, "UTF8_STRING", False));
    if (!nuevo.isEmpty())
        return QString::fromUtf8(nuevo);
    return QString::fromLocal8Bit(propiedad(display, ventana, "WM_NAME", AnyPropertyType));
}

qint64 pidDe(Display *display, Window ventana)
{
    int formato = 0;
    unsigned long cantidad = 0;
    const QByteArray pid
        = propiedad(display, ventana, "_NET_WM_PID", XA_CARDINAL, &formato, &cantidad);
    // Requires exactly one 32-bit item and enough bytes for the full long read below; anything
    // else gives -1, a vanished window included.
    if (formato != 32 || cantidad != 1 || pid.size() < qsizetype(sizeof(unsigned long)))
        return -1;
    return qint64(*reinterpret_cast<const unsigned long *>(pid.constData()));
}

} // namespace

PantallaX::PantallaX(const QByteArray &nombre)
{
    // The handler belongs to the whole process and outlives this object. Without it, Xlib's
    // default handler would end the test on the first BadWindow.
    XSetErrorHandler(ignorarError);
    m_display = XOpenDisplay(nombre.isEmpty() ? nullptr : nombre.constData());
}

PantallaX::~PantallaX()
{
    if (m_display)
        XCloseDisplay(m_display);
}

// Needs an open display, which the callers check. If the window is already gone, the result has
// only its id, with pid -1 and visible false. superior keeps its default here; recorrer sets it,
// since it knows the depth.
VentanaX PantallaX::leer(unsigned long id)
{
    VentanaX ventana;
    ventana.id = id;
    XWindowAttributes atributos{};
    if (!XGetWindowAttributes(m_display, id, &atributos))
        return ventana;
    int x = 0, y = 0;
    Window hijo = 0;
    // The attributes give a position relative to the parent, so the window's own corner is
    // translated to the root: a borderless icon at (10, 2) in a tray at (600, 0) yields (610, 2).
    XTranslateCoordinates(m_display, id, DefaultRootWindow(m_display), 0, 0, &x, &y, &hijo);
    ventana.geometria = QRect(x, y, atributos.width, atributos.height);
    ventana.visible = atributos.map_state == IsViewable;
    ventana.pid = pidDe(m_display, id);
    ventana.nombre = nombreDe(m_display, id);
    return ventana;
}

// Depth first, each parent before its children. superior is true just for the call on the root, so
// the root's direct children get it and deeper windows do not.
void PantallaX::recorrer(unsigned long ventana, qint64 pid, QList<VentanaX> &salida, bool superior)
{
    Window raiz = 0, padre = 0;
    Window *hijos = nullptr;
    unsigned int cantidad = 0;
    if (!XQueryTree(m_display, ventana, &raiz, &padre, &hijos, &cantidad))
        return;
    for (unsigned int i = 0; i < cantidad; ++i) {
        if (pidDe(m_display, hijos[i]) == pid) {
            salida.append(leer(hijos[i]));
            salida.last().superior = superior;
        }
        // Goes down whether or not the window matched: a docked icon sits inside a window of the
        // tray's process.
        recorrer(hijos[i], pid, salida, false);
    }
    if (hijos)
        XFree(hijos);
}

QList<VentanaX> PantallaX::ventanasDe(qint64 pid)
{
    QList<VentanaX> salida;
    if (m_display) {
        // False keeps the queued events, so a search during a map watch does not lose the
        // MapNotify events that procesarEventos reads later.
        XSync(m_display, False);
        recorrer(DefaultRootWindow(m_display), pid, salida, true);
    }
    return salida;
}

namespace {

bool esPrincipal(const VentanaX &v)
{
    return v.nombre == QLatin1String("Corvana Ruviroda") && v.geometria.width() >= 900
        && v.geometria.height() >= 600;
}

// Before the tray takes it in, the icon's window may show on its own for a moment.
bool esIcono(const VentanaX &v)
{
    return !v.superior && v.geometria.width() <= 64 && v.geometria.height() <= 64;
}

} // namespace

std::optional<VentanaX> PantallaX::ventanaPrincipal(qint64 pid)
{
    for (const VentanaX &v : ventanasDe(pid)) {
        if (v.visible && esPrincipal(v))
            return v;
    }
    return std::nullopt;
}

std::optional<VentanaX> PantallaX::iconoBandeja(qint64 pid)
{
    for (const VentanaX &v : ventanasDe(pid)) {
        if (v.visible && esIcono(v))
            return v;
    }
    return std::nullopt;
}

// An icon not yet docked is still a child of the root, so esIcono rejects it and it is listed here
// while visible.
QList<VentanaX> PantallaX::emergentes(qint64 pid)
{
    QList<VentanaX> salida;
    for (const VentanaX &v : ventanasDe(pid)) {
        if (v.visible && !esPrincipal(v) && !esIcono(v))
            salida.append(v);
    }
    return salida;
}

std::optional<VentanaX> PantallaX::menu(qint64 pid)
{
    std::optional<VentanaX> mayor;
    for (const VentanaX &v : emergentes(pid)) {
        // The strict comparison keeps the first of equal heights: 24, 180, 180 gives the second
        // window.
        if (!mayor || v.geometria.height() > mayor->geometria.height())
            mayor = v;
    }
    return mayor;
}

bool PantallaX::hayBandeja()
{
    if (!m_display)
        return false;
    const QByteArray seleccion
        = "_NET_SYSTEM_TRAY_S" + QByteArray::number(DefaultScreen(m_display));
    return XGetSelectionOwner(m_display, XInternAtom(m_display, seleccion.constData(), False))
        != None;
}

bool PantallaX::tieneFoco(unsigned long ventana)
{
    if (!m_display)
        return false;
    Window foco = None;
    int revertir = 0;
    XGetInputFocus(m_display, &foco, &revertir);
    const Window raiz = DefaultRootWindow(m_display);
    // Climbs from the focused window towards the root, so focus on a nested child counts for its
    // ancestors. None and PointerRoot are special values, not windows, and have no parent to ask
    // for.
    while (foco != None && foco != PointerRoot && foco != raiz) {
        if (foco == ventana)
            return true;
        Window raizArbol = 0, padre = 0;
        Window *hijos = nullptr;
        unsigned int cantidad = 0;
        if (!XQueryTree(m_display, foco, &raizArbol, &padre, &hijos, &cantidad))
            return false;
        if (hijos)
            XFree(hijos);
        foco = padre;
    }
    return false;
}

unsigned long PantallaX::cubrir(const VentanaX &debajo)
{
    if (!m_display)
        return 0;
    const QRect g = debajo.geometria;
    const Window cubierta = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), g.x(),
        g.y(), unsigned(g.width()), unsigned(g.height()), 0, 0, 0);
    XStoreName(m_display, cubierta, "otra");
    XMapRaised(m_display, cubierta);
    XSync(m_display, False);
    // Focus goes only to a window that is viewable: wait for the map to land.
    for (int i = 0; i < 100; ++i) {
        XWindowAttributes atributos{};
        if (XGetWindowAttributes(m_display, cubierta, &atributos)
            && atributos.map_state == IsViewable)
            break;
        // 100 rounds of 20 ms bound the wait to about 2 s. If the window is still not viewable
        // then, the focus request goes out anyway and ignorarError swallows the server's refusal.
        QTest::qWait(20);
    }
    // RevertToParent hands the focus to the root once the cover is destroyed, not back to the
    // window that had it before.
    XSetInputFocus(m_display, cubierta, RevertToParent, CurrentTime);
    XSync(m_display, False);
    return cubierta;
}

void PantallaX::quitarCubierta(unsigned long cubierta)
{
    if (!m_display || !cubierta)
        return;
    XDestroyWindow(m_display, cubierta);
    XSync(m_display, False);
}

// Compares places among the root's direct children: 5 against 2 gives true. A window missing from
// that list keeps -1 and the answer is false, so false alone does not prove the opposite order.
bool PantallaX::encimaDe(unsigned long ventana, unsigned long otra)
{
    if (!m_display)
        return false;
    Window raizArbol = 0, padre = 0;
    Window *hijos = nullptr;
    unsigned int cantidad = 0;
    if (!XQueryTree(m_display, DefaultRootWindow(m_display), &raizArbol, &padre, &hijos, &cantidad))
        return false;
    // The root's children come bottom to top.
    int lugarVentana = -1, lugarOtra = -1;
    for (unsigned int i = 0; i < cantidad; ++i) {
        if (hijos[i] == ventana)
            lugarVentana = int(i);
        if (hijos[i] == otra)
            lugarOtra = int(i);
    }
    if (hijos)
        XFree(hijos);
    return lugarVentana >= 0 && lugarOtra >= 0 && lugarVentana > lugarOtra;
}

std::optional<QSize> PantallaX::tamanoMinimo(unsigned long ventana)
{
    XSizeHints pistas{};
    long dadas = 0;
    // The minimum fields count only with PMinSize set; hints without that flag mean no minimum.
    if (!m_display || !XGetWMNormalHints(m_display, ventana, &pistas, &dadas)
        || !(pistas.flags & PMinSize))
        return std::nullopt;
    return QSize(pistas.min_width, pistas.min_height);
}

void PantallaX::vigilarMapas()
{
    if (!m_display)
        return;
    // Selected before the discarding sync below, so a map that comes after that sync is already
    // being reported and gets queued.
    XSelectInput(m_display, DefaultRootWindow(m_display), SubstructureNotifyMask);
    // Maps seen before now (of earlier runs, whose window ids new programs reuse)
    // are not this watch's business.
    XSync(m_display, True);
    m_vigilando = true;
    m_mapeadas.clear();
}

void PantallaX::procesarEventos()
{
    if (!m_display || !m_vigilando)
        return;
    XSync(m_display, False);
    while (XPending(m_display) > 0) {
        XEvent evento;
        XNextEvent(m_display, &evento);
        // The same mask also delivers creations, moves and unmaps, which are taken off the queue
        // and dropped. A window mapped twice is recorded twice, and one destroyed before this read
        // leaves an entry with only its id.
        if (evento.type == MapNotify)
            m_mapeadas.append(leer(evento.xmap.window));
    }
}

bool PantallaX::pidioMinimizar(unsigned long ventana)
{
    if (!m_display)
        return false;
    XWMHints *pistas = XGetWMHints(m_display, ventana);
    if (!pistas)
        return false;
    const bool iconica = (pistas->flags & StateHint) && pistas->initial_state == IconicState;
    XFree(pistas);
    return iconica;
}

QList<VentanaX> PantallaX::mapeadas()
{
    procesarEventos();
    return m_mapeadas;
}

void PantallaX::pedirCierre(unsigned long ventana)
{
    if (!m_display)
        return;
    XEvent evento{};
    evento.xclient.type = ClientMessage;
    evento.xclient.window = ventana;
    evento.xclient.message_type = XInternAtom(m_display, "WM_PROTOCOLS", False);
    evento.xclient.format = 32;
    evento.xclient.data.l[0] = long(XInternAtom(m_display, "WM_DELETE_WINDOW", False));
    evento.xclient.data.l[1] = CurrentTime;
    XSendEvent(m_display, ventana, False, NoEventMask, &evento);
    // Only sends the request: the program may still be running on return, so the caller has to
    // wait for the effect.
    XFlush(m_display);
}

bool PantallaX::clic(QPoint punto, int boton, int veces, int limite)
{
    // Two clicks 80 ms apart make a double click. No "mousemove --sync": the server
    // takes the fake motion and the button in order anyway, and --sync waits about
    // 15 s when the pointer is already there.
    QProcess xdotool;
    // xdotool inherits this process's environment and so uses its DISPLAY, which may differ from
    // the display a PantallaX object has open.
    xdotool.start(QStringLiteral("xdotool"),
        {QStringLiteral("mousemove"), QString::number(punto.x()), QString::number(punto.y()),
            QStringLiteral("click"), QStringLiteral("--repeat"), QString::number(veces),
            QStringLiteral("--delay"), QStringLiteral("80"), QString::number(boton)});
    if (!xdotool.waitForFinished(limite)) {
        xdotool.kill();
        xdotool.waitForFinished(limite);
        return false;
    }
    return xdotool.exitStatus() == QProcess::NormalExit && xdotool.exitCode() == 0;
}

namespace {

bool xdotool(const QStringList &args, int limite)
{
    QProcess proceso;
    proceso.start(QStringLiteral("xdotool"), args);
    if (!proceso.waitForFinished(limite)) {
        proceso.kill();
        proceso.waitForFinished(limite);
        return false;
    }
    return proceso.exitStatus() == QProcess::NormalExit && proceso.exitCode() == 0;
}

} // namespace

// The text goes first, and a failure there leaves the key unpressed. limite applies to each call,
// so with both parts the wait can exceed it.
bool PantallaX::teclear(const QString &texto, const QString &tecla, int limite)
{
    // "type" takes every argument after it as text: the key goes in a call of its own.
    if (!texto.isEmpty()
        && !xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"),
                        QStringLiteral("--"), texto},
            limite))
        return false;
    return tecla.isEmpty() || xdotool({QStringLiteral("key"), tecla}, limite);
}

} // namespace corvana::test
