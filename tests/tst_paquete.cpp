// The Debian package as a workplace installs it: dpkg puts it into a root of the
// test's own (its own database too, so the machine's is never touched), the
// installed program is started the way the log-in autostart entry starts it, on the
// real test display with its tray and under a headless Wayland compositor with a
// StatusNotifier tray, and removing the package takes every file away.
// The package comes from the release build that the test "paquete_construir" makes.
#include "e2e/bandeja_sni.h"
#include "e2e/pantalla_wayland.h"
#include "e2e/pantalla_x.h"
#include "e2e/programa.h"
#include "par_tcp.h"
#include "registro_prueba.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace corvana::test;

namespace {

const QString idApp = QStringLiteral(CORVANA_APP_ID);
const QString nombrePaquete = QStringLiteral("corvana-ruviroda");
const QString biblioteca = QStringLiteral("usr/" CORVANA_LIBDIR "/libcorvana_app.so.1");
constexpr quint16 puertoGuardia = 47632;

// Runs a tool to its end; its output, or nullopt with the reason logged.
std::optional<QByteArray> correr(const QString &programa, const QStringList &args)
{
    QProcess proceso;
    proceso.setProcessChannelMode(QProcess::MergedChannels);
    proceso.start(programa, args);
    if (!proceso.waitForFinished(120000) || proceso.exitStatus() != QProcess::NormalExit
        || proceso.exitCode() != 0) {
        qWarning().noquote() << programa << args.join(u' ') << "->" << proceso.errorString()
                             << proceso.exitCode() << '\n'
                             << QString::fromLocal8Bit(proceso.readAll());
        return std::nullopt;
    }
    return proceso.readAll();
}

// Every file and link below `raiz`, relative to it, but for dpkg's own database.
QStringList archivos(const QString &raiz)
{
    QStringList salida;
    QDirIterator it(raiz, QDir::Files | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
        QDirIterator::Subdirectories);
    const QDir base(raiz);
    while (it.hasNext()) {
        const QString ruta = base.relativeFilePath(it.next());
        if (!ruta.startsWith(QLatin1String("var/lib/dpkg/")))
            salida.append(ruta);
    }
    salida.sort();
    return salida;
}

// Files mapped into a running process (its code and libraries).
QStringList mapeados(qint64 pid)
{
    QFile archivoMapas(QStringLiteral("/proc/%1/maps").arg(pid));
    if (!archivoMapas.open(QIODevice::ReadOnly))
        return {};
    QStringList salida;
    for (const QByteArray &linea : archivoMapas.readAll().split('\n')) {
        const qsizetype barra = linea.indexOf(" /");
        if (barra >= 0) {
            const QString ruta = QString::fromLocal8Bit(linea.mid(barra + 1));
            if (!salida.contains(ruta))
                salida.append(ruta);
        }
    }
    return salida;
}

} // namespace

class TestPaquete : public QObject
{
    Q_OBJECT

private:
    // dpkg acting on a root of the test's and its database only.
    static std::optional<QByteArray> dpkg(const QString &raiz, const QStringList &args)
    {
        return correr(QStringLiteral("dpkg"),
            QStringList({QStringLiteral("--root=") + raiz,
                // Its libraries come from the machine, not from this root. The
                // package has no maintainer scripts, so nothing runs inside the root,
                // and unpacking needs no root privileges. The machine's log stays
                // untouched too.
                QStringLiteral("--force-depends"), QStringLiteral("--force-not-root"),
                QStringLiteral("--log=/dev/null")})
                + args);
    }
    QString instalado(const QString &ruta) const { return m_raiz.filePath(ruta); }

    // The command line of the log-in autostart entry, with the program found in the
    // installed root.
    QStringList arranqueDeSesion() const
    {
        QSettings entrada(instalado(QStringLiteral("etc/xdg/autostart/%1.desktop").arg(idApp)),
            QSettings::IniFormat);
        QStringList exec = entrada.value(QStringLiteral("Desktop Entry/Exec"))
                               .toString()
                               .split(u' ', Qt::SkipEmptyParts);
        if (!exec.isEmpty()) {
            exec.first() = QStandardPaths::findExecutable(
                exec.first(), {instalado(QStringLiteral("usr/bin"))});
        }
        return exec;
    }

    // The program's code is the installed one: the program and the library (which
    // holds the fonts, icons and images as resources) from the root, nothing from the
    // source or build trees.
    void codigoInstalado(qint64 pid) const
    {
        const QStringList mapas = mapeados(pid);
        const QString libreria = QFileInfo(instalado(biblioteca)).canonicalFilePath();
        QVERIFY2(mapas.contains(libreria), qPrintable(mapas.join(u'\n')));
        for (const QString &mapa : mapas) {
            for (const char *arbol : {CORVANA_FUENTE, CORVANA_COMPILACION})
                QVERIFY2(!mapa.startsWith(QLatin1String(arbol) + u'/'), qPrintable(mapa));
        }
    }

