// The this-computer screen: installed version and the server in use.
#include "barra_superior.h"
#include "corvana_version.h"
#include "esta_computadora_page.h"
#include "pantalla_prueba.h"
#include "textos.h"

using namespace corvana;
using corvana::test::textosVisibles;

class TestComputadoraPage : public corvana::test::PruebaPantalla
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { prepararPrograma(); }
    void init() { prepararPrueba(); }
    void cleanup() { terminarPrueba(); }

    void muestraVersionYServidor()
    {
        m_estado->cambiarServidor(QStringLiteral("https://uno.example"));
        ComputadoraVista vista(*m_estado);
        vista.show();

        auto *barra = vista.findChild<AppTopBar *>();
        QVERIFY(barra);
        QCOMPARE(barra->titulo(), QStringLiteral("Esta computadora"));
        QCOMPARE(barra->subtitulo(), QStringLiteral("Arranque, versión y registros de la app."));
        QVERIFY(!barra->accion());

        // The version query answers at once here.
        QCOMPARE(vista.version(), QStringLiteral(CORVANA_VERSION));
        QStringList vistos = textosVisibles(&vista);
        QVERIFY(vistos.contains(QStringLiteral("Versión instalada")));
        QVERIFY(vistos.contains(QStringLiteral("Corvana Ruviroda " CORVANA_VERSION)));
        QVERIFY(vistos.contains(QStringLiteral("Servidor")));
        QVERIFY(vistos.contains(QStringLiteral("https://uno.example")));

        // Until the version is known (and for good when the query fails) the row
        // reads the name and its blank only.
        vista.setVersion(QString());
        QVERIFY(textosVisibles(&vista).contains(QStringLiteral("Corvana Ruviroda ")));

        // The server row follows AppState.
        m_estado->cambiarServidor(QStringLiteral("https://dos.example/"));
        QVERIFY(textosVisibles(&vista).contains(m_estado->servidor()));
        QVERIFY(!textosVisibles(&vista).contains(QStringLiteral("https://uno.example")));
    }

    // A long server address is cut with "…" in the row, whole in the tool tip and
    // to a screen reader, and does not widen the screen.
    void servidorLargo()
    {
        const QString largo = QStringLiteral("https://") + QStringLiteral("sucursal").repeated(60)
            + QStringLiteral(".example");
        m_estado->cambiarServidor(largo);
        ComputadoraVista vista(*m_estado);
        QVERIFY(mostrar(&vista));
        TextoRecortado *fila = nullptr;
        for (TextoRecortado *t : vista.findChildren<TextoRecortado *>())
            if (t->texto() == m_estado->servidor())
                fila = t;
        QVERIFY(fila);
        QVERIFY(fila->textoVisible().endsWith(QChar(0x2026)));
        QVERIFY(fila->toolTip().contains(m_estado->servidor()));
        QCOMPARE(fila->accessibleName(), m_estado->servidor());
        QVERIFY(vista.minimumSizeHint().width() < 900);
    }
};

QTEST_MAIN(TestComputadoraPage)
#include "tst_computadora_page.moc"
