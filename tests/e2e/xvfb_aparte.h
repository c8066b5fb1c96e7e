#pragma once

// An X server of the test's own and an XEmbed tray the test plays on it, for the
// suites that run in-process on a display without a tray (the tray watch, the
// desktop integration without a tray).
#include <QApplication>
#include <QByteArray>
#include <QGuiApplication>
#include <QTest>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

namespace corvana::test {

// Xvfb on a display of its own, started before the application connects to one. The
// display number comes back through -displayfd once the server is ready.
class XvfbAparte
{
public:
    XvfbAparte()
    {
        int tubo[2];
        if (pipe(tubo) != 0)
            return;
        m_pid = fork();
        if (m_pid == 0) {
            close(tubo[0]);
            const std::string fd = std::to_string(tubo[1]);
            // Ends with this process, however it ends (Qt Test's -functions calls exit),
            // and keeps none of its output channels open.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            std::freopen("/dev/null", "w", stdout);
            std::freopen("/dev/null", "w", stderr);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "640x480x24",
                "-nolisten", "tcp", static_cast<char *>(nullptr));
            _exit(127);
        }
        close(tubo[1]);
        // The number ends with a line break; a read may bring only part of it.
        QByteArray numero;
        char letra = 0;
        while (m_pid > 0 && read(tubo[0], &letra, 1) == 1 && letra != '\n')
            numero.append(letra);
        close(tubo[0]);
        if (letra == '\n' && !numero.isEmpty())
            m_display = ":" + numero;
    }
    ~XvfbAparte()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }
    XvfbAparte(const XvfbAparte &) = delete;
    XvfbAparte &operator=(const XvfbAparte &) = delete;

    QByteArray display() const { return m_display; }

private:
    pid_t m_pid = -1;
    QByteArray m_display;
};

// Owner of the XEmbed tray's selection while it lives, as a tray that starts does.
class BandejaXEmbed
{
public:
    BandejaXEmbed()
    {
        auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        m_conexion = x11->connection();
        const xcb_screen_t *pantalla = xcb_setup_roots_iterator(xcb_get_setup(m_conexion)).data;
        m_ventana = xcb_generate_id(m_conexion);
        xcb_create_window(m_conexion, XCB_COPY_FROM_PARENT, m_ventana, pantalla->root, 0, 0, 1, 1,
            0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        const QByteArray nombre = "_NET_SYSTEM_TRAY_S0";
        xcb_intern_atom_reply_t *atomo = xcb_intern_atom_reply(m_conexion,
            xcb_intern_atom(m_conexion, 0, uint16_t(nombre.size()), nombre.constData()), nullptr);
        if (atomo)
            xcb_set_selection_owner(m_conexion, m_ventana, atomo->atom, XCB_CURRENT_TIME);
        std::free(atomo);
        xcb_flush(m_conexion);
    }
    // Gone with its window, as when the panel quits.
    ~BandejaXEmbed()
    {
        xcb_destroy_window(m_conexion, m_ventana);
        xcb_flush(m_conexion);
    }
    BandejaXEmbed(const BandejaXEmbed &) = delete;
    BandejaXEmbed &operator=(const BandejaXEmbed &) = delete;

private:
    xcb_connection_t *m_conexion = nullptr;
    xcb_window_t m_ventana = 0;
};

// The main of a suite that runs on an X server of its own: the server first, then the
// application on it.
template <typename Prueba> int ejecutarEnXvfbAparte(int argc, char **argv)
{
    XvfbAparte xvfb;
    if (xvfb.display().isEmpty()) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    qputenv("DISPLAY", xvfb.display());
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    Prueba prueba;
    return QTest::qExec(&prueba, argc, argv);
}

} // namespace corvana::test