    // The package installed in `raiz`, with an empty dpkg database of that root's own.
    bool instalarEn(const QString &raiz) const
    {
        const QDir basePaquetes(raiz + QStringLiteral("/var/lib/dpkg"));
        for (const char *sub : {"info", "updates", "triggers"}) {
            if (!basePaquetes.mkpath(QLatin1String(sub)))
                return false;
        }
        for (const char *archivo : {"status", "available"}) {
            QFile vacio(basePaquetes.filePath(QLatin1String(archivo)));
            if (!vacio.open(QIODevice::WriteOnly))
                return false;
        }
        return dpkg(raiz, {QStringLiteral("--install"), m_paquete}).has_value();
    }

    QTemporaryDir m_raiz;
    QString m_paquete;
    std::unique_ptr<PantallaX> m_x;

private Q_SLOTS:
    void initTestCase()
    {
        const QDir carpeta(QStringLiteral(CORVANA_PAQUETES));
        const QStringList paquetesDeb = carpeta.entryList({QStringLiteral("*.deb")}, QDir::Files);
        QVERIFY2(paquetesDeb.size() == 1,
            qPrintable(QStringLiteral("one package expected in %1 (the test paquete_construir "
                                      "builds it): %2")
                           .arg(carpeta.path(), paquetesDeb.join(u' '))));
        m_paquete = carpeta.filePath(paquetesDeb.first());
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("no X display: run through tools/pruebas.sh");
        QTRY_VERIFY_WITH_TIMEOUT((m_x = std::make_unique<PantallaX>())->abierta(), espera);
        QTRY_VERIFY2_WITH_TIMEOUT(m_x->hayBandeja(), "no system tray on the display", espera);

        QVERIFY(m_raiz.isValid());
        QVERIFY(instalarEn(m_raiz.path()));
    }

    void instalado_data()
    {
        QTest::addColumn<QString>("ruta");
        QTest::newRow("program") << QStringLiteral("usr/bin/Corvana_Ruviroda");
        QTest::newRow("library") << biblioteca;
        QTest::newRow("desktop entry") << QStringLiteral("usr/share/applications/%1.desktop");
        QTest::newRow("autostart entry") << QStringLiteral("etc/xdg/autostart/%1.desktop");
        QTest::newRow("AppStream") << QStringLiteral("usr/share/metainfo/%1.metainfo.xml");
        QTest::newRow("icon 48") << QStringLiteral("usr/share/icons/hicolor/48x48/apps/%1.png");
        QTest::newRow("icon svg") << QStringLiteral("usr/share/icons/hicolor/scalable/apps/%1.svg");
        QTest::newRow("copyright") << QStringLiteral("usr/share/doc/corvana-ruviroda/copyright");
        QTest::newRow("manual page") << QStringLiteral("usr/share/man/man1/Corvana_Ruviroda.1.gz");
        QTest::newRow("changelog") << QStringLiteral("usr/share/doc/corvana-ruviroda/changelog.gz");
    }
    void instalado()
    {
        QFETCH(QString, ruta);
        if (ruta.contains(QLatin1String("%1")))
            ruta = ruta.arg(idApp);
        QVERIFY2(QFileInfo(instalado(ruta)).isFile(), qPrintable(ruta));
    }

    void copyright_conLasLicenciasCompletas()
    {
        QFile archivo(instalado(QStringLiteral("usr/share/doc/corvana-ruviroda/copyright")));
        QVERIFY(archivo.open(QIODevice::ReadOnly));
        const QByteArray texto = archivo.readAll();
        QVERIFY(texto.startsWith(
            "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"));
        // Each licence named by its files and then given as a stand-alone paragraph.
        for (const char *licencia : {"LicenseRef-proprietary", "OFL-1.1", "Apache-2.0"})
            QVERIFY2(texto.count(QByteArray("\nLicense: ") + licencia + '\n') == 2, licencia);
        // The fonts' licence in full, to its last line.
        QVERIFY(texto.contains("\n SIL OPEN FONT LICENSE Version 1.1 - 26 February 2007\n"));
        QVERIFY(texto.contains("\n OTHER DEALINGS IN THE FONT SOFTWARE.\n"));
        // The icons' licence is Debian's copy of the text, the same one the icons
        // came with.
        QVERIFY(texto.contains(" /usr/share/common-licenses/Apache-2.0."));
        auto palabras = [](const QString &ruta) {
            QFile licencia(ruta);
            return licencia.open(QIODevice::ReadOnly) ? licencia.readAll().simplified()
                                                      : QByteArray();
        };
        const QByteArray debian = palabras(QStringLiteral("/usr/share/common-licenses/Apache-2.0"));
        QVERIFY(!debian.isEmpty());
        QCOMPARE(debian, palabras(QStringLiteral(CORVANA_FUENTE "/assets/icons/LICENSE")));
    }

