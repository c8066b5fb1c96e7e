// The live panel's overview: counts per state, the filter by state, the order by
// time in the state, folding campaigns and the marks on changed states. Against a
// real session on the local server.
#include "panel_lienzo.h"
#include "panel_modelo.h"
#include "panel_page.h"
#include "panel_prueba.h"
#include "panel_resumen.h"
#include "teclado_prueba.h"
#include "theme.h"

#include <QAccessible>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>

using namespace corvana;
using corvana::test::Reply;

namespace {

constexpr qint64 ahora = 1700003723;

QByteArray fila(int id, const char *nombre, const char *campana, const char *estado,
    const char *color = nullptr, qint64 hace = 0)
{
    QByteArray f = R"({"id":)" + QByteArray::number(id) + R"(,"name":")" + nombre + "\"";
    if (campana)
        f += R"(,"campaign":")" + QByteArray(campana) + "\"";
    if (estado) {
        f += R"(,"state":{"state_type_id":)" + QByteArray::number(qHash(QByteArray(estado)) % 100)
            + R"(,"name":")" + estado + "\"";
        if (color)
            f += R"(,"color":")" + QByteArray(color) + "\"";
        f += R"(,"started_at":)" + QByteArray::number(ahora - hace) + "}";
    } else {
        f += R"(,"state":null)";
    }
    return f + "}";
}

QByteArray lista(const QByteArrayList &filas)
{
    return '[' + filas.join(',') + ']';
}

// Ventas and Soporte, a row without campaign or state, a state without colour and
// one with an unreadable colour; Eva, Noa and Bea have been in their state as long.
const QByteArrayList base{
    fila(1, "Ana", "Ventas", "Trabajando", "#16A34A", 100),
    fila(2, "Luis", "Soporte", "Pausa", "#F5A524", 500),
    fila(3, "Eva", "Ventas", "Trabajando", "#16A34A", 900),
    fila(4, "Iker", nullptr, nullptr),
    fila(5, "Noa", "Ventas", "Pausa", nullptr, 900),
    fila(6, "Bea", "Ventas", "Almuerzo", "rojo", 900),
};

EmpleadoPanel filaCon(const QString &nombre, std::optional<qint64> inicio)
{
    EmpleadoPanel f;
    f.name = nombre;
    f.campaign = QStringLiteral("C");
    if (inicio) {
        f.state = EstadoActual{};
        f.state->name = QStringLiteral("Trabajando");
        f.state->startedAt = inicio;
    }
    f.busqueda = EmpleadoPanel::claveBusqueda(f);
    return f;
}

} // namespace

class TestPanelResumen : public corvana::test::PruebaPanel
{
    Q_OBJECT

    void abrir(const QByteArray &panel)
    {
        abrirPanel(panel,
            R"({"id":9,"name":"Sara","roles":[],"is_employee":false,"can_view_panel":true})",
            ahora);
        m_vista->setDuracionResaltado(150);
    }

    void recargar(const QByteArray &panel)
    {
        m_servidor->route("GET", "/api/v1/panel", Reply::json(200, panel));
        test::completar(m_estado->refrescarPanel());
    }

    // The chips as a reader hears them: "Todos, 6 empleados", "Pausa, 2 empleados"...
    QStringList chips() const
    {
        QStringList r;
        for (ChipEstado *b : m_vista->resumen()->botones())
            r << b->accessibleName() + (b->isChecked() ? QStringLiteral(" ✓") : QString());
        return r;
    }

    ChipEstado *chip(const QString &nombre) const
    {
        for (ChipEstado *b : m_vista->resumen()->botones())
            if (b->nombre() == nombre || (b->nombre().isNull() && nombre == u"Todos"))
                return b;
        return nullptr;
    }

    QStringList encabezados() const
    {
        QStringList r;
        for (int g = 0; g < lienzo()->grupos().size(); ++g)
            r << lienzo()->grupos()[g].titulo.toUpper() + QLatin1Char(' ')
                    + QString::number(lienzo()->cantidadGrupo(g));
        return r;
    }

    QStringList nombres(int grupo) const
    {
        QStringList r;
        for (int f : lienzo()->grupos().value(grupo).filas)
            r << lienzo()->filas()[f].name;
        return r;
    }

