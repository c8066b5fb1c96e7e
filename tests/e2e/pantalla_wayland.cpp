/*
 * Runs a headless sway in a temporary folder, points client programs at it, and learns about
 * windows and outputs by running swaymsg and parsing its JSON. The constructor writes the
 * configuration, starts sway and waits for its sockets; only then does it set m_ipc, the path of
 * the command socket. Every query and command depends on that path, so after a failed start they
 * return empty results or false. Each query asks sway again and nothing is cached, so two calls
 * may see different trees.
 */
#include "pantalla_wayland.h"

#include "programa.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>
#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

namespace corvana::test {

namespace {

constexpr uid_t nadie = 65534; // "nobody" on Debian

// Windows are the tree's nodes that belong to a process, tiled or floating.
void recorrer(const QJsonObject &nodo, QList<VentanaWayland> &salida, bool visiblePadre)
{
    // Nodes without a "visible" field take their parent's value.
    const bool visible = nodo.value(QStringLiteral("visible")).toBool(visiblePadre);
    if (nodo.contains(QStringLiteral("pid"))) {
        VentanaWayland v;
        v.id = nodo.value(QStringLiteral("id")).toInteger();
        v.pid = nodo.value(QStringLiteral("pid")).toInteger(-1);
        v.nombre = nodo.value(QStringLiteral("name")).toString();
        const auto rectangulo = [](const QJsonValue &r) {
            const QJsonObject o = r.toObject();
            return QRect(o.value(QStringLiteral("x")).toInt(), o.value(QStringLiteral("y")).toInt(),
                o.value(QStringLiteral("width")).toInt(),
                o.value(QStringLiteral("height")).toInt());
        };
        v.marco = rectangulo(nodo.value(QStringLiteral("rect")));
        // Sway gives window_rect relative to rect. With rect at (100, 200) and window_rect at (2,
        // 2), the window lies at (102, 202) in the output's coordinates.
        v.ventana
            = rectangulo(nodo.value(QStringLiteral("window_rect"))).translated(v.marco.topLeft());
        // Only the height of deco_rect is used, and the bar is placed right above the frame: a
        // frame at y 200 with a bar of 25 gives a title from y 175. Without a bar the rectangle is
        // empty.
        const int alto = rectangulo(nodo.value(QStringLiteral("deco_rect"))).height();
        v.titulo = QRect(v.marco.left(), v.marco.top() - alto, v.marco.width(), alto);
        v.enfocada = nodo.value(QStringLiteral("focused")).toBool();
        v.visible = visible;
        v.urgente = nodo.value(QStringLiteral("urgent")).toBool();
        salida.append(v);
    }
    for (const char *hijos : {"nodes", "floating_nodes"}) {
        for (const QJsonValue &hijo : nodo.value(QLatin1String(hijos)).toArray())
            recorrer(hijo.toObject(), salida, visible);
    }
}

} // namespace

// Any early return leaves m_ipc empty, so activo() is false.
SwayPropio::SwayPropio(QSize salida, double escala)
{
    if (!m_dir.isValid())
        return;
    // When the test is root, sway runs as another user. That user must be able to pass through the
    // temporary folder to its own subfolder, hence the execute bits for group and others on the
    // parent only.
    const bool raiz = ::geteuid() == 0;
    // The compositor's runtime folder is its own (0700); the clients reach its
    // socket through a link in a folder of theirs.
    QFile::setPermissions(m_dir.path(),
        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther);
    QDir(m_dir.path()).mkdir(QStringLiteral("sway"));
    QDir(m_dir.path()).mkdir(QStringLiteral("cliente"));
    m_runtimeSway = m_dir.filePath(QStringLiteral("sway"));
    m_runtimeCliente = m_dir.filePath(QStringLiteral("cliente"));
    for (const QString &carpeta : {m_runtimeSway, m_runtimeCliente})
        QFile::setPermissions(carpeta, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    const QString configuracion = m_runtimeSway + QStringLiteral("/config");
    QFile archivo(configuracion);
    if (!archivo.open(QIODevice::WriteOnly))
        return;
    // The resolution is in device pixels: 1920x1080 at scale 2 becomes an area of 960x540, which
    // is what salida() reports.
    archivo.write(QStringLiteral("xwayland disable\n"
                                 "output HEADLESS-1 resolution %1x%2 scale %3\n"
                                 // Windows float as on most desktops: the program's size counts.
                                 "for_window [app_id=\".*\"] floating enable\n"
                                 // A valid activation token brings a window forward.
                                 "focus_on_window_activation focus\n")
                      .arg(salida.width())
                      .arg(salida.height())
                      .arg(escala)
                      .toUtf8());
    archivo.close();
    if (raiz) {
        for (const QString &ruta : {m_runtimeSway, configuracion}) {
            // The folder is open to its owner alone, so without this change the unprivileged sway
            // could neither read its configuration nor create sockets. The clients' folder stays
            // with the test's user.
            if (::chown(QFile::encodeName(ruta).constData(), nadie, nadie) != 0)
                return;
        }
    }

    QProcessEnvironment entorno = QProcessEnvironment::systemEnvironment();
    // No display of the surrounding session is passed on. The headless backend and the pixman
    // renderer then let sway run with neither a screen nor a GPU.
    entorno.remove(QStringLiteral("DISPLAY"));
    entorno.remove(QStringLiteral("WAYLAND_DISPLAY"));
    entorno.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtimeSway);
    entorno.insert(QStringLiteral("WLR_BACKENDS"), QStringLiteral("headless"));
    entorno.insert(QStringLiteral("WLR_LIBINPUT_NO_DEVICES"), QStringLiteral("1"));
    entorno.insert(QStringLiteral("WLR_RENDERER"), QStringLiteral("pixman"));
    entorno.insert(QStringLiteral("HOME"), m_runtimeSway);
    m_sway.setProcessEnvironment(entorno);
    m_sway.setStandardOutputFile(QProcess::nullDevice());
    m_sway.setStandardErrorFile(m_dir.filePath(QStringLiteral("sway.log")));
    // Taken before the fork, so the child can compare it with its actual parent.
    const pid_t prueba = ::getpid();
    m_sway.setChildProcessModifier([prueba, raiz] {
        // The group goes first: once the user has changed, the process no longer has the right to
        // change its group.
        if (raiz && (::setgid(nadie) != 0 || ::setuid(nadie) != 0))
            ::_exit(126);
        // After the change of user, which clears it: ends with the test however it ends.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the test died before prctl took effect, the signal would never come; a different
        // parent reveals that, and the child quits.
        if (::getppid() != prueba)
            ::_exit(127);
    });
    m_sway.start(QStringLiteral("sway"), {QStringLiteral("-c"), configuracion});
    if (!m_sway.waitForStarted(espera))
        return;

    // Ready once both sockets are there: the clients' and the commands'.
    QString ipc;
    const bool listo = QTest::qWaitFor(
        [&] {
            const QDir dir(m_runtimeSway);
            // QDir lists sockets only under the System filter.
            const QStringList tomas
                = dir.entryList({QStringLiteral("sway-ipc.*.sock")}, QDir::System);
            // Also ends the wait when sway has exited, instead of using up the whole time. ipc is
            // still empty then, which is why it is tested along with listo below.
            if (tomas.isEmpty() || !dir.exists(QStringLiteral("wayland-1")))
                return m_sway.state() == QProcess::NotRunning;
            ipc = dir.filePath(tomas.first());
            return true;
        },
        espera);
    if (!listo || ipc.isEmpty())
        return;
    QFile::link(m_runtimeSway + QStringLiteral("/wayland-1"),
        m_runtimeCliente + QStringLiteral("/wayland-1"));
    // Set last, so that activo() is true only when the clients' link has been attempted and both
    // sockets exist.
    m_ipc = ipc;
}

SwayPropio::~SwayPropio()
{
    // Sway is stopped before the temporary folder with its sockets and log is removed; m_dir is
    // the last member destroyed.
    if (m_sway.state() != QProcess::NotRunning) {
        m_sway.terminate();
        if (!m_sway.waitForFinished(espera)) {
            m_sway.kill();
            m_sway.waitForFinished(espera);
        }
    }
}

QProcessEnvironment SwayPropio::entorno() const
{
    QProcessEnvironment entorno = QProcessEnvironment::systemEnvironment();
    entorno.remove(QStringLiteral("DISPLAY"));
    entorno.insert(QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("wayland-1"));
    entorno.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtimeCliente);
    entorno.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
#ifdef CORVANA_FUGAS_WAYLAND
    // Under the sanitizers: what Qt's Wayland plugin leaves behind is not the program's.
    QString fugas = entorno.value(QStringLiteral("LSAN_OPTIONS"));
    // The sanitizer separates options with colons: "verbosity=1" becomes
    // "verbosity=1:suppressions=" plus the path. Options already set are kept.
    if (!fugas.isEmpty())
        fugas += QLatin1Char(':');
    entorno.insert(QStringLiteral("LSAN_OPTIONS"),
        fugas + QStringLiteral("suppressions=") + QStringLiteral(CORVANA_FUGAS_WAYLAND));
#endif
    return entorno;
}

