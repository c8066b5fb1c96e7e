// The live panel: grouping, running times and the painted cards, against a real
// session on the local server.
#include "barra_superior.h"
#include "insignias.h"
#include "panel_lienzo.h"
#include "panel_modelo.h"
#include "panel_page.h"
#include "panel_prueba.h"

#include <QLineEdit>
#include <QScrollBar>

using namespace corvana;
using corvana::test::Reply;

namespace {

// Fixed present in epoch seconds, shared by the window, the direct calls and the generated start
// times, so that expected durations do not depend on the real clock.
constexpr qint64 ahora = 1700003723;

// A row with only a name and a campaign; the other fields keep their defaults. std::nullopt stands
// for a row that came without a campaign.
EmpleadoPanel fila(const QString &nombre, std::optional<QString> campana)
{
    EmpleadoPanel f;
    f.name = nombre;
    f.campaign = std::move(campana);
    return f;
}

// The position is spliced in as raw JSON, so the caller passes its quotes too: "\"Supervisora\""
// for a text, or a bare null for none.
QByteArray usuario(const QByteArray &puesto)
{
    return R"({"id":9,"name":"Sara Gil","username":"sara","roles":["supervisor"],)"
           R"("is_employee":false,"can_view_panel":true,"position":)"
        + puesto + "}";
}

// n rows spread over `campanas` campaigns, every third one without a state.
QByteArray filasJson(int n, int campanas)
{
    QByteArray json = "[";
    for (int i = 0; i < n; ++i) {
        // A comma goes before every row but the first, so n = 0 still gives the valid array "[]".
        if (i)
            json += ',';
        json += R"({"id":)" + QByteArray::number(i) + R"(,"name":"Persona )" + QByteArray::number(i)
            + R"(","campaign":"C)" + QByteArray::number(i % campanas) + R"(","state":)";
        // Row i started i seconds before the fixed present. With 3 campaigns, row 4 lands in C1
        // with a start of ahora - 4, while row 3 lands in C0 with a null state.
        json += i % 3 ? R"({"state_type_id":1,"name":"Trabajando","color":"#00AA00","started_at":)"
                + QByteArray::number(ahora - i) + "}"
                      : QByteArray("null");
        json += "}";
    }
    return json + "]";
}

// Accents, capitals and a row without a campaign or state, to search in.
const QByteArray filasBusqueda
    = R"([{"id":1,"name":"Ana Núñez","campaign":"Ventas",)"
      R"("state":{"state_type_id":1,"name":"Trabajando","started_at":1}},)"
      R"({"id":2,"name":"Luis Pérez","campaign":"Soporte Técnico",)"
      R"("state":{"state_type_id":2,"name":"En pausa","started_at":1}},)"
      R"({"id":3,"name":"José Álvarez","state":null},)"
      R"({"id":4,"name":"MARÍA ÑANDÚ","campaign":"Ventas",)"
      R"("state":{"state_type_id":3,"name":"Almuerzo","started_at":1}}])";

// A state with a colour of its own.
const QByteArray estadoPausa
    = R"({"state_type_id":1,"name":"Pausa","color":"#7C3AED","started_at":1})";

} // namespace

// Some cases call the grouping, time and layout code directly; the others open a window with
// abrir() and check what the page and its canvas report. The window cases need the session, server
// and view that the base class holds.
class TestPanelPage : public corvana::test::PruebaPanel
{
    Q_OBJECT

private:
    // Takes the JSON array of rows that the panel is to show and opens the window at the fixed
    // present; only the cases about the subtitle need to pass a position.
    void abrir(const QByteArray &panel, const QByteArray &puesto = R"("Supervisora")")
    {
        abrirPanel(panel, usuario(puesto), ahora);
    }

    // The group headers as painted: title in capitals and the count.
    QStringList encabezados() const
    {
        // Built from the canvas's group list after filtering, so a group whose rows are all hidden
        // by the search must be missing here.
        QStringList vistos;
        for (const GrupoPanel &g : lienzo()->grupos())
            vistos.append(g.titulo.toUpper() + QLatin1Char(' ') + QString::number(g.filas.size()));
        return vistos;
    }

    // The line that says how many rows the search shows; empty while it is hidden.
    QString cuenta() const
    {
        // The line is recognised by its text alone: another visible label containing " de " could
        // be taken for it, which matters when adding rows or texts to these cases.
        for (QLabel *l : m_vista->findChildren<QLabel *>()) {
            if (l->isVisible() && l->text().contains(QStringLiteral(" de ")))
                return l->text();
        }
        // A null QString compares equal to the empty string used in the data tables, so "no count
        // line" needs no special case.
        return {};
    }