    QString cuenta() const
    {
        for (QLabel *l : m_vista->findChildren<QLabel *>())
            if (l->isVisible() && l->text().contains(QStringLiteral(" de ")))
                return l->text();
        return {};
    }

private Q_SLOTS:
    void initTestCase() { prepararPrograma(); }
    void init() { prepararPrueba(); }
    void cleanup() { terminarPanel(); }

    void textoCantidad_data()
    {
        QTest::addColumn<qint64>("n");
        QTest::addColumn<QString>("texto");
        QTest::newRow("zero") << qint64(0) << "0";
        QTest::newRow("three digits") << qint64(999) << "999";
        QTest::newRow("four digits") << qint64(4210) << "4.210";
        QTest::newRow("six digits") << qint64(100000) << "100.000";
        QTest::newRow("seven digits") << qint64(1234567) << "1.234.567";
    }

    void textoCantidad()
    {
        QFETCH(qint64, n);
        QTEST(corvana::textoCantidad(n), "texto");
    }

    void conteo_data()
    {
        QTest::addColumn<QString>("busqueda");
        QTest::addColumn<QStringList>("chips");
        QTest::newRow("no search: the whole panel, in order of appearance")
            << ""
            << QStringList{"Todos, 6 empleados ✓", "Trabajando, 2 empleados", "Pausa, 2 empleados",
                   "Sin estado, 1 empleado", "Almuerzo, 1 empleado"};
        QTest::newRow("with a search: only what it leaves")
            << "ventas"
            << QStringList{"Todos, 4 empleados ✓", "Trabajando, 2 empleados", "Pausa, 1 empleado",
                   "Almuerzo, 1 empleado"};
        QTest::newRow("nothing matches") << "zzz" << QStringList{"Todos, 0 empleados ✓"};
    }

    // The summary counts the rows the search leaves, per state name, with the total.
    void conteo()
    {
        QFETCH(QString, busqueda);
        abrir(lista(base));
        QTest::keyClicks(m_vista->busqueda(), busqueda);
        QTEST(chips(), "chips");
        QVERIFY(m_vista->resumen()->isVisible());
    }

    // Colours of first appearance; none or unreadable: accent; no state: slate.
    void coloresDelResumen()
    {
        abrir(lista(base));
        QList<Color> colores;
        for (const EstadoResumen &e : lienzo()->resumen())
            colores << e.color;
        QCOMPARE(colores, (QList<Color>{0xFF16A34A, 0xFFF5A524, paleta::slate, paleta::accent}));
    }

    void filtro_data()
    {
        QTest::addColumn<QString>("busqueda");
        QTest::addColumn<QStringList>("pulsados");
        QTest::addColumn<QString>("modo");
        QTest::addColumn<QStringList>("encabezados");
        QTest::addColumn<QString>("cuenta");
        const QStringList todos{"VENTAS 4", "SOPORTE 1", "SIN CAMPAÑA 1"};
        for (const auto &[modo, como] : {std::pair<const char *, const char *>{"ratón", "mouse"},
                 {"teclado", "keyboard"}, {"lector", "screen reader"}}) {
            const QByteArray m(como);
            QTest::newRow(m + ": one state")
                << "" << QStringList{"Pausa"} << modo << QStringList{"SOPORTE 1", "VENTAS 1"}
                << "2 de 6 empleados";
            QTest::newRow(m + ": two states")
                << "" << QStringList{"Pausa", "Sin estado"} << modo
                << QStringList{"SOPORTE 1", "SIN CAMPAÑA 1", "VENTAS 1"} << "3 de 6 empleados";
            QTest::newRow(m + ": the same again removes it")
                << "" << QStringList{"Pausa", "Pausa"} << modo << todos << "";
            QTest::newRow(m + ": Todos removes it")
                << "" << QStringList{"Pausa", "Almuerzo", "Todos"} << modo << todos << "";
        }
        QTest::newRow("together with the search") << "ventas" << QStringList{"Pausa"} << "ratón"
                                                  << QStringList{"VENTAS 1"} << "1 de 6 empleados";
    }

