// The this-computer screen: installed version and the server in use.
#include "state/app_state.h"
#include "theme.h"
#include "ui/controles.h"
#include "ui/esta_computadora_page.h"

#include <QApplication>
#include <QLabel>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

using namespace corvana;

namespace {

QStringList textos(const QWidget *w)
{
    QStringList lista;
    for (const QLabel *l : w->findChildren<QLabel *>()) {
        if (!l->text().isEmpty())
            lista.append(l->text());
    }
    return lista;
}

} // namespace

class TestComputadoraPage : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_prefs;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_prefs.isValid());
        qputenv("XDG_CONFIG_HOME", m_prefs.path().toUtf8());
        QCoreApplication::setOrganizationName(QStringLiteral("Corvana Ruviroda pruebas"));
        QSettings().clear();
        torvikTheme(*qApp);
    }

    void muestraVersionYServidor()
    {
        AppState estado(std::make_unique<LlaveroMemoria>());
        estado.cambiarServidor(QStringLiteral("https://uno.example"));
        ComputadoraVista vista(estado);
        vista.show();

        auto *barra = vista.findChild<AppTopBar *>();
        QVERIFY(barra);
        QCOMPARE(barra->titulo(), QStringLiteral("Esta computadora"));
        QCOMPARE(barra->subtitulo(), QStringLiteral("Arranque, versión y registros de la app."));
        QVERIFY(!barra->accion());

        // The version query answers at once here.
        QCOMPARE(vista.version(), QStringLiteral(CORVANA_VERSION));
        QStringList vistos = textos(&vista);
        QVERIFY(vistos.contains(QStringLiteral("Versión instalada")));
        QVERIFY(vistos.contains(QStringLiteral("Corvana Ruviroda " CORVANA_VERSION)));
        QVERIFY(vistos.contains(QStringLiteral("Servidor")));
        QVERIFY(vistos.contains(QStringLiteral("https://uno.example")));

        // Until the version is known (and for good when the query fails) the row
        // reads the name and its blank only.
        vista.setVersion(QString());
        QVERIFY(textos(&vista).contains(QStringLiteral("Corvana Ruviroda ")));

        // The server row follows AppState.
        estado.cambiarServidor(QStringLiteral("https://dos.example/"));
        QVERIFY(textos(&vista).contains(estado.servidor()));
        QVERIFY(!textos(&vista).contains(QStringLiteral("https://uno.example")));
    }
};

QTEST_MAIN(TestComputadoraPage)
#include "tst_computadora_page.moc"