    // Unlike cuenta(), this returns the label even while it is hidden, and null only if the page
    // has no such label. Callers ask for its visibility themselves.
    QLabel *textoVacio() const
    {
        for (QLabel *l : m_vista->findChildren<QLabel *>()) {
            if (l->text() == QStringLiteral("No hay empleados en la malla."))
                return l;
        }
        return nullptr;
    }

private Q_SLOTS:
    void initTestCase() { prepararPrograma(); }
    // Qt Test calls this before every data row, not once per test function, so no row starts from
    // the search text or the replies left by the one before.
    void init() { prepararPrueba(); }

    // Runs after a failed row as well. A failing QVERIFY returns from the test at once, so closing
    // the panel at the end of each test would be skipped.
    void cleanup() { terminarPanel(); }

    void transcurrido_data()
    {
        QTest::addColumn<std::optional<qint64>>("desde");
        QTest::addColumn<QString>("esperado");
        QTest::newRow("no start") << std::optional<qint64>() << "—";
        // A start after the present, as with clocks that disagree, counts as zero and never gives
        // a negative time.
        QTest::newRow("in the future") << std::optional<qint64>(ahora + 30) << "00:00:00";
        QTest::newRow("65 s") << std::optional<qint64>(ahora - 65) << "00:01:05";
        // Hours do not roll over into days: 26 * 3600 seconds stay 26 hours.
        QTest::newRow("26 h") << std::optional<qint64>(ahora - 26 * 3600) << "26:00:00";
        // Two digits are a minimum for the hours, not a limit; a third one appears when needed.
        QTest::newRow("100 h") << std::optional<qint64>(ahora - 100 * 3600) << "100:00:00";
    }

    void transcurrido()
    {
        QFETCH(std::optional<qint64>, desde);
        // QTEST reads the "esperado" column itself, which is why only the input is fetched.
        QTEST(transcurridoPanel(desde, ahora), "esperado");
    }

    void agrupar_data()
    {
        QTest::addColumn<QList<EmpleadoPanel>>("filas");
        QTest::addColumn<QList<GrupoPanel>>("grupos");
        const QString sin = QStringLiteral("Sin campaña");
        QTest::newRow("empty") << QList<EmpleadoPanel>{} << QList<GrupoPanel>{};
        // Groups hold indices into the list of rows: B appears first and gets rows 0 and 2,
        // although A's row 1 stands between them.
        QTest::newRow("B, A, B, none: order of appearance") << QList<EmpleadoPanel>{fila("b1", "B"),
            fila("a1", "A"), fila("b2", "B"),
            fila("n1", std::nullopt)} << QList<GrupoPanel>{{"B", {0, 2}}, {"A", {1}}, {sin, {3}}};
        // The title is the key of the group, so rows 0 and 2 share one although only the second
        // names its campaign. The group stands before A because row 0 appeared first.
        QTest::newRow("literal \"Sin campaña\" joins the rows without campaign")
            << QList<EmpleadoPanel>{fila("n1", std::nullopt), fila("x", "A"), fila("l", sin)}
            << QList<GrupoPanel>{{sin, {0, 2}}, {"A", {1}}};
    }

    void agrupar()
    {
        QFETCH(QList<EmpleadoPanel>, filas);
        QTEST(agruparPanel(filas), "grupos");
    }

    void pantalla_data()
    {
        QTest::addColumn<QByteArray>("puesto");
        QTest::addColumn<QByteArray>("panel");
        QTest::addColumn<QString>("subtitulo");
        QTest::addColumn<QStringList>("encabezados");
        // Without a position the subtitle is the bare name, with no separator left hanging behind
        // it.
        QTest::newRow("empty, no position")
            << QByteArray("null") << QByteArray("[]") << "Sara Gil" << QStringList{};
        QTest::newRow("grouped")
            << QByteArray(R"("Supervisora")")
            << QByteArray(R"([{"id":1,"name":"Ana","campaign":"B","state":null},)"
                          R"({"id":2,"name":"Luis","campaign":"A","state":null},)"
                          R"({"id":3,"name":"Eva","campaign":"B","overtime_until":"19:30",)"
                          R"("state":{"state_type_id":1,"name":"Trabajando","started_at":1}},)"
                          R"({"id":4,"name":"Sol","state":null}])")
            << "Sara Gil · Supervisora" << QStringList{"B 2", "A 1", "SIN CAMPAÑA 1"};
    }

