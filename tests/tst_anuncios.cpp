// What the program tells assistive technology as it happens, over a real AT-SPI
// bus: the alert of a failed sign-in and the card that the arrow keys reach on the
// live panel. Runs on the test display, inside the test command's D-Bus session;
// it starts the accessibility bus itself when the session has none.
#include "aviso_fallo.h"
#include "empleado_controles.h"
#include "empleado_page.h"
#include "login_page.h"
#include "panel_lienzo.h"
#include "panel_page.h"
#include "pantalla_prueba.h"

#include <QAccessible>
#include <QFrame>
#include <QProcess>
#include <QPushButton>

using namespace corvana;
using corvana::test::Reply;

namespace {

// What reached the platform's accessibility layer while a test ran.
struct Anuncio
{
    QAccessible::Event tipo;
    QObject *objeto;
    QString nombre;
};
QList<Anuncio> g_anuncios;

void anotar(QAccessibleEvent *e)
{
    QAccessibleInterface *a = e->accessibleInterface();
    g_anuncios << Anuncio{e->type(), e->object(), a ? a->text(QAccessible::Name) : QString()};
}

// Names in the events of a type; only items without an object of their own
// (painted ones) when `soloItems`.
QStringList nombres(QAccessible::Event tipo, bool soloItems = false)
{
    QStringList r;
    for (const Anuncio &a : std::as_const(g_anuncios))
        if (a.tipo == tipo && (!soloItems || !a.objeto))
            r << a.nombre;
    return r;
}

} // namespace

class TestAnuncios : public corvana::test::PruebaPantalla
{
    Q_OBJECT

    QProcess m_bus;

private Q_SLOTS:
    void initTestCase()
    {
        prepararPrograma();
        // The bridge turns on once the accessibility bus is there; a desktop session
        // has it already, the test command's D-Bus session starts it on demand.
        if (!QAccessible::isActive()) {
            m_bus.start(QStringLiteral("/usr/libexec/at-spi-bus-launcher"),
                {QStringLiteral("--launch-immediately")});
        }
        QTRY_VERIFY2_WITH_TIMEOUT(
            QAccessible::isActive(), "no AT-SPI bus (package at-spi2-core)", 15000);
    }

    void init()
    {
        prepararPrueba();
        g_anuncios.clear();
        QAccessible::installUpdateHandler(anotar);
    }

    void cleanup()
    {
        QAccessible::installUpdateHandler(nullptr);
        terminarPrueba();
    }

    void cleanupTestCase()
    {
        if (m_bus.state() != QProcess::NotRunning) {
            m_bus.terminate();
            m_bus.waitForFinished(5000);
        }
    }

    void errorDeIngreso_alerta()
    {
        m_servidor->route("POST", "/api/v1/login",
            Reply::json(422, QByteArray("{\"message\":\"Usuario o contraseña incorrectos.\"}")));
        LoginPage pagina(*m_estado);
        QVERIFY(mostrar(&pagina));
        QTest::mouseClick(
            pagina.findChild<QPushButton *>(QStringLiteral("entrar")), Qt::LeftButton);
        QTRY_VERIFY(m_estado->error());
        auto *caja = pagina.findChild<QFrame *>(QStringLiteral("cajaError"));
        QList<QObject *> alertas;
        for (const Anuncio &a : std::as_const(g_anuncios))
            if (a.tipo == QAccessible::Alert)
                alertas << a.objeto;
        QCOMPARE(alertas, QList<QObject *>{caja});
        QCOMPARE(nombres(QAccessible::Alert),
            QStringList{QStringLiteral("Usuario o contraseña incorrectos.")});
    }

    // A failed action is read out once when its notice appears; the screen
    // rebuilding does not repeat it, a new failure does.
    void accionFallida_alertaUnaVezPorFallo()
    {
        m_servidor->route("GET", "/api/v1/estados",
            Reply::json(
                200, "[{\"id\":1,\"name\":\"Trabajando\"},{\"id\":2,\"name\":\"Almuerzo\"}]"));
        m_servidor->route("GET", "/api/v1/empleado", Reply::json(200, "{\"state\":null}"));
        m_servidor->route("POST", "/api/v1/empleado/estado", Reply::json(503, "{}"));
        QVERIFY(entrar("{\"id\":9,\"name\":\"Sara\",\"roles\":[],\"is_employee\":true,"
                       "\"can_view_panel\":false}"));
        EmpleadoVista vista(*m_estado);
        QVERIFY(mostrar(&vista));
        const auto alertas = [] {
            int n = 0;
            for (const Anuncio &a : std::as_const(g_anuncios))
                n += a.tipo == QAccessible::Alert && qobject_cast<AvisoFallo *>(a.objeto) ? 1 : 0;
            return n;
        };
        auto botones = vista.findChildren<BotonEstado *>();
        QTest::mouseClick(botones.at(1), Qt::LeftButton);
        QTRY_COMPARE(alertas(), 1);
        QCOMPARE(nombres(QAccessible::Alert).last(),
            QStringLiteral("No se pudo cambiar a «Almuerzo»: Error 503"));
        Q_EMIT m_estado->cambiado();
        vista.tic();
        QCoreApplication::processEvents();
        QCOMPARE(alertas(), 1);
        QTest::mouseClick(botones.at(1), Qt::LeftButton);
        QTRY_COMPARE(alertas(), 2);
    }

    void tarjetasDelPanel_foco()
    {
        m_servidor->route("GET", "/api/v1/panel",
            Reply::json(200,
                "[{\"id\":1,\"name\":\"Ana Gil\",\"campaign\":\"B\",\"state\":null},"
                "{\"id\":2,\"name\":\"Luis Paz\",\"campaign\":\"A\",\"state\":null},"
                "{\"id\":3,\"name\":\"Eva Sol\",\"campaign\":\"B\",\"state\":null}]"));
        QVERIFY(entrar("{\"id\":9,\"name\":\"Sara\",\"roles\":[],\"is_employee\":false,"
                       "\"can_view_panel\":true}"));
        PanelVista vista(*m_estado);
        QVERIFY(mostrar(&vista));
        vista.activateWindow(); // no window manager on the test display
        QVERIFY(QTest::qWaitForWindowActive(&vista));
        vista.lienzo()->setFocus(Qt::TabFocusReason);
        QTest::keyClick(vista.lienzo(), Qt::Key_Right);
        QTest::keyClick(vista.lienzo(), Qt::Key_Down);
        QTest::keyClick(vista.lienzo(), Qt::Key_Home);
        QCOMPARE(nombres(QAccessible::Focus, true),
            (QStringList{"Ana Gil", "Eva Sol", "Luis Paz", "Ana Gil"}));
    }
};

int main(int argc, char **argv)
{
    // Qt's AT-SPI bridge reports to the bus without waiting for a screen reader.
    qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    QApplication app(argc, argv);
    TestAnuncios prueba;
    return QTest::qExec(&prueba, argc, argv);
}

#include "tst_anuncios.moc"