    // Each count is a button: mouse, Space and a screen reader's press all choose.
    void filtro()
    {
        QFETCH(QString, busqueda);
        QFETCH(QStringList, pulsados);
        QFETCH(QString, modo);
        abrir(lista(base));
        QTest::keyClicks(m_vista->busqueda(), busqueda);
        for (const QString &nombre : pulsados) {
            ChipEstado *b = chip(nombre);
            QVERIFY2(b, qPrintable(nombre));
            if (modo == u"ratón") {
                QTest::mouseClick(b, Qt::LeftButton);
            } else if (modo == u"teclado") {
                b->setFocus(Qt::TabFocusReason);
                QTest::keyClick(b, Qt::Key_Space);
            } else {
                QAccessibleInterface *a = QAccessible::queryAccessibleInterface(b);
                QVERIFY(a->state().checkable);
                QCOMPARE(a->actionInterface()->actionNames().first(),
                    QAccessibleActionInterface::pressAction());
                a->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
            }
        }
        QTEST(encabezados(), "encabezados");
        QTEST(cuenta(), "cuenta");
        // What is chosen shows, and a reader hears it as checked.
        for (ChipEstado *b : m_vista->resumen()->botones()) {
            const bool elegido = b->nombre().isNull() ? lienzo()->estados().isEmpty()
                                                      : lienzo()->estados().contains(b->nombre());
            QCOMPARE(b->isChecked(), elegido);
            QCOMPARE(QAccessible::queryAccessibleInterface(b)->state().checked, elegido);
        }
    }

    // The choice stays through reloads; a chosen state nobody is in keeps its chip.
    void filtroSobreviveRecarga()
    {
        abrir(lista(base));
        QTest::mouseClick(chip(QStringLiteral("Pausa")), Qt::LeftButton);
        recargar(lista({fila(7, "Raúl", "Ventas", "Pausa", "#F5A524", 5), base[0], base[1]}));
        QCOMPARE(encabezados(), (QStringList{"VENTAS 1", "SOPORTE 1"}));
        QCOMPARE(cuenta(), QStringLiteral("2 de 3 empleados"));

        recargar(lista({base[0]}));
        QCOMPARE(chips(),
            (QStringList{"Todos, 1 empleado", "Trabajando, 1 empleado", "Pausa, 0 empleados ✓"}));
        QCOMPARE(cuenta(), QStringLiteral("0 de 1 empleado"));
        QTest::mouseClick(chip(QStringLiteral("Pausa")), Qt::LeftButton);
        QCOMPARE(chips(), (QStringList{"Todos, 1 empleado ✓", "Trabajando, 1 empleado"}));
        QCOMPARE(lienzo()->filasMostradas(), 1);
    }