    void pantalla()
    {
        QFETCH(QByteArray, puesto);
        QFETCH(QByteArray, panel);
        QFETCH(QStringList, encabezados);
        abrir(panel, puesto);

        auto *barra = m_vista->findChild<AppTopBar *>();
        QVERIFY(barra);
        QCOMPARE(barra->titulo(), QStringLiteral("Panel en vivo"));
        QTEST(barra->subtitulo(), "subtitulo");
        // Checked before use: a failed QVERIFY leaves the test here, where the next lines would
        // dereference null.
        QVERIFY(barra->accion());
        QCOMPARE(barra->accion()->text(), QStringLiteral("Actualizar"));
        QVERIFY(barra->accion()->isEnabled());

        // The fetched variable hides the member function of the same name, so the list is built
        // here by hand.
        QStringList vistos;
        for (const GrupoPanel &g : lienzo()->grupos())
            vistos.append(g.titulo.toUpper() + QLatin1Char(' ') + QString::number(g.filas.size()));
        QCOMPARE(vistos, encabezados);
        // Exactly one of the two is on show: the text when there are no groups, the canvas when
        // there are some.
        QCOMPARE(textoVacio() && textoVacio()->isVisible(), encabezados.isEmpty());
        QCOMPARE(lienzo()->isVisible(), !encabezados.isEmpty());
        // The painted area draws without trouble, whatever the rows hold.
        QVERIFY(!lienzo()->viewport()->grab().isNull());
    }

    void actualizarPideElPanel()
    {
        abrir("[]");
        // Opening the window has already asked for the panel, so the click is measured against
        // this count and not against zero.
        const auto antes = m_servidor->requests("GET", "/api/v1/panel").size();
        m_servidor->route(
            "GET", "/api/v1/panel", Reply::json(200, R"([{"id":1,"name":"Ana","state":null}])"));
        // The new reply has to be in place before the click that asks for it.
        QTest::mouseClick(m_vista->findChild<PillButton *>(), Qt::LeftButton);
        // The reply arrives through the event loop, hence the wait. The canvas was hidden while
        // the panel was empty, so its showing up means that the rows have come.
        QTRY_VERIFY(lienzo()->isVisible());
        QCOMPARE(m_servidor->requests("GET", "/api/v1/panel").size(), antes + 1);
        QCOMPARE(lienzo()->filas().size(), 1);
        QVERIFY(!textoVacio()->isVisible());
    }

    void buscar_data()
    {
        QTest::addColumn<QString>("texto");
        QTest::addColumn<QStringList>("encabezados");
        QTest::addColumn<QString>("cuenta");
        const QStringList todos{"VENTAS 2", "SOPORTE TÉCNICO 1", "SIN CAMPAÑA 1"};
        QTest::newRow("empty: everything, no count") << "" << todos << "";
        // Blanks give no words to look for, so every row matches and the count line stays hidden,
        // as with an empty field.
        QTest::newRow("only blanks: no filter") << "   " << todos << "";
        QTest::newRow("without accents finds the accented name")
            << "nunez" << QStringList{"VENTAS 1"} << "1 de 4 empleados";
        // Case and accents are ignored on both sides: "ÁNA" finds "Ana Núñez" just as "nunez"
        // does.
        QTest::newRow("capitals and accents in the search")
            << "ÁNA" << QStringList{"VENTAS 1"} << "1 de 4 empleados";
        QTest::newRow("eñe without its tilde")
            << "nandu" << QStringList{"VENTAS 1"} << "1 de 4 empleados";
        QTest::newRow("campaign: the group without matches goes")
            << "ventas" << QStringList{"VENTAS 2"} << "2 de 4 empleados";
        QTest::newRow("accented campaign")
            << "tecnico" << QStringList{"SOPORTE TÉCNICO 1"} << "1 de 4 empleados";
        QTest::newRow("state name")
            << "PAUSA" << QStringList{"SOPORTE TÉCNICO 1"} << "1 de 4 empleados";
        QTest::newRow("row without campaign or state")
            << "alvarez" << QStringList{"SIN CAMPAÑA 1"} << "1 de 4 empleados";
        // Each word may match a different field of the same row: "ventas" is the campaign and
        // "maria" the name of row 4. Row 1 has the campaign but not the name, so it goes.
        QTest::newRow("several words: all must be there")
            << " ventas   maria " << QStringList{"VENTAS 1"} << "1 de 4 empleados";
        // "ana" is only in row 1 and "luis" only in row 2; no single row holds both words.
        QTest::newRow("words of different rows: none")
            << "ana luis" << QStringList{} << "0 de 4 empleados";
        QTest::newRow("nothing matches") << "zzz" << QStringList{} << "0 de 4 empleados";
    }