void SwayPropio::preparar(Programa &programa) const
{
    // Copies only the variables that matter for the display, not the whole environment, so the
    // program's other settings stand. DISPLAY has to be removed explicitly, because a copy of
    // values cannot express a missing one.
    const QProcessEnvironment e = entorno();
    for (const QString &nombre :
        {QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("XDG_RUNTIME_DIR"),
            QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("LSAN_OPTIONS")}) {
        if (e.contains(nombre))
            programa.setEntorno(nombre, e.value(nombre));
    }
    programa.quitarEntorno(QStringLiteral("DISPLAY"));
}

QString SwayPropio::swaymsg(const QStringList &args, bool *logrado)
{
    // Starts as false so that each early return counts as a failure.
    if (logrado)
        *logrado = false;
    if (m_ipc.isEmpty())
        return {};
    QProcess proceso;
    // The explicit socket makes swaymsg talk to this sway, even when the test itself runs inside
    // another one.
    proceso.start(QStringLiteral("swaymsg"), QStringList{QStringLiteral("-s"), m_ipc} + args);
    // Also false when swaymsg could not be started at all.
    if (!proceso.waitForFinished(espera)) {
        proceso.kill();
        proceso.waitForFinished(espera);
        return {};
    }
    if (logrado)
        *logrado = proceso.exitStatus() == QProcess::NormalExit && proceso.exitCode() == 0;
    return QString::fromUtf8(proceso.readAllStandardOutput());
}

