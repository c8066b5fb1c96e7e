// The live panel's cards for the keyboard and assistive technology: arrow keys move
// between the painted cards with a visible focus, and each card is an accessible
// item under its campaign. Against a real session on the local server.
#include "panel_accesible.h"
#include "panel_lienzo.h"
#include "panel_page.h"
#include "panel_prueba.h"
#include "teclado_prueba.h"

#include <QAccessible>
#include <QComboBox>
#include <QLineEdit>
#include <QScrollBar>

using namespace corvana;
using corvana::test::Reply;

namespace {

constexpr qint64 ahora = 1700003723;

// Groups of the given sizes; row indices run on through them.
QList<GrupoPanel> grupos(const QList<int> &tamanos)
{
    QList<GrupoPanel> resultado;
    int fila = 0;
    for (int n : tamanos) {
        GrupoPanel g{QStringLiteral("G%1").arg(resultado.size()), {}};
        for (int i = 0; i < n; ++i)
            g.filas << fila++;
        resultado << g;
    }
    return resultado;
}

// Campaigns B, A, B, none: groups B (2), A (1), "Sin campaña" (1).
const QByteArray cuatroFilas
    = "[{\"id\":1,\"name\":\"Ana Gil\",\"campaign\":\"B\",\"overtime_until\":\"19:30\","
      "\"state\":{\"state_type_id\":1,\"name\":\"Trabajando\",\"color\":\"#00AA00\",\"started_at\":"
      "1700000000}},"
      "{\"id\":2,\"name\":\"Luis Paz\",\"campaign\":\"A\",\"state\":null},"
      "{\"id\":3,\"name\":\"Eva Sol\",\"campaign\":\"B\",\"state\":null},"
      "{\"id\":4,\"name\":\"Iker Mar\",\"state\":null}]";

} // namespace

class TestPanelAccesible : public corvana::test::PruebaPanel
{
    Q_OBJECT

    // Active, so that keys and focus behave as for the user.
    void abrir(const QByteArray &panel)
    {
        abrirPanel(panel,
            "{\"id\":9,\"name\":\"Sara\",\"roles\":[],\"is_employee\":false,"
            "\"can_view_panel\":true}",
            ahora);
        QVERIFY(QTest::qWaitForWindowActive(m_vista.get()));
    }

private Q_SLOTS:
    void initTestCase() { prepararPrograma(); }
    void init() { prepararPrueba(); }

    void cleanup() { terminarPanel(); }

    void filaVecina_data()
    {
        QTest::addColumn<QList<int>>("tamanos");
        QTest::addColumn<int>("columnas");
        QTest::addColumn<int>("grupo");
        QTest::addColumn<int>("k");
        QTest::addColumn<int>("tecla");
        QTest::addColumn<int>("esperada");
        const QList<int> tres{5, 2, 4}; // rows 0-4, 5-6, 7-10
        QTest::newRow("right within a line") << tres << 3 << 0 << 0 << int(Qt::Key_Right) << 1;
        QTest::newRow("right wraps to the next line")
            << tres << 3 << 0 << 2 << int(Qt::Key_Right) << 3;
        QTest::newRow("right from a group's last card")
            << tres << 3 << 0 << 4 << int(Qt::Key_Right) << 5;
        QTest::newRow("left into the group before")
            << tres << 3 << 1 << 0 << int(Qt::Key_Left) << 4;
        QTest::newRow("left from the very first") << tres << 3 << 0 << 0 << int(Qt::Key_Left) << -1;
        QTest::newRow("down keeps the column") << tres << 3 << 0 << 1 << int(Qt::Key_Down) << 4;
        QTest::newRow("down to a short last line: its last card")
            << tres << 3 << 0 << 2 << int(Qt::Key_Down) << 4;
        QTest::newRow("down from the last line: next group, same column")
            << tres << 3 << 0 << 4 << int(Qt::Key_Down) << 6;
        QTest::newRow("down into a shorter line: its last card")
            << QList<int>{3, 1} << 3 << 0 << 2 << int(Qt::Key_Down) << 3;
        QTest::newRow("up from a first line: the last line above")
            << tres << 3 << 2 << 1 << int(Qt::Key_Up) << 6;
        QTest::newRow("up keeps the column") << tres << 3 << 2 << 3 << int(Qt::Key_Up) << 7;
        QTest::newRow("up from the very top") << tres << 3 << 0 << 1 << int(Qt::Key_Up) << -1;
        QTest::newRow("down from the very bottom")
            << tres << 3 << 2 << 3 << int(Qt::Key_Down) << -1;
        QTest::newRow("home") << tres << 3 << 2 << 3 << int(Qt::Key_Home) << 0;
        QTest::newRow("end") << tres << 3 << 0 << 0 << int(Qt::Key_End) << 10;
        QTest::newRow("one column: down is the next card")
            << tres << 1 << 0 << 4 << int(Qt::Key_Down) << 5;
        QTest::newRow("another key") << tres << 3 << 0 << 0 << int(Qt::Key_A) << -1;
    }

    void filaVecina()
    {
        QFETCH(QList<int>, tamanos);
        QFETCH(int, columnas);
        QFETCH(int, grupo);
        QFETCH(int, k);
        QFETCH(int, tecla);
        QTEST(corvana::filaVecina(grupos(tamanos), columnas, grupo, k, tecla), "esperada");
    }

