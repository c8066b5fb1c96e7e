/*
 * Runs the program under test in a throwaway profile and starts private X servers. The constructor
 * points the home and XDG folders into a temporary directory, so preferencias and log reach the
 * profile's files through fixed paths below it. Environment and preferences are set before
 * iniciar; afterwards the log file tells how far the start has got.
 */
#include "programa.h"

#include <QFile>
#include <QSettings>
#include <QTest>
#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

namespace corvana::test {

void morirConLaPrueba(QProcess &proceso)
{
    const pid_t prueba = ::getpid();
    // Runs in the child between fork and exec, so it has to be set before the process starts. The
    // parent may die before prctl takes effect, and then no signal would come; the changed getppid
    // reveals that case.
    proceso.setChildProcessModifier([prueba] {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != prueba)
            ::_exit(127);
    });
}

Programa::Programa(QString ruta)
    : m_ruta(std::move(ruta))
{
    const QString base = m_dir.path();
    m_entorno = QProcessEnvironment::systemEnvironment();
    m_entorno.insert(QStringLiteral("HOME"), base + QStringLiteral("/home"));
    m_entorno.insert(QStringLiteral("XDG_CONFIG_HOME"), base + QStringLiteral("/config"));
    m_entorno.insert(QStringLiteral("XDG_DATA_HOME"), base + QStringLiteral("/data"));
    m_entorno.insert(QStringLiteral("XDG_CACHE_HOME"), base + QStringLiteral("/cache"));
    m_entorno.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    m_proceso.setProcessEnvironment(m_entorno);
    m_proceso.setProcessChannelMode(QProcess::ForwardedChannels);
    morirConLaPrueba(m_proceso);
}

Programa::~Programa()
{
    // The wait makes sure the killed program has stopped writing before m_dir removes its folder.
    if (m_proceso.state() != QProcess::NotRunning) {
        m_proceso.kill();
        m_proceso.waitForFinished(espera);
    }
}

void Programa::preferencias(const QString &servidor, const QString &token)
{
    QSettings prefs(m_dir.path() + QStringLiteral("/config/Corvana Ruviroda/Corvana Ruviroda.conf"),
        QSettings::IniFormat);
    prefs.setValue(QStringLiteral("servidor"), servidor);
    if (!token.isEmpty())
        prefs.setValue(QStringLiteral("token"), token);
}

void Programa::setEntorno(const QString &nombre, const QString &valor)
{
    m_entorno.insert(nombre, valor);
    m_proceso.setProcessEnvironment(m_entorno);
}

void Programa::quitarEntorno(const QString &nombre)
{
    m_entorno.remove(nombre);
    m_proceso.setProcessEnvironment(m_entorno);
}

void Programa::iniciar(const QStringList &args)
{
    m_proceso.start(m_ruta, args);
    // A failed check returns from iniciar only; the calling test goes on unless it looks at the
    // failure itself.
    QVERIFY2(m_proceso.waitForStarted(espera), qPrintable(m_proceso.errorString()));
}

QStringList Programa::log() const
{
    QFile archivo(m_dir.path() + QStringLiteral("/data/Corvana Ruviroda/log.txt"));
    if (!archivo.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(archivo.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

QStringList Programa::lineasBandeja() const
{
    QStringList salida;
    for (const QString &linea : log()) {
        const qsizetype inicio = linea.indexOf(QLatin1String("tray: "));
        if (inicio >= 0)
            salida.append(linea.mid(inicio));
    }
    return salida;
}

bool Programa::arrancado() const
{
    // Only the newest tray line counts, so a later tray message of another kind turns the answer
    // back to false.
    const QStringList lineas = lineasBandeja();
    return !lineas.isEmpty()
        && (lineas.last().startsWith(QLatin1String("tray: setVisible="))
            || lineas.last() == QLatin1String("tray: create -> false"));
}

XvfbPropio::XvfbPropio(const QString &pantalla)
{
    morirConLaPrueba(m_xvfb);
    // Descriptor 1 is the output that QProcess pipes, so the display number arrives there as a
    // line: "99" and a line break become ":99".
    m_xvfb.start(QStringLiteral("Xvfb"),
        {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
            QStringLiteral("0"), pantalla, QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    if (!m_xvfb.waitForStarted(espera))
        return;
    // Xvfb writes the display number once it accepts clients.
    if (QTest::qWaitFor([this] { return m_xvfb.canReadLine(); }, espera))
        m_display = ':' + m_xvfb.readLine().trimmed();
}

XvfbPropio::~XvfbPropio()
{
    m_xvfb.terminate();
    if (!m_xvfb.waitForFinished(espera)) {
        m_xvfb.kill();
        m_xvfb.waitForFinished(espera);
    }
}

} // namespace corvana::test