bool SwayPropio::comando(const QString &orden)
{
    bool logrado = false;
    // The output is dropped; swaymsg's exit code already tells whether sway accepted the command.
    swaymsg({orden}, &logrado);
    return logrado;
}

QJsonObject SwayPropio::arbol()
{
    // Without an answer the text does not parse and the object is empty, so the walk over it finds
    // no windows.
    return QJsonDocument::fromJson(
        swaymsg({QStringLiteral("-t"), QStringLiteral("get_tree")}).toUtf8())
        .object();
}

QRect SwayPropio::salida()
{
    const QJsonArray salidas = QJsonDocument::fromJson(
        swaymsg({QStringLiteral("-t"), QStringLiteral("get_outputs")}).toUtf8())
                                   .array();
    // No answer gives a null rectangle. Otherwise the first output is taken, as the configuration
    // sets up just one.
    if (salidas.isEmpty())
        return {};
    const QJsonObject r = salidas.first().toObject().value(QStringLiteral("rect")).toObject();
    return QRect(r.value(QStringLiteral("x")).toInt(), r.value(QStringLiteral("y")).toInt(),
        r.value(QStringLiteral("width")).toInt(), r.value(QStringLiteral("height")).toInt());
}

QList<VentanaWayland> SwayPropio::ventanasDe(qint64 pid)
{
    QList<VentanaWayland> todas;
    // The root counts as visible unless its own field says otherwise.
    recorrer(arbol(), todas, true);
    QList<VentanaWayland> salida;
    for (const VentanaWayland &v : std::as_const(todas)) {
        if (v.pid == pid)
            salida.append(v);
    }
    return salida;
}

std::optional<VentanaWayland> SwayPropio::ventanaPrincipal(qint64 pid)
{
    for (const VentanaWayland &v : ventanasDe(pid)) {
        // The title must match exactly, and the first visible match in tree order wins. An
        // unmapped window and a sway that does not answer both give nullopt.
        if (v.nombre == QLatin1String("Corvana Ruviroda") && v.visible)
            return v;
    }
    return std::nullopt;
}

} // namespace corvana::test