    // Started as the session starts it at log-in: hidden, in the tray.
    void inicioDeSesion_arrancaEnLaBandejaDesdeLoInstalado()
    {
        const QStringList exec = arranqueDeSesion();
        QCOMPARE(exec.mid(1), QStringList({QStringLiteral("--oculta")}));
        QVERIFY(!exec.first().isEmpty());

        Programa programa(exec.first());
        programa.setEntorno(QStringLiteral("LD_LIBRARY_PATH"), QString());
        programa.iniciar(exec.mid(1));
        QTRY_VERIFY_WITH_TIMEOUT(programa.arrancado(), espera);
        // The tray image is the asset inside the installed library.
        QCOMPARE(programa.lineasBandeja(),
            QStringList({QStringLiteral("tray: create -> true"),
                QStringLiteral("tray: assets/icono.png -> true"),
                QStringLiteral("tray: setVisible=true isVisible=true")}));
        QTRY_VERIFY_WITH_TIMEOUT(m_x->iconoBandeja(programa.pid()), espera);
        QVERIFY(!m_x->ventanaPrincipal(programa.pid()));
        QVERIFY(enviarA(puertoGuardia, "mostrar"));
        std::optional<VentanaX> ventana;
        QTRY_VERIFY_WITH_TIMEOUT((ventana = m_x->ventanaPrincipal(programa.pid())), espera);
        QCOMPARE(ventana->nombre, QStringLiteral("Corvana Ruviroda"));
        PASO(codigoInstalado(programa.pid()));
        QVERIFY(programa.corriendo());
    }

    // The same log-in start in a Wayland session, with the installed Qt's Wayland
    // platform and no X display: in the StatusNotifier tray, the window on Activate.
    void inicioDeSesion_enWayland_arrancaEnLaBandejaDesdeLoInstalado()
    {
        SwayPropio sway;
        if (!sway.activo())
            QSKIP("sway did not start");
        BusPrivado bus;
        QVERIFY2(!bus.direccion().isEmpty(), "dbus-daemon did not start");
        VigilanteSni vigilante(bus.direccion());
        QVERIFY(vigilante.activo());
        AnfitrionSni anfitrion(bus.direccion());
        QVERIFY(anfitrion.registrar());

        const QStringList exec = arranqueDeSesion();
        QVERIFY(!exec.isEmpty() && !exec.first().isEmpty());
        Programa programa(exec.first());
        sway.preparar(programa);
        programa.setEntorno(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.direccion());
        programa.setEntorno(QStringLiteral("LD_LIBRARY_PATH"), QString());
        programa.iniciar(exec.mid(1));
        QTRY_VERIFY_WITH_TIMEOUT(vigilante.elementos().size() == 1, espera);
        QCOMPARE(programa.lineasBandeja().value(0), QStringLiteral("tray: create -> true"));
        QVERIFY(!sway.ventanaPrincipal(programa.pid()));

        QVERIFY(anfitrion.activar(vigilante.elementos().first()));
        std::optional<VentanaWayland> ventana;
        QTRY_VERIFY_WITH_TIMEOUT((ventana = sway.ventanaPrincipal(programa.pid())), espera);
        QCOMPARE(ventana->nombre, QStringLiteral("Corvana Ruviroda"));
        PASO(codigoInstalado(programa.pid()));
        QVERIFY(programa.corriendo());
    }

    // In a root of its own, so that the other cases keep the package whatever the order.
    void desinstalar_noDejaNada()
    {
        QTemporaryDir raiz;
        QVERIFY(raiz.isValid());
        QVERIFY(instalarEn(raiz.path()));
        const QStringList antes = archivos(raiz.path());
        QVERIFY(!antes.isEmpty());
        // Removing keeps only the administrator's configuration, as dpkg does.
        QVERIFY(dpkg(raiz.path(), {QStringLiteral("--remove"), nombrePaquete}));
        QCOMPARE(archivos(raiz.path()),
            QStringList({QStringLiteral("etc/xdg/autostart/%1.desktop").arg(idApp)}));
        QVERIFY(dpkg(raiz.path(), {QStringLiteral("--purge"), nombrePaquete}));
        QCOMPARE(archivos(raiz.path()), QStringList());
        // Not even an empty folder of its own.
        QDirIterator carpetas(
            raiz.path(), QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (carpetas.hasNext()) {
            const QString carpeta = QDir(raiz.path()).relativeFilePath(carpetas.next());
            QVERIFY2(QStringLiteral("var/lib/dpkg").startsWith(carpeta)
                    || carpeta.startsWith(QLatin1String("var/lib/dpkg/")),
                qPrintable(carpeta));
        }
    }
};

QTEST_GUILESS_MAIN(TestPaquete)
#include "tst_paquete.moc"