    // Typing in the search field filters the cards; groups without a match go and
    // the count line tells how many rows remain.
    void buscar()
    {
        QFETCH(QString, texto);
        QFETCH(QStringList, encabezados);
        abrir(filasBusqueda);
        QLineEdit *campo = m_vista->busqueda();
        QVERIFY(campo->isVisible());
        QCOMPARE(campo->placeholderText(), QStringLiteral("Buscar por nombre, campaña o estado"));

        // The checks below do not wait, so the filter has to act as the text changes; a delayed
        // one would need QTRY here.
        QTest::keyClicks(campo, texto);
        // Needs this->, since the fetched variable of the same name hides the function.
        QCOMPARE(this->encabezados(), encabezados);
        QTEST(cuenta(), "cuenta");
        QCOMPARE(lienzo()->isVisible(), !encabezados.isEmpty());
        const bool nadie = encabezados.isEmpty();
        // When rows exist but none matches, a notice of its own appears. The text for an empty
        // panel must stay hidden, as it would say that there are no employees at all.
        bool avisoVisible = false;
        for (QLabel *l : m_vista->findChildren<QLabel *>())
            avisoVisible |= l->isVisible() && l->text().contains(QStringLiteral("coincide"));
        QCOMPARE(avisoVisible, nadie);
        QVERIFY(!textoVacio()->isVisible());
        // Hidden cards have no place in the view.
        for (int f = 0; f < lienzo()->filas().size(); ++f) {
            // Row numbers remain those of the full list while filtering. For "ventas", rows 0 and
            // 3 have a rectangle and rows 1 and 2 a null one.
            const bool conTarjeta = !lienzo()->rectTarjeta(f).isNull();
            QCOMPARE(
                conTarjeta, coincideBusqueda(lienzo()->filas().at(f), palabrasBusqueda(texto)));
        }
    }

    void buscarConTeclado()
    {
        abrir(filasBusqueda);
        QLineEdit *campo = m_vista->busqueda();
        // Focus is first taken away from the field; otherwise the shortcut could do nothing and
        // the test would still pass.
        lienzo()->setFocus();
        QVERIFY(!campo->hasFocus());

        // Ctrl+F from anywhere in the window puts the cursor in the field.
        QTest::keyClick(m_vista.get(), Qt::Key_F, Qt::ControlModifier);
        QTRY_VERIFY(campo->hasFocus());
        QTest::keyClicks(campo, QStringLiteral("luis"));
        // filasMostradas() counts what the search leaves, while filas() keeps all the rows.
        QCOMPARE(lienzo()->filasMostradas(), 1);

        // Escape empties it and every card returns.
        QTest::keyClick(campo, Qt::Key_Escape);
        QCOMPARE(campo->text(), QString());
        QCOMPARE(lienzo()->filasMostradas(), 4);
        // The extra parentheses keep the commas inside the braces from being read as separate
        // macro arguments.
        QCOMPARE(encabezados(), (QStringList{"VENTAS 2", "SOPORTE TÉCNICO 1", "SIN CAMPAÑA 1"}));
        QCOMPARE(cuenta(), QString());
    }

    // A reload (the button, the timer or a real-time event all end in one) keeps
    // the search and applies it to the new rows.
    void buscarSobreviveRecarga()
    {
        abrir(filasBusqueda);
        QTest::keyClicks(m_vista->busqueda(), QStringLiteral("ventas"));
        QCOMPARE(cuenta(), QStringLiteral("2 de 4 empleados"));

        m_servidor->route("GET", "/api/v1/panel",
            Reply::json(200,
                R"([{"id":1,"name":"Eva","campaign":"Ventas","state":null},)"
                R"({"id":2,"name":"Iker","campaign":"Soporte","state":null},)"
                R"({"id":3,"name":"Noa","campaign":"Ventas","state":null}])"));
        QTest::mouseClick(m_vista->findChild<PillButton *>(), Qt::LeftButton);
        // filas() ignores the filter, so going from 4 to 3 shows that the new reply has arrived. A
        // reply with the same number of rows would end this wait too early.
        QTRY_COMPARE(lienzo()->filas().size(), 3);
        QCOMPARE(m_vista->busqueda()->text(), QStringLiteral("ventas"));
        QCOMPARE(encabezados(), QStringList{"VENTAS 2"});
        // Both numbers come from the new rows: Eva and Noa match, out of three.
        QCOMPARE(cuenta(), QStringLiteral("2 de 3 empleados"));

        // An empty panel shows only its line; the search comes back with the rows.
        m_servidor->route("GET", "/api/v1/panel", Reply::json(200, "[]"));
        QTest::mouseClick(m_vista->findChild<PillButton *>(), Qt::LeftButton);
        QTRY_VERIFY(textoVacio()->isVisible());
        // The field goes even though it still holds a search, and the count line goes with it.
        QVERIFY(!m_vista->busqueda()->isVisible());
        QCOMPARE(cuenta(), QString());
    }