    // The tree a screen reader walks: groups in order, each with its cards, each card
    // named after the employee and described by state, time and overtime.
    void arbolAccesible()
    {
        abrir(cuatroFilas);
        QAccessibleInterface *panel = QAccessible::queryAccessibleInterface(lienzo());
        QCOMPARE(panel->role(), QAccessible::List);
        QCOMPARE(panel->childCount(), 3);
        const QStringList titulos{"B", "A", "Sin campaña"};
        const QList<QStringList> nombres{{"Ana Gil", "Eva Sol"}, {"Luis Paz"}, {"Iker Mar"}};
        for (int g = 0; g < 3; ++g) {
            QAccessibleInterface *grupo = panel->child(g);
            QCOMPARE(grupo->role(), QAccessible::Grouping);
            QCOMPARE(grupo->text(QAccessible::Name), titulos[g]);
            QCOMPARE(grupo->parent(), panel);
            QCOMPARE(panel->indexOfChild(grupo), g);
            QCOMPARE(grupo->childCount(), nombres[g].size());
            for (int k = 0; k < grupo->childCount(); ++k) {
                QAccessibleInterface *tarjeta = grupo->child(k);
                QCOMPARE(tarjeta->role(), QAccessible::ListItem);
                QCOMPARE(tarjeta->text(QAccessible::Name), nombres[g][k]);
                QCOMPARE(tarjeta->parent(), grupo);
                QCOMPARE(grupo->indexOfChild(tarjeta), k);
                QVERIFY(tarjeta->rect().isValid());
                // What is under the card's centre is the card.
                QCOMPARE(grupo->childAt(tarjeta->rect().center().x(), tarjeta->rect().center().y()),
                    tarjeta);
            }
        }
        QCOMPARE(panel->child(0)->text(QAccessible::Description), QStringLiteral("2 empleados"));
        QCOMPARE(panel->child(0)->child(0)->text(QAccessible::Description),
            QStringLiteral("Trabajando, 01:02:03, HE 19:30"));
        QCOMPARE(panel->child(0)->child(1)->text(QAccessible::Description),
            QStringLiteral("Sin estado, —"));

        // New rows: what was built on the old ones is dropped, the new ones are read.
        m_servidor->route("GET", "/api/v1/panel",
            Reply::json(200, "[{\"id\":5,\"name\":\"Noa\",\"campaign\":\"Z\",\"state\":null}]"));
        test::completar(m_estado->refrescarPanel());
        QCOMPARE(panel->childCount(), 1);
        QCOMPARE(panel->child(0)->child(0)->text(QAccessible::Name), QStringLiteral("Noa"));
    }

    // Tab reaches the cards; the arrows move a visible focus from card to card (that
    // each move is announced is checked over AT-SPI in tst_anuncios).
    void flechas()
    {
        abrir(cuatroFilas);
        auto *actualizar = m_vista->findChild<QWidget *>(QStringLiteral("pillButton"));
        QVERIFY(actualizar);
        actualizar->setFocus(Qt::OtherFocusReason);
        const QImage antes = lienzo()->viewport()->grab().toImage();
        // The search field above the cards comes first, then the order and the
        // summary row (one stop).
        QTest::keyClick(actualizar, Qt::Key_Tab);
        QVERIFY(qobject_cast<QLineEdit *>(QApplication::focusWidget()));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), m_vista->orden());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(test::nombreAccesible(QApplication::focusWidget()),
            QStringLiteral("Todos, 4 empleados"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), lienzo());
        QCOMPARE(lienzo()->filaActual(), 0);
        QVERIFY(lienzo()->viewport()->grab().toImage() != antes); // the ring

        QTest::keyClick(lienzo(), Qt::Key_Right);
        QCOMPARE(lienzo()->filaActual(), 2); // Eva Sol, second card of B
        QTest::keyClick(lienzo(), Qt::Key_Right);
        QCOMPARE(lienzo()->filaActual(), 1); // Luis Paz, group A
        QTest::keyClick(lienzo(), Qt::Key_End);
        QCOMPARE(lienzo()->filaActual(), 3);
        QTest::keyClick(lienzo(), Qt::Key_Home);
        QCOMPARE(lienzo()->filaActual(), 0);

        QAccessibleInterface *panel = QAccessible::queryAccessibleInterface(lienzo());
        QCOMPARE(panel->focusChild()->text(QAccessible::Name), QStringLiteral("Ana Gil"));
        QVERIFY(panel->focusChild()->state().focused);
    }

    // A card out of view is scrolled into it when the keyboard reaches it.
    void laTarjetaEnfocadaSeVe()
    {
        QByteArray json = "[";
        for (int i = 0; i < 200; ++i)
            json += (i ? "," : "") + QByteArray("{\"id\":") + QByteArray::number(i)
                + ",\"name\":\"P" + QByteArray::number(i) + "\",\"campaign\":\"C\",\"state\":null}";
        abrir(json + "]");
        lienzo()->setFocus(Qt::TabFocusReason);
        QTest::keyClick(lienzo(), Qt::Key_End);
        QCOMPARE(lienzo()->filaActual(), 199);
        QVERIFY(lienzo()->verticalScrollBar()->value() > 0);
        QVERIFY(lienzo()->viewport()->rect().contains(lienzo()->rectTarjeta(199)));
    }
};

QTEST_MAIN(TestPanelAccesible)
#include "tst_panel_accesible.moc"
