#include "pantalla_x.h"

#include <QProcess>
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

QString nombreDe(Display *display, Window ventana)
{
    Atom tipo = None;
    int formato = 0;
    unsigned long cantidad = 0, resto = 0;
    unsigned char *datos = nullptr;
    const Atom netWmName = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    QString nombre;
    if (XGetWindowProperty(display, ventana, netWmName, 0, 1024, False, utf8, &tipo, &formato,
            &cantidad, &resto, &datos)
            == Success
        && datos) {
        nombre = QString::fromUtf8(reinterpret_cast<const char *>(datos), int(cantidad));
        XFree(datos);
        return nombre;
    }
    char *viejo = nullptr;
    if (XFetchName(display, ventana, &viejo) && viejo) {
        nombre = QString::fromLocal8Bit(viejo);
        XFree(viejo);
    }
    return nombre;
}

qint64 pidDe(Display *display, Window ventana)
{
    Atom tipo = None;
    int formato = 0;
    unsigned long cantidad = 0, resto = 0;
    unsigned char *datos = nullptr;
    const Atom netWmPid = XInternAtom(display, "_NET_WM_PID", False);
    qint64 pid = -1;
    if (XGetWindowProperty(display, ventana, netWmPid, 0, 1, False, XA_CARDINAL, &tipo, &formato,
            &cantidad, &resto, &datos)
            == Success
        && datos) {
        if (formato == 32 && cantidad == 1)
            pid = qint64(*reinterpret_cast<unsigned long *>(datos));
        XFree(datos);
    }
    return pid;
}

} // namespace

PantallaX::PantallaX(const QByteArray &nombre)
{
    XSetErrorHandler(ignorarError);
    m_display = XOpenDisplay(nombre.isEmpty() ? nullptr : nombre.constData());
}

PantallaX::~PantallaX()
{
    if (m_display)
        XCloseDisplay(m_display);
}

VentanaX PantallaX::leer(unsigned long id)
{
    VentanaX ventana;
    ventana.id = id;
    XWindowAttributes atributos{};
    if (!XGetWindowAttributes(m_display, id, &atributos))
        return ventana;
    int x = 0, y = 0;
    Window hijo = 0;
    XTranslateCoordinates(m_display, id, DefaultRootWindow(m_display), 0, 0, &x, &y, &hijo);
    ventana.geometria = QRect(x, y, atributos.width, atributos.height);
    ventana.visible = atributos.map_state == IsViewable;
    ventana.pid = pidDe(m_display, id);
    ventana.nombre = nombreDe(m_display, id);
    return ventana;
}

void PantallaX::recorrer(unsigned long ventana, qint64 pid, QList<VentanaX> &salida)
{
    Window raiz = 0, padre = 0;
    Window *hijos = nullptr;
    unsigned int cantidad = 0;
    if (!XQueryTree(m_display, ventana, &raiz, &padre, &hijos, &cantidad))
        return;
    for (unsigned int i = 0; i < cantidad; ++i) {
        if (pidDe(m_display, hijos[i]) == pid)
            salida.append(leer(hijos[i]));
        recorrer(hijos[i], pid, salida);
    }
    if (hijos)
        XFree(hijos);
}

QList<VentanaX> PantallaX::ventanasDe(qint64 pid)
{
    QList<VentanaX> salida;
    if (m_display) {
        XSync(m_display, False);
        recorrer(DefaultRootWindow(m_display), pid, salida);
    }
    return salida;
}

namespace {

bool esPrincipal(const VentanaX &v)
{
    return v.nombre == QLatin1String("Corvana Ruviroda") && v.geometria.width() >= 900
        && v.geometria.height() >= 600;
}

bool esIcono(const VentanaX &v)
{
    return v.geometria.width() <= 64 && v.geometria.height() <= 64;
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

QList<VentanaX> PantallaX::emergentes(qint64 pid)
{
    QList<VentanaX> salida;
    for (const VentanaX &v : ventanasDe(pid)) {
        if (v.visible && !esPrincipal(v) && !esIcono(v))
            salida.append(v);
    }
    return salida;
}

std::optional<QSize> PantallaX::tamanoMinimo(unsigned long ventana)
{
    XSizeHints pistas{};
    long dadas = 0;
    if (!m_display || !XGetWMNormalHints(m_display, ventana, &pistas, &dadas)
        || !(pistas.flags & PMinSize))
        return std::nullopt;
    return QSize(pistas.min_width, pistas.min_height);
}

void PantallaX::vigilarMapas()
{
    if (!m_display)
        return;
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
        if (evento.type == MapNotify)
            m_mapeadas.append(leer(evento.xmap.window));
    }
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
    XFlush(m_display);
}

bool PantallaX::clic(QPoint punto, int boton, int veces)
{
    return QProcess::execute(QStringLiteral("xdotool"),
               {QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(punto.x()),
                   QString::number(punto.y()), QStringLiteral("click"), QStringLiteral("--repeat"),
                   QString::number(veces), QStringLiteral("--delay"), QStringLiteral("80"),
                   QString::number(boton)})
        == 0;
}

} // namespace corvana::test