    // Names of a thousand characters: cut on the card, still found by their end.
    void nombresDeMilCaracteres()
    {
        QByteArrayList filas;
        for (int i = 0; i < 500; ++i) {
            // 994 letters plus a number that always has six digits, 100000 to 100499, make exactly
            // 1000 characters and a distinct ending for each row.
            const QByteArray nombre = QByteArray(1000 - 6, 'x') + QByteArray::number(100000 + i);
            filas.append(QByteArrayLiteral("{\"id\":") + QByteArray::number(i)
                + QByteArrayLiteral(",\"name\":\"") + nombre
                + QByteArrayLiteral("\",\"campaign\":\"C\",\"state\":null}"));
        }
        const QByteArray json = '[' + filas.join(',');
        abrir(json + "]");
        QCOMPARE(lienzo()->filas().size(), 500);
        QVERIFY(!lienzo()->viewport()->grab().isNull());
        // Matches only the last row, i = 499, and only if the search looks at the whole name and
        // not at the part that fits on the card.
        QTest::keyClicks(m_vista->busqueda(), QStringLiteral("x100499"));
        QCOMPARE(lienzo()->filasMostradas(), 1);
        QVERIFY(!lienzo()->viewport()->grab().isNull());
    }

    void accesible()
    {
        abrir(filasJson(12, 3));
        // Found by type alone, so the name checked below also confirms that this is the refresh
        // button.
        auto *accion = m_vista->findChild<PillButton *>();
        // The policy is a set of bits, so a mask is used: StrongFocus, for one, contains TabFocus
        // and passes as well.
        QVERIFY(accion->focusPolicy() & Qt::TabFocus);
        QCOMPARE(accion->accessibleName(), QStringLiteral("Actualizar"));
        QVERIFY(!lienzo()->accessibleName().isEmpty());
        QCOMPARE(lienzo()->accessibleDescription(), QStringLiteral("12 empleados en 3 grupos"));
    }

    // Ten thousand rows: no widget per card, and only what is in view is painted
    // or refreshed by the tick.
    void diezMilFilas()
    {
        abrir(filasJson(10000, 40));
        QCOMPARE(lienzo()->filas().size(), 10000);
        QCOMPARE(lienzo()->grupos().size(), 40);
        // The small allowance leaves room for the scroll area's own parts, such as the viewport
        // and scroll bars; one widget per card would go far beyond it.
        QVERIFY(lienzo()->findChildren<QWidget *>().size() < 10);

        const QList<int> visibles = lienzo()->filasVisibles();
        QVERIFY(!visibles.isEmpty());
        QVERIFY(visibles.size() < 40);
        // The first group's first cards, in the server's order.
        QCOMPARE(visibles.first(), 0);
        // Rows are dealt out by i % 40, so the first group, C0, holds rows 0, 40, 80 and so on:
        // the second card on screen is row 40, not row 1.
        QCOMPARE(visibles.at(1), 40);
        for (int f : visibles)
            QVERIFY(lienzo()->viewport()->rect().intersects(lienzo()->rectTarjeta(f)));

        // Scrolling to the end shows the last group's last card.
        QScrollBar *barra = lienzo()->verticalScrollBar();
        barra->setValue(barra->maximum());
        // 9999 % 40 is 39, so this row is the last one of C39, the last group to appear.
        QVERIFY(lienzo()->filasVisibles().contains(9999));
        QVERIFY(lienzo()->viewport()->rect().contains(lienzo()->rectTarjeta(9999)));
        QVERIFY(!lienzo()->viewport()->grab().isNull());
    }