    // The chips are one Tab stop, after the search and the order; arrows move along.
    void resumenConTeclado()
    {
        abrir(lista(base));
        QVERIFY(QTest::qWaitForWindowActive(m_vista.get()));
        m_vista->busqueda()->setFocus(Qt::TabFocusReason);
        QTest::keyClick(m_vista->busqueda(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), m_vista->orden());
        QTest::keyClick(m_vista->orden(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), chip(QStringLiteral("Todos")));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
        QCOMPARE(QApplication::focusWidget(), chip(QStringLiteral("Pausa")));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(lienzo()->estados(), QSet<QString>{QStringLiteral("Pausa")});
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), lienzo());
        // Back into the row: the chip last used.
        QTest::keyClick(lienzo(), Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), chip(QStringLiteral("Pausa")));
    }

    void orden_data()
    {
        QTest::addColumn<QList<EmpleadoPanel>>("filas");
        QTest::addColumn<QStringList>("porNombre");
        QTest::addColumn<QStringList>("porTiempo");
        QTest::newRow("longest time first")
            << QList<EmpleadoPanel>{filaCon("Ana", ahora - 10), filaCon("Eva", ahora - 500),
                   filaCon("Noa", ahora - 60)}
            << QStringList{"Ana", "Eva", "Noa"} << QStringList{"Eva", "Noa", "Ana"};
        QTest::newRow("ties by name, ignoring accents and case")
            << QList<EmpleadoPanel>{filaCon("zoe", ahora - 60), filaCon("Álvaro", ahora - 60),
                   filaCon("Bea", ahora - 60)}
            << QStringList{"zoe", "Álvaro", "Bea"} << QStringList{"Álvaro", "Bea", "zoe"};
        QTest::newRow("no start last; a future start counts as now")
            << QList<EmpleadoPanel>{filaCon("Sin", std::nullopt), filaCon("Futuro", ahora + 99),
                   filaCon("Ahora", ahora), filaCon("Antes", ahora - 1)}
            << QStringList{"Sin", "Futuro", "Ahora", "Antes"}
            << QStringList{"Antes", "Ahora", "Futuro", "Sin"};
    }

    void orden()
    {
        QFETCH(QList<EmpleadoPanel>, filas);
        OpcionesPanel opciones;
        opciones.ahora = ahora;
        auto nombresDe = [&filas](const PanelAgrupado &p) {
            QStringList r;
            for (int f : p.grupos.value(0).filas)
                r << filas[f].name;
            return r;
        };
        QTEST(nombresDe(agruparPanel(filas, opciones)), "porNombre");
        opciones.orden = OrdenPanel::tiempo;
        QTEST(nombresDe(agruparPanel(filas, opciones)), "porTiempo");
    }

    // The order is chosen on the screen, sorts within each campaign, and is there
    // again the next time the panel opens.
    void ordenRecordado()
    {
        abrir(lista(base));
        QCOMPARE(m_vista->orden()->currentText(), QStringLiteral("Por nombre"));
        QCOMPARE(nombres(0), (QStringList{"Ana", "Eva", "Noa", "Bea"}));
        m_vista->orden()->setCurrentIndex(1);
        QCOMPARE(m_vista->orden()->currentText(), QStringLiteral("Más tiempo en el estado"));
        QCOMPARE(nombres(0), (QStringList{"Bea", "Eva", "Noa", "Ana"}));
        QCOMPARE(encabezados(), (QStringList{"VENTAS 4", "SOPORTE 1", "SIN CAMPAÑA 1"}));

        m_vista = std::make_unique<PanelVista>(*m_estado);
        QCOMPARE(m_vista->orden()->currentIndex(), 1);
        QCOMPARE(nombres(0), (QStringList{"Bea", "Eva", "Noa", "Ana"}));
        QCOMPARE(
            QSettings().value(QStringLiteral("ordenPanel")).toString(), QStringLiteral("tiempo"));
    }

    // A click on a header folds its campaign: name and count stay, the cards go, and
    // it stays folded through a reload.
    void plegarConRaton()
    {
        abrir(lista(base));
        QTest::mouseClick(
            lienzo()->viewport(), Qt::LeftButton, {}, lienzo()->rectEncabezado(0).center());
        QCOMPARE(encabezados(), (QStringList{"VENTAS 4", "SOPORTE 1", "SIN CAMPAÑA 1"}));
        QVERIFY(lienzo()->plegado(0));
        QVERIFY(lienzo()->grupos()[0].filas.isEmpty());
        QCOMPARE(lienzo()->filasMostradas(), 6);
        QVERIFY(lienzo()->rectTarjeta(0).isNull());
        QVERIFY(!lienzo()->rectTarjeta(1).isNull());
        QCOMPARE(lienzo()->rectEncabezado(1).top() - lienzo()->rectEncabezado(0).top(),
            lienzo()->disposicion().medidas().altoEncabezado
                + lienzo()->disposicion().medidas().entreGrupos);

        recargar(lista({base[4], base[1]}));
        QCOMPARE(encabezados(), (QStringList{"VENTAS 1", "SOPORTE 1"}));
        QVERIFY(lienzo()->plegado(0));
        QVERIFY(!lienzo()->plegado(1));

        QTest::mouseClick(
            lienzo()->viewport(), Qt::LeftButton, {}, lienzo()->rectEncabezado(0).center());
        QVERIFY(!lienzo()->plegado(0));
        QCOMPARE(nombres(0), QStringList{"Noa"});
    }

    // The header is a keyboard stop above its cards: Up reaches it, Space folds and
    // unfolds; a reader sees it expanded or collapsed and can toggle it.
    void plegarConTeclado()
    {
        abrir(lista(base));
        QVERIFY(QTest::qWaitForWindowActive(m_vista.get()));
        lienzo()->setFocus(Qt::TabFocusReason);
        QCOMPARE(lienzo()->filaActual(), 0);
        QTest::keyClick(lienzo(), Qt::Key_Up);
        QCOMPARE(lienzo()->encabezadoActual(), 0);
        QAccessibleInterface *panel = QAccessible::queryAccessibleInterface(lienzo());
        QCOMPARE(panel->focusChild()->text(QAccessible::Name), QStringLiteral("Ventas"));
        QVERIFY(panel->focusChild()->state().expanded);

        QTest::keyClick(lienzo(), Qt::Key_Space);
        QVERIFY(lienzo()->plegado(0));
        QVERIFY(panel->child(0)->state().collapsed);
        QCOMPARE(panel->child(0)->childCount(), 0);
        QCOMPARE(panel->child(0)->text(QAccessible::Description), QStringLiteral("4 empleados"));
        // Down from a folded header: the next header, then its card.
        QTest::keyClick(lienzo(), Qt::Key_Down);
        QCOMPARE(lienzo()->encabezadoActual(), 1);
        QTest::keyClick(lienzo(), Qt::Key_Down);
        QCOMPARE(lienzo()->filaActual(), 1);
        QCOMPARE(lienzo()->encabezadoActual(), -1);

        panel->child(0)->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        QVERIFY(!lienzo()->plegado(0));
        QCOMPARE(panel->child(0)->childCount(), 4);
    }

    // Only a card whose state changed is marked, for a while, and a reader hears one
    // notice per reload.
    void resaltado()
    {
        abrir(lista(base));
        QSignalSpy marcas(lienzo(), &PanelLienzo::cambiosResaltados);
        for (int f = 0; f < 6; ++f)
            QVERIFY(!lienzo()->resaltada(f));

        // Luis changes state, Ana re-enters hers, Eva moves in the list: same state.
        QByteArrayList nuevas = base;
        nuevas[1] = fila(2, "Luis", "Soporte", "Trabajando", "#16A34A", 3);
        nuevas[0] = fila(1, "Ana", "Ventas", "Trabajando", "#16A34A", 2);
        nuevas.move(2, 5);
        recargar(lista(nuevas));
        QTRY_COMPARE(marcas.size(), 1);
        QCOMPARE(marcas.first().first().toInt(), 2);
        QStringList marcadas;
        for (int f = 0; f < lienzo()->filas().size(); ++f)
            if (lienzo()->resaltada(f))
                marcadas << lienzo()->filas()[f].name;
        marcadas.sort();
        QCOMPARE(marcadas, (QStringList{"Ana", "Luis"}));
        QVERIFY(m_vista->avisoCambios()->isVisible());
        QCOMPARE(m_vista->avisoCambios()->text(), QStringLiteral("2 cambios de estado"));
        QCOMPARE(
            test::nombreAccesible(m_vista->avisoCambios()), QStringLiteral("2 cambios de estado"));

        // The mark passes; a reload without changes marks nothing.
        QTRY_VERIFY(!lienzo()->resaltada(0) && !lienzo()->resaltada(1));
        QTRY_VERIFY(!m_vista->avisoCambios()->isVisible());
        recargar(lista(nuevas));
        QTest::qWait(50);
        QCOMPARE(marcas.size(), 1);
    }

    // Whatever the server sends, the summary stays within three lines and the cards
    // keep most of the window.
    void entradaAdversa_data()
    {
        QTest::addColumn<QByteArray>("panel");
        QByteArrayList cien;
        for (int i = 0; i < 100; ++i)
            cien << fila(i, "P", i % 2 ? "C" : nullptr,
                QByteArray("Estado número " + QByteArray::number(i)).constData(), "#123456");
        QTest::newRow("a hundred different states") << lista(cien);
        const QByteArray largo(1000, 'x');
        QTest::newRow("names of 1,000 characters")
            << lista({fila(1, largo.constData(), largo.constData(), largo.constData()),
                   fila(2, "Ana", nullptr, (largo + "y").constData(), "#zzzzzz")});
        QByteArrayList uno;
        for (int i = 0; i < 300; ++i)
            uno << fila(i, "P", nullptr, "Trabajando");
        QTest::newRow("all in one state, no campaign") << lista(uno);
    }

    void entradaAdversa()
    {
        QFETCH(QByteArray, panel);
        abrir(panel);
        QVERIFY(m_vista->resumen()->isVisible());
        QVERIFY(m_vista->resumen()->height() <= 3 * 36 + 2 * 2);
        QVERIFY(lienzo()->isVisible());
        QVERIFY(lienzo()->height() >= 300);
        for (ChipEstado *b : m_vista->resumen()->botones())
            QVERIFY(b->sizeHint().width() < 320);
        QVERIFY(!m_vista->grab().isNull());
        // Every chip can be chosen and undone.
        ChipEstado *ultimo = m_vista->resumen()->botones().last();
        QTest::mouseClick(ultimo, Qt::LeftButton);
        QCOMPARE(lienzo()->filasMostradas(), ultimo->cantidad());
        QTest::mouseClick(chip(QStringLiteral("Todos")), Qt::LeftButton);
        QCOMPARE(lienzo()->filasMostradas(), lienzo()->filas().size());
    }
};

QTEST_MAIN(TestPanelResumen)
#include "tst_panel_resumen.moc"