    // The card's state chip is the badge control's, pixel for pixel: one painting
    // for both, so that the two cannot drift apart again.
    void insigniaComoElControl_data()
    {
        QTest::addColumn<QByteArray>("estado");
        QTest::addColumn<QString>("nombre");
        QTest::addColumn<uint>("color");
        // The control takes the colour as 0xAARRGGBB: the #7C3AED of the JSON with a full alpha of
        // FF in front.
        QTest::newRow("state with its colour") << estadoPausa << "Pausa" << 0xFF7C3AEDu;
        QTest::newRow("no state: grey")
            << QByteArray("null") << "Sin estado" << uint(paleta::slate);
    }

    void insigniaComoElControl()
    {
        QFETCH(QByteArray, estado);
        QFETCH(QString, nombre);
        QFETCH(uint, color);
        abrir(R"([{"id":1,"name":"Ana Gil","campaign":"C","state":)" + estado + "}]");
        // The card's rectangle is used below as pixel positions in this image, which holds as long
        // as one logical pixel is one image pixel.
        const QImage pintado
            = lienzo()->viewport()->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        const QRect tarjeta = lienzo()->rectTarjeta(0);

        EstadoBadge control(nombre, color);
        // The control is never shown or put in a layout, so nothing else would give it its natural
        // size.
        control.resize(control.sizeHint());
        QCOMPARE(control.height(), altoInsignia);
        // On the card's white, as the card paints it.
        QImage insignia(control.size(), QImage::Format_ARGB32);
        insignia.fill(qcolor(paleta::white));
        // Leaving out DrawWindowBackground keeps the white fill wherever the badge itself paints
        // nothing; the default flags would draw the widget's own background there.
        control.render(&insignia, {}, {}, QWidget::DrawChildren);

        // Wherever the card puts it: left edge and height are the card's own layout.
        auto coincide = [&](const QPoint &en) {
            // Gives up at the first pixel that differs, which keeps trying many positions cheap.
            for (int y = 0; y < insignia.height(); ++y)
                for (int x = 0; x < insignia.width(); ++x)
                    if (pintado.pixel(en + QPoint(x, y)) != insignia.pixel(x, y))
                        return false;
            return true;
        };
        bool hallada = false;
        // Tries every height at which the badge still fits in the card, but only the first 40
        // pixels from its left edge; a layout that moves the badge further right has to widen this
        // range. Both loops stop at the first match.
        for (int y = tarjeta.top(); !hallada && y + insignia.height() <= tarjeta.bottom(); ++y)
            for (int x = tarjeta.left(); !hallada && x < tarjeta.left() + 40; ++x)
                hallada = coincide({x, y});
        QVERIFY(hallada);
    }

    void anchoDeLasTarjetas_data()
    {
        QTest::addColumn<int>("ancho");
        QTest::addColumn<int>("columnas");
        // There is always at least one column, even when the area is narrower than a 260 px card.
        QTest::newRow("narrow: one") << 200 << 1;
        // Three cards take 780 px; a fourth would need 1040 px before counting any gaps.
        QTest::newRow("862 px: three") << 862 << 3;
        QTest::newRow("1200 px: four") << 1200 << 4;
        QTest::newRow("1100 px shell less its side bar: three") << 847 << 3;
    }

    void anchoDeLasTarjetas()
    {
        QFETCH(int, ancho);
        DisposicionPanel d;
        // Five cards are one more than the widest case puts on a line, so the card with index
        // columnas() exists in every row of the table.
        d.calcular({GrupoPanel{"A", {0, 1, 2, 3, 4}}}, ancho);
        QTEST(d.columnas(), "columnas");
        // The width stays fixed whatever the area: spare room does not stretch the cards, and 200
        // px does not shrink them.
        QCOMPARE(d.tarjeta(0, 0).width(), 260);
        // Cards of one line never overlap, and the last line wraps.
        QVERIFY(!d.tarjeta(0, 0).intersects(d.tarjeta(0, 1)) || d.columnas() == 1);
        // The card with index columnas() is the first of the second line: card 4 with four
        // columns, card 1 with one.
        QVERIFY(d.tarjeta(0, d.columnas()).top() > d.tarjeta(0, 0).bottom());
    }
};

// Supplies main() with a QApplication, which the widgets need. The moc output is included after it
// because the Q_OBJECT class is defined in a .cpp and not in a header.
QTEST_MAIN(TestPanelPage)
#include "tst_panel_page.moc"
