// The employee status screen against a real session on the local server.
#include "aviso_fallo.h"
#include "barra_superior.h"
#include "empleado_controles.h"
#include "empleado_page.h"
#include "estilo_prueba.h"
#include "insignias.h"
#include "menu_estados.h"
#include "pantalla_prueba.h"
#include "registro_prueba.h"
#include "textos.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QDateTime>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <chrono>
#include <optional>

using namespace std::chrono_literals;

using namespace corvana;
using corvana::test::Reply;

namespace {

// A fixed start in epoch seconds. The expected times are counted from it, so no result depends on
// the real clock.
constexpr qint64 inicio = 1700000000;

// The order matters: the tests take the button at index 0 as "Trabajando" (id 1) and the one at
// index 1 as "Pausa" (id 2).
const QByteArray estadosDos = R"([{"id":1,"name":"Trabajando","color":"#00AA00"},)"
                              R"({"id":2,"name":"Pausa","color":"#FFAA00"}])";

// The campaign goes in as raw JSON, so the caller passes either a quoted string or the bare word
// null. The state here is null: the one on screen comes from the employee route that abrir() sets
// up.
QByteArray usuario(const QByteArray &campana)
{
    return R"({"id":5,"name":"Ana Pérez","username":"ana","roles":["agente"],)"
           R"("is_employee":true,"can_view_panel":false,"campaign":)"
        + campana + R"(,"state":null})";
}

// Builds the answer used both for reading the current state and for changing it. The name is
// inserted without escaping, so it must not contain quotes or backslashes.
QByteArray enEstado(int id, const char *nombre, const char *color, qint64 desde)
{
    return QByteArray(R"({"state":{"state_type_id":)") + QByteArray::number(id) + R"(,"name":")"
        + nombre + R"(","color":")" + color + R"(","started_at":)" + QByteArray::number(desde)
        + "}}";
}

} // namespace

class TestEmpleadoPage : public corvana::test::PruebaPantalla
{
    Q_OBJECT

private:
    // Owns the window and, as its children, the view and the dialog. m_vista is a QPointer because
    // the window deletes the view, after which it reads null.
    std::unique_ptr<QWidget> m_ventana;
    std::unique_ptr<MenuEstados> m_menuEstados;
    std::unique_ptr<QMenu> m_menuBandeja;
    QPointer<EmpleadoVista> m_vista;
    // The clock the view reads: 3723 s after the start, which is 1 h 2 min 3 s. Moving it changes
    // the text at the next tic(), not by itself.
    qint64 m_ahora = inicio + 3723;

    // Signs in an employee whose current state is `actual`, and shows the screen.
    void abrir(const QByteArray &actual, const QByteArray &estados = estadosDos,
        const QByteArray &campana = R"("Norte")")
    {
        // The routes are set before entrar(), so that what the session asks for after signing in
        // finds its answer. A test that needs another answer replaces the route after abrir().
        m_servidor->route("GET", "/api/v1/estados", Reply::json(200, estados));
        m_servidor->route("GET", "/api/v1/empleado", Reply::json(200, actual));
        // The scripted answer is "Pausa", started 100 s after inicio, whatever id the request
        // carries. Tests that care about the id look at the request body.
        m_servidor->route("POST", "/api/v1/empleado/estado",
            Reply::json(200, enEstado(2, "Pausa", "#FFAA00", inicio + 100)));
        m_servidor->route("POST", "/api/v1/empleado/extender", Reply::json(200, "{}"));
        QVERIFY(entrar(usuario(campana)));

        // Inside a window of its own: the minutes dialog covers the whole window.
        m_ventana = std::make_unique<QWidget>();
        m_vista = new EmpleadoVista(*m_estado, m_ventana.get());
        // Set before the window is shown, so the first time on screen already comes from the
        // test's clock. The lambda reads m_ahora at each call, so later changes reach the view.
        m_vista->setReloj([this] { return m_ahora; });
        QVERIFY(mostrar(m_ventana.get()));
        // The window has no layout, so the view has to be given the window's size by hand.
        m_vista->resize(m_ventana->size());
    }

    TarjetaEstado *tarjeta() const { return m_vista->findChild<TarjetaEstado *>(); }
    // Looked up afresh at each call, in the order the buttons were added to the view; the tests
    // rely on that order matching the server's list.
    QList<BotonEstado *> botones() const { return m_vista->findChildren<BotonEstado *>(); }

    AvisoFallo *aviso() const { return m_vista->findChild<AvisoFallo *>(); }
    bool avisoVisible() const { return aviso() && aviso()->isVisible(); }

    // How a scripted server fails an action, by name.
    static Reply fallo(const QString &como)
    {
        // An HTML body, as a proxy would send, has no JSON message to quote, so the notice is
        // expected to fall back to "Error 503".
        if (como == QLatin1String("503")) {
            Reply r;
            r.status = 503;
            r.headers = {{"Content-Type", "text/html; charset=utf-8"}};
            r.body = "<html><body><h1>503 Service Unavailable</h1></body></html>";
            return r;
        }
        if (como == QLatin1String("corte")) {
            // The content would be a good answer; what fails is the connection, which is cut. The
            // expected text is therefore the one for an unreachable server.
            Reply r = Reply::json(200, R"({"state":null})");
            r.resetAfter = 0;
            return r;
        }
        if (como == QLatin1String("401"))
            return Reply::json(401, R"({"message":"Sesión caducada."})");
        // Reached with the word "tiempo". The request ends only through the client's own time
        // limit, so the test must shorten that limit first.
        return Reply::never();
    }

    // Starts the action the row names; the keyboard stays on what the user used.
    void empezar(const QString &accion)
    {
        if (accion == QLatin1String("estado")) {
            // Focus and Space, not a click, so that the keyboard is surely on this button when the
            // caller notes where the focus is.
            botones().at(1)->setFocus(Qt::TabFocusReason);
            QTest::keyClick(botones().at(1), Qt::Key_Space);
        } else if (accion == QLatin1String("bandeja")) {
            // The tray's menu, while the user works elsewhere in the window.
            botones().at(0)->setFocus(Qt::TabFocusReason);
            // Members and not locals: the answer arrives after this function has returned, and the
            // menu must still exist then. cleanup() removes them.
            m_menuEstados = std::make_unique<MenuEstados>(*m_estado);
            m_menuBandeja = std::make_unique<QMenu>();
            m_menuEstados->llenar(*m_menuBandeja);
            QVERIFY(m_menuEstados->submenu());
            // Index 1 is "Pausa" here too, so the tray action fails with the same text and uses
            // the same route as the button.
            m_menuEstados->submenu()->actions().at(1)->trigger();
        } else {
            QPointer<DialogoMinutos> dialogo = abrirDialogo();
            QVERIFY(dialogo);
            // The third option is 90 minutes, the number the expected notice names.
            QTest::mouseClick(dialogo->botones().at(2), Qt::LeftButton);
            // The QPointer turns null once the dialog is deleted. Closing it moves the focus, so
            // this has to be over before the caller reads the focus.
            QTRY_VERIFY(!dialogo);
        }
    }

    static QByteArray ruta(const QString &accion)
    {
        // A state chosen on the screen and one chosen in the tray share one route; only the
        // extension has its own.
        return accion == QLatin1String("extension") ? "/api/v1/empleado/extender"
                                                    : "/api/v1/empleado/estado";
    }

    // The bodies in the order the server holds the requests, so a test can check what was sent,
    // how often and in which sequence.
    QList<QByteArray> cuerpos(const QByteArray &ruta) const
    {
        QList<QByteArray> resultado;
        for (const auto &peticion : m_servidor->requests("POST", ruta))
            resultado.append(peticion.body);
        return resultado;
    }

    // Returns null when there is no pill button or no dialog came up. The search starts at the
    // window and not at the view, because the dialog covers the whole window. The dialog belongs
    // to the window, so callers must not delete it.
    DialogoMinutos *abrirDialogo()
    {
        auto *pildora = m_vista->findChild<PillButton *>();
        if (!pildora)
            return nullptr;
        QTest::mouseClick(pildora, Qt::LeftButton);
        return m_ventana->findChild<DialogoMinutos *>();
    }

private Q_SLOTS:
    void initTestCase() { prepararPrograma(); }

    void init()
    {
        // One test object runs all the tests, and some of them move the clock forward, so it is
        // set back each time.
        m_ahora = inicio + 3723;
        prepararPrueba();
    }

    void cleanup()
    {
        // The menus and the view were built on m_estado, so they are destroyed before
        // terminarPrueba() runs. A reset of a pointer that was not used does nothing.
        m_menuBandeja.reset();
        m_menuEstados.reset();
        m_ventana.reset();
        terminarPrueba();
    }

    void transcurrido_data()
    {
        QTest::addColumn<std::optional<qint64>>("desde");
        QTest::addColumn<qint64>("ahora");
        QTest::addColumn<QString>("esperado");
        QTest::newRow("no start") << std::optional<qint64>() << inicio << "00:00:00";
        // The difference is -5 s; it must show as zero and not as a negative time, as happens when
        // the server's clock runs ahead of this one.
        QTest::newRow("start in the future")
            << std::optional<qint64>(inicio + 5) << inicio << "00:00:00";
        QTest::newRow("65 s") << std::optional<qint64>(inicio) << inicio + 65 << "00:01:05";
        QTest::newRow("1 h 2 min 3 s")
            << std::optional<qint64>(inicio) << inicio + 3723 << "01:02:03";
        // 26 * 3600 is 93,600 s. Formatting it as a time of day would give 02:00:00, so the hours
        // have to be counted without a limit of 24.
        QTest::newRow("26 h is not wrapped")
            << std::optional<qint64>(inicio) << inicio + 26 * 3600 << "26:00:00";
        QTest::newRow("100 h, three digits")
            << std::optional<qint64>(inicio) << inicio + 100 * 3600 << "100:00:00";
    }

    void transcurrido()
    {
        QFETCH(std::optional<qint64>, desde);
        QFETCH(qint64, ahora);
        QFETCH(QString, esperado);
        // A static function of its two arguments, so the cases need neither a session nor a
        // window.
        QCOMPARE(EmpleadoVista::transcurrido(desde, ahora), esperado);
    }

    void tarjetaYBotones_data()
    {
        QTest::addColumn<QByteArray>("actual");
        QTest::addColumn<QByteArray>("estados");
        QTest::addColumn<QByteArray>("campana");
        QTest::addColumn<QString>("subtitulo");
        QTest::addColumn<QString>("nombre");
        QTest::addColumn<QString>("tiempo");
        QTest::addColumn<uint>("color");
        QTest::addColumn<QList<bool>>("actuales");

        // 3723 s is 3600 + 2 * 60 + 3, hence 01:02:03. The colour is compared as ARGB, so
        // "#00AA00" gains the opaque alpha FF.
        QTest::newRow("working for 1:02:03")
            << enEstado(1, "Trabajando", "#00AA00", inicio) << estadosDos
            << QByteArray(R"("Norte")") << "Ana Pérez · Norte"
            << "Trabajando"
            << "01:02:03" << 0xFF00AA00u << QList<bool>{true, false};
        // Without a campaign the subtitle is the name alone, with no separator left hanging.
        QTest::newRow("no state: accent, 00:00:00, nothing highlighted")
            << QByteArray(R"({"state":null})") << estadosDos << QByteArray("null") << "Ana Pérez"
            << "Sin estado"
            << "00:00:00" << uint(paleta::accent) << QList<bool>{false, false};
        // "azul" is not a hex colour, so the accent takes its place, and a missing start gives
        // 00:00:00. The button is still highlighted, since its id 2 matches.
        QTest::newRow("state without start or readable colour")
            << QByteArray(R"({"state":{"state_type_id":2,"name":"Pausa","color":"azul"}})")
            << estadosDos << QByteArray(R"("Norte")") << "Ana Pérez · Norte"
            << "Pausa"
            << "00:00:00" << uint(paleta::accent) << QList<bool>{false, true};
        // The start lies 27 * 3600 + 15 * 60 = 98,100 s before the test's clock, so the card must
        // read 27:15:00.
        QTest::newRow("more than a day")
            << enEstado(1, "Trabajando", "#00AA00", inicio + 3723 - (27 * 3600 + 15 * 60))
            << estadosDos << QByteArray(R"("Norte")") << "Ana Pérez · Norte"
            << "Trabajando"
            << "27:15:00" << 0xFF00AA00u << QList<bool>{true, false};
        // The card takes its name, time and colour from the current state, so it stays complete
        // when there are no types to make buttons from.
        QTest::newRow("no state types")
            << enEstado(1, "Trabajando", "#00AA00", inicio) << QByteArray("[]")
            << QByteArray(R"("Norte")") << "Ana Pérez · Norte"
            << "Trabajando"
            << "01:02:03" << 0xFF00AA00u << QList<bool>{};
    }

    void tarjetaYBotones()
    {
        QFETCH(QByteArray, actual);
        QFETCH(QByteArray, estados);
        QFETCH(QByteArray, campana);
        abrir(actual, estados, campana);

        auto *barra = m_vista->findChild<AppTopBar *>();
        QVERIFY(barra);
        QCOMPARE(barra->titulo(), QStringLiteral("Mi estado"));
        QTEST(barra->subtitulo(), "subtitulo");
        QVERIFY(barra->accion());
        QCOMPARE(barra->accion()->text(), QStringLiteral("Sigo trabajando"));

        QTEST(tarjeta()->nombre(), "nombre");
        QTEST(tarjeta()->tiempo(), "tiempo");
        QTEST(uint(tarjeta()->color()), "color");

        QList<bool> marcados;
        for (BotonEstado *boton : botones()) {
            marcados.append(boton->esActual());
            // The button's own notion of "current" and Qt's checked flag must agree, because a
            // screen reader is told the latter.
            QCOMPARE(boton->isChecked(), boton->esActual());
            QCOMPARE(boton->size(), QSize(200, 78));
            QVERIFY(boton->focusPolicy() & Qt::TabFocus);
            QVERIFY(!boton->text().isEmpty());
        }
        // Comparing the whole list also checks the number of buttons: none are expected when the
        // server sends no types.
        QTEST(marcados, "actuales");
    }

    // The card's look comes from the application sheet; only the running time
    // takes the state's colour, from its palette, which the sheet leaves alone.
    void elTiempoLlevaElColorDelEstado()
    {
        abrir(enEstado(1, "Trabajando", "#00AA00", inicio));
        QCOMPARE(test::conHojaPropia(m_ventana.get()), QStringList());
        auto *tiempo = tarjeta()->findChild<QLabel *>(QStringLiteral("estadoTiempo"));
        QVERIFY(tiempo);
        QVERIFY(tiempo->isVisible());
        QCOMPARE(tiempo->font().family(), QStringLiteral("Michroma"));
        QCOMPARE(tiempo->font().pixelSize(), 30);
        // Read from the palette because that is where the state's colour is put; a style sheet
        // colour on this label would win over it when painting.
        QCOMPARE(tiempo->palette().color(QPalette::WindowText), QColor(0xFF00AA00));

        QTest::mouseClick(botones().at(1), Qt::LeftButton);
        QTRY_COMPARE(tarjeta()->nombre(), QStringLiteral("Pausa"));
        QCOMPARE(tiempo->palette().color(QPalette::WindowText), QColor(0xFFFFAA00));

        DialogoMinutos *dialogo = abrirDialogo();
        QVERIFY(dialogo);
        // Asked again with the dialog open, since its widgets have joined the window since the
        // first check.
        QCOMPARE(test::conHojaPropia(m_ventana.get()), QStringList());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    }

    void unNombreConAmpersandNoEsUnAtajo()
    {
        // In a Qt button's text "&" marks the next letter as a shortcut, so "R&D" used as it
        // stands would show as "RD" and answer to Alt+D. The second type has id 3, so index and id
        // differ here.
        abrir(enEstado(1, "Trabajando", "#00AA00", inicio),
            R"([{"id":1,"name":"Trabajando"},{"id":3,"name":"R&D"}])");
        BotonEstado *boton = botones().at(1);
        QCOMPARE(boton->nombre(), QStringLiteral("R&D"));
        QVERIFY(boton->shortcut().isEmpty());
    }

    void elRelojCorreSinDeriva()
    {
        abrir(enEstado(1, "Trabajando", "#00AA00", inicio));
        QCOMPARE(tarjeta()->tiempo(), QStringLiteral("01:02:03"));
        m_ahora += 1;
        // tic() is called by hand, so the test does not wait for a real second.
        m_vista->tic();
        QCOMPARE(tarjeta()->tiempo(), QStringLiteral("01:02:04"));
        // A skipped tick does not lose time: the text follows the clock.
        m_ahora += 10;
        m_vista->tic();
        // One tick after 10 more seconds: 3734 s, or 01:02:14. A counter raised by one per tick
        // would show 01:02:05.
        QCOMPARE(tarjeta()->tiempo(), QStringLiteral("01:02:14"));
    }

    void losBotonesCambianElEstado()
    {
        abrir(enEstado(1, "Trabajando", "#00AA00", inicio));
        QCOMPARE(botones().size(), 2);

        // The highlighted button does nothing.
        QTest::mouseClick(botones().at(0), Qt::LeftButton);
        // A click on a checkable button normally switches it off, so this one has to hold on to
        // its mark.
        QVERIFY(botones().at(0)->isChecked());

        // Another one asks for the change with its id; the screen follows the answer.
        QTest::mouseClick(botones().at(1), Qt::LeftButton);
        QTRY_COMPARE(tarjeta()->nombre(), QStringLiteral("Pausa"));
        // The list holds one body only, so the click on the highlighted button before it sent
        // nothing.
        QCOMPARE(cuerpos("/api/v1/empleado/estado"), QList<QByteArray>{R"({"state_type_id":2})"});
        QVERIFY(botones().at(1)->esActual());
        QVERIFY(!botones().at(0)->esActual());
        // The new state started at inicio + 100 and the clock stands at inicio + 3723: 3623 s, or
        // 01:00:23. The time starts from the server's answer, not from the click.
        QCOMPARE(tarjeta()->tiempo(), QStringLiteral("01:00:23"));
    }

    void teclado()
    {
        abrir(enEstado(1, "Trabajando", "#00AA00", inicio));
        botones().at(1)->setFocus(Qt::TabFocusReason);
        QTest::keyClick(botones().at(1), Qt::Key_Space);
        // The request leaves through the event loop, so its arrival has to be waited for.
        QTRY_COMPARE(m_servidor->requests("POST", "/api/v1/empleado/estado").size(), 1);
    }

    // Chosen or dismissed, the dialog gives the keyboard back to "Sigo trabajando".
    void focoVuelveASigoTrabajando_data()
    {
        QTest::addColumn<QString>("como");
        QTest::newRow("option chosen with Enter") << "enter";
        QTest::newRow("Escape") << "escape";
        QTest::newRow("click outside") << "fuera";
    }

    void focoVuelveASigoTrabajando()
    {
        QFETCH(QString, como);
        abrir(enEstado(1, "Trabajando", "#00AA00", inicio));
        auto *pildora = m_vista->findChild<PillButton *>();
        QPointer<DialogoMinutos> dialogo = abrirDialogo();
        QVERIFY(dialogo);
        if (como == QLatin1String("enter")) {
            dialogo->botones().at(1)->setFocus(Qt::TabFocusReason);
            // Enter on the number pad is a different key from Return, which dialogoDeMinutos()
            // covers; both must choose the focused option.
            QTest::keyClick(dialogo->botones().at(1), Qt::Key_Enter, Qt::KeypadModifier);
        } else if (como == QLatin1String("escape"))
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        else
            QTest::mouseClick(dialogo, Qt::LeftButton, {}, QPoint(5, 5));
        // The dialog must be deleted first: while it is open the keyboard belongs to its options.
        QTRY_VERIFY(!dialogo);
        QTRY_COMPARE(QApplication::focusWidget(), pildora);
    }

    // A clicked state button looks busy until the server answers; the highlight
    // moves only with a confirmation.
    void ocupadoHastaLaRespuesta_data()
    {
        QTest::addColumn<int>("estado");
        QTest::addColumn<QString>("despues");
        QTest::newRow("confirmed") << 200 << "Pausa";
        QTest::newRow("refused") << 500 << "Trabajando";
    }

    void ocupadoHastaLaRespuesta()
    {
        QFETCH(int, estado);
        QFETCH(QString, despues);
        abrir(enEstado(1, "Trabajando", "#00AA00", inicio));
        // The refused row carries the same "Pausa" body with status 500, so the screen must go by
        // the status and not by the content.
        Reply respuesta = Reply::json(estado, enEstado(2, "Pausa", "#FFAA00", inicio + 100));
        // Holds the answer back long enough for the checks that follow the click to run while the
        // request is still pending.
        respuesta.delay = std::chrono::milliseconds(300);
        m_servidor->route("POST", "/api/v1/empleado/estado", respuesta);

        BotonEstado *pausa = botones().at(1);
        QTest::mouseClick(pausa, Qt::LeftButton);
        QVERIFY(pausa->ocupado());
        QVERIFY(QAccessible::queryAccessibleInterface(pausa)->state().busy);
        QVERIFY(!botones().at(0)->ocupado());
        QVERIFY(botones().at(0)->esActual()); // not before the answer
        QCOMPARE(tarjeta()->nombre(), QStringLiteral("Trabajando"));

        // The buttons are looked up again rather than through pausa, so the check does not rely on
        // the old pointer once the answer has been handled.
        QTRY_VERIFY(!botones().at(1)->ocupado());
        QVERIFY(!QAccessible::queryAccessibleInterface(botones().at(1))->state().busy);
        QCOMPARE(tarjeta()->nombre(), despues);
        // With 200 the mark has moved to "Pausa"; with 500 it has stayed on "Trabajando".
        QCOMPARE(botones().at(1)->esActual(), estado == 200);
    }

    // A screen reader's default action is the click: another state is asked for,
    // the current one does nothing.
    void accionAccesible()
    {
        abrir(enEstado(1, "Trabajando", "#00AA00", inicio));
        QAccessibleInterface *actual = QAccessible::queryAccessibleInterface(botones().at(0));
        QAccessibleInterface *otro = QAccessible::queryAccessibleInterface(botones().at(1));
        QCOMPARE(otro->role(), QAccessible::Button);
        QCOMPARE(otro->text(QAccessible::Name), QStringLiteral("Pausa"));
        // A screen reader learns which state is current from the checked flag.
        QVERIFY(actual->state().checked);
        QVERIFY(!otro->state().checked);
        QCOMPARE(otro->actionInterface()->actionNames().first(),
            QAccessibleActionInterface::pressAction());

        actual->actionInterface()->doAction(actual->actionInterface()->actionNames().first());
        // Gives a wrongly sent request the chance to leave before the count is taken.
        QCoreApplication::processEvents();
        QCOMPARE(m_servidor->requests("POST", "/api/v1/empleado/estado").size(), 0);
        otro->actionInterface()->doAction(otro->actionInterface()->actionNames().first());
        QTRY_COMPARE(tarjeta()->nombre(), QStringLiteral("Pausa"));
        // Still one request in total, so the action on the current state did not send anything
        // late either.
        QCOMPARE(m_servidor->requests("POST", "/api/v1/empleado/estado").size(), 1);
    }

    // Long names are cut with "…", never mid-letter, and whole in the tool tip: the
    // state's name on the card, and on its button after at most two lines.
    void nombresLargos()
    {
        // One name has several words to wrap between; the other is a single word with no place to
        // break, so it has to be split or cut.
        const QString estado = QStringLiteral("Capacitación obligatoria: ciberseguridad");
        const QString palabra = QStringLiteral("Supercalifragilisticoespialidosamente");
        const QByteArray estados = "[{\"id\":1,\"name\":\"" + estado.toUtf8()
            + "\",\"color\":\"#00AA00\"},{\"id\":2,\"name\":\"" + palabra.toUtf8()
            + "\",\"color\":\"#FFAA00\"},{\"id\":3,\"name\":\"Pausa\",\"color\":\"#FFAA00\"}]";
        abrir(enEstado(1, estado.toUtf8().constData(), "#00AA00", inicio), estados);
        // A narrower window than the one abrir() shows, so the name no longer fits on the card.
        // The resize is handled before anything is measured.
        m_ventana->resize(700, 600);
        m_vista->resize(m_ventana->size());
        QCoreApplication::processEvents();

        auto *nombre = tarjeta()->findChild<TextoRecortado *>(QStringLiteral("estadoNombre"));
        QCOMPARE(nombre->texto(), estado);
        const QString visible = nombre->textoVisible();
        QVERIFY2(visible.endsWith(QChar(0x2026)), qPrintable(visible));
        // Without its last character, the "…", the visible text must be an exact beginning of the
        // full name.
        QVERIFY(estado.startsWith(visible.chopped(1)));
        QVERIFY(nombre->toolTip().contains(estado));
        // Measured with the label's own font: a text that ends in "…" could still be too wide and
        // be clipped in the middle of a letter.
        QVERIFY(nombre->fontMetrics().horizontalAdvance(visible) <= nombre->contentsRect().width());

        for (BotonEstado *b : botones()) {
            QVERIFY(b->lineas().size() <= 2);
            if (b->nombre() == QLatin1String("Pausa")) {
                // A name that fits stays on one line and gets no tool tip, which would only repeat
                // it.
                QCOMPARE(b->lineas(), QStringList{"Pausa"});
                QVERIFY(b->toolTip().isEmpty());
                continue;
            }
            // Two lines; the second ends in "…" when the rest did not fit.
            QCOMPARE(b->lineas().size(), 2);
            QVERIFY(b->toolTip().contains(b->nombre()));
            QCOMPARE(
                QAccessible::queryAccessibleInterface(b)->text(QAccessible::Name), b->nombre());
            // The width is measured with this font, and each line has to fit in 200 - 38 - 14 =
            // 148 pixels of the 200-pixel button.
            const QFontMetrics fm(fuentePoppins(15, peso::seminegrita));
            for (const QString &linea : b->lineas())
                QVERIFY(fm.horizontalAdvance(linea) <= 200 - 38 - 14);
        }
    }

    // The running time's digits all take one width: the clock does not shift.
    void relojConCifrasTabulares()
    {
        abrir(enEstado(1, "Trabajando", "#00AA00", inicio));
        auto *reloj = tarjeta()->findChild<TextoTabular *>(QStringLiteral("estadoTiempo"));
        QVERIFY(reloj);
        // The narrow 1 and the wide 8 must both give the width of the zeros; in a proportional
        // font "11:11:11" would be shorter.
        const int ancho = reloj->anchoDe(QStringLiteral("00:00:00"));
        for (const char *t : {"11:11:11", "01:17:41", "88:88:88"})
            QCOMPARE(reloj->anchoDe(QString::fromLatin1(t)), ancho);
        // Going from 01:02:03 to 01:02:04 must leave the label where it was.
        const int x = reloj->x();
        m_ahora += 1;
        m_vista->tic();
        QCOMPARE(reloj->x(), x);
        QCOMPARE(reloj->text(), QStringLiteral("01:02:04"));
    }

    void dialogoDeMinutos_data()
    {
        QTest::addColumn<QString>("como");
        QTest::addColumn<QList<QByteArray>>("enviado");
        // Every row ends with the 30 minutes sent at the close of the test. Here the chosen 90
        // comes before it; in the other two rows 30 must be the only body.
        QTest::newRow("third option: 90 minutes")
            << "tercera" << QList<QByteArray>{R"({"minutes":90})", R"({"minutes":30})"};
        QTest::newRow("Escape sends nothing") << "escape" << QList<QByteArray>{R"({"minutes":30})"};
        QTest::newRow("click outside sends nothing")
            << "fuera" << QList<QByteArray>{R"({"minutes":30})"};
    }

    void dialogoDeMinutos()
    {
        QFETCH(QString, como);
        abrir(enEstado(1, "Trabajando", "#00AA00", inicio));

        QPointer<DialogoMinutos> dialogo = abrirDialogo();
        QVERIFY(dialogo);
        QVERIFY(dialogo->isVisible());
        QCOMPARE(dialogo->windowTitle(), QStringLiteral("¿Cuánto más vas a trabajar?"));
        QStringList textos;
        for (QAbstractButton *b : dialogo->botones())
            textos.append(b->text());
        QCOMPARE(textos, (QStringList{"30 minutos", "60 minutos", "90 minutos", "120 minutos"}));
        // The first option has the focus as soon as the dialog opens, so the keyboard works
        // without a click.
        QVERIFY(dialogo->botones().at(0)->hasFocus());

        if (como == QLatin1String("tercera")) {
            QTest::mouseClick(dialogo->botones().at(2), Qt::LeftButton);
            QTRY_COMPARE(m_servidor->requests("POST", "/api/v1/empleado/extender").size(), 1);
        } else if (como == QLatin1String("escape")) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        } else {
            // Makes sure the point lies beside the sheet; otherwise the click would not test a
            // dismissal at all.
            QVERIFY(!dialogo->hoja().contains(QPoint(5, 5)));
            QTest::mouseClick(dialogo, Qt::LeftButton, {}, QPoint(5, 5));
        }
        QTRY_VERIFY(!dialogo);

        // A later choice of 30 minutes is then the last thing sent: a dismissed
        // dialog would have been sent before it.
        dialogo = abrirDialogo();
        QVERIFY(dialogo);
        QTest::keyClick(dialogo->botones().at(0), Qt::Key_Return);
        // The size is checked first because last() must not be called on an empty list. Waiting
        // for the 30 means that anything sent earlier has arrived too.
        QTRY_COMPARE(cuerpos("/api/v1/empleado/extender").size() > 0
                && cuerpos("/api/v1/empleado/extender").last() == R"({"minutes":30})",
            true);
        QTEST(cuerpos("/api/v1/empleado/extender"), "enviado");
    }

    // The sheet dims the window behind it rather than covering it: two places of
    // different colour stay different under the dimming.
    void elDialogoOscureceSinTapar()
    {
        abrir(enEstado(1, "Trabajando", "#00AA00", inicio));
        // One point on the card and one near the window's lower left corner, both in window
        // coordinates, because the picture is taken of the window.
        const QPoint punto = tarjeta()->mapTo(m_ventana.get(), QPoint(30, tarjeta()->height() / 2));
        const QPoint fondo(5, m_ventana->height() - 5);
        DialogoMinutos *dialogo = abrirDialogo();
        QVERIFY(dialogo);
        // Both points must lie in the dimmed area; under the sheet they would say nothing about
        // the dimming.
        QVERIFY(!dialogo->hoja().contains(punto) && !dialogo->hoja().contains(fondo));
        const QImage imagen = m_ventana->grab().toImage();
        // An opaque cover would paint the two points alike, while a translucent one keeps their
        // difference.
        QVERIFY(imagen.pixelColor(punto) != imagen.pixelColor(fondo));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    }

    // A failed action says so in place: what failed and why, with the state the
    // server last confirmed still shown, and the keyboard where the user left it.
    void accionFallida_avisaEnSuSitio_data()
    {
        QTest::addColumn<QString>("accion");
        QTest::addColumn<QString>("como");
        QTest::addColumn<QString>("texto");
        const QString estado = QStringLiteral("No se pudo cambiar a «Pausa»: ");
        const QString extension = QStringLiteral("No se pudo extender la jornada 90 minutos: ");
        const QString sinServidor = QStringLiteral("No se pudo conectar con el servidor.");
        const QString tarde = QStringLiteral("El servidor tardó demasiado en responder.");
        const QList<std::pair<QString, QString>> acciones = {{QStringLiteral("estado"), estado},
            {QStringLiteral("extension"), extension}, {QStringLiteral("bandeja"), estado}};
        // Three ways to start an action times four ways to fail gives twelve rows. The prefix says
        // what failed and the rest says why, so the button and the tray share a prefix.
        for (const auto &par : acciones) {
            const QString &accion = par.first;
            const QString &prefijo = par.second;
            const QByteArray a = accion.toUtf8();
            QTest::addRow("%s, 503 with HTML", a.constData())
                << accion << "503" << prefijo + "Error 503";
            QTest::addRow("%s, connection cut", a.constData())
                << accion << "corte" << prefijo + sinServidor;
            QTest::addRow("%s, 401", a.constData())
                << accion << "401" << prefijo + "Sesión caducada.";
            QTest::addRow("%s, no answer in time", a.constData())
                << accion << "tiempo" << prefijo + tarde;
        }
    }

    void accionFallida_avisaEnSuSitio()
    {
        QFETCH(QString, accion);
        QFETCH(QString, como);
        QFETCH(QString, texto);
        ApiClient::setLimiteRespuesta(300ms);
        // The limit is static and outlives this test. The guard puts it back to 20 s even when a
        // check fails and returns early.
        auto restablecer = qScopeGuard([] { ApiClient::setLimiteRespuesta(20s); });
        abrir(enEstado(1, "Trabajando", "#00AA00", inicio));
        // Replaces the successful route that abrir() set, so the sign-in and the first load work
        // and only the action fails.
        m_servidor->route("POST", ruta(accion), fallo(como));
        QVERIFY(!avisoVisible());

        PASO(empezar(accion));
        // Noted after the action has started and before its failure shows, so the later comparison
        // proves that the notice does not take the keyboard.
        QWidget *foco = QApplication::focusWidget();
        QVERIFY(foco);
        QTRY_VERIFY(avisoVisible());
        QCOMPARE(aviso()->textoActual(), texto);
        QCOMPARE(QApplication::focusWidget(), foco);
        QCOMPARE(tarjeta()->nombre(), QStringLiteral("Trabajando"));
        QVERIFY(botones().at(0)->esActual());
        QTRY_VERIFY(!botones().at(1)->ocupado());
        // The alert role lets a screen reader announce the notice although the focus stays
        // elsewhere.
        QCOMPARE(QAccessible::queryAccessibleInterface(aviso())->role(), QAccessible::AlertMessage);
        // The login screen's field keeps the message as before.
        QCOMPARE(m_estado->error().value_or(QString()),
            texto.mid(texto.indexOf(QLatin1String(": ")) + 2));

        // "Reintentar" pressed twice sends exactly that request once; its success
        // takes the notice away.
        Reply bien = Reply::json(200,
            accion != QLatin1String("extension") ? enEstado(2, "Pausa", "#FFAA00", inicio + 100)
                                                 : QByteArray("{}"));
        // Long enough for the second click to arrive while the first retry is pending, and short
        // enough to stay under the 300 ms limit set above.
        bien.delay = 200ms;
        m_servidor->route("POST", ruta(accion), bien);
        const auto antes = m_servidor->requests("POST", ruta(accion));
        QTest::mouseClick(aviso()->botonReintentar(), Qt::LeftButton);
        QTest::mouseClick(aviso()->botonReintentar(), Qt::LeftButton);
        QTRY_VERIFY(!avisoVisible());
        const auto despues = m_servidor->requests("POST", ruta(accion));
        QCOMPARE(despues.size(), antes.size() + 1);
        // The retry repeats the failed request with the same state id or the same minutes, without
        // asking the user again.
        QCOMPARE(despues.last().body, antes.last().body);
        QVERIFY(!m_estado->accionFallida());
    }

    void avisoDescartado_seVaYNoEnviaNada()
    {
        abrir(enEstado(1, "Trabajando", "#00AA00", inicio));
        m_servidor->route("POST", "/api/v1/empleado/estado", fallo("503"));
        QTest::mouseClick(botones().at(1), Qt::LeftButton);
        QTRY_VERIFY(avisoVisible());
        QTest::mouseClick(aviso()->botonDescartar(), Qt::LeftButton);
        QVERIFY(!avisoVisible());
        // The failed attempt is still the only request: dismissing the notice did not repeat it.
        QCOMPARE(m_servidor->requests("POST", "/api/v1/empleado/estado").size(), 1);
        // A screen opened later shows no notice either.
        EmpleadoVista otra(*m_estado);
        // isVisibleTo() and not isVisible(): this second view is never shown, so isVisible() would
        // be false whether or not the notice was up.
        QVERIFY(!otra.findChild<AvisoFallo *>()->isVisibleTo(&otra));
    }

    // Any action that succeeds ends the notice of another one that failed.
    void otraAccionConExito_quitaElAviso()
    {
        abrir(enEstado(1, "Trabajando", "#00AA00", inicio));
        m_servidor->route("POST", "/api/v1/empleado/extender", fallo("503"));
        DialogoMinutos *dialogo = abrirDialogo();
        QVERIFY(dialogo);
        QTest::mouseClick(dialogo->botones().at(0), Qt::LeftButton);
        QTRY_VERIFY(avisoVisible());
        QCOMPARE(aviso()->textoActual(),
            QStringLiteral("No se pudo extender la jornada 30 minutos: Error 503"));
        // The state route still has the successful answer from abrir(), so this action works while
        // the extension keeps failing.
        QTest::mouseClick(botones().at(1), Qt::LeftButton);
        QTRY_VERIFY(!avisoVisible());
        QCOMPARE(tarjeta()->nombre(), QStringLiteral("Pausa"));
    }

    // A name of a thousand characters, or with line breaks and other control
    // characters, stays one short line in the notice and never widens the screen.
    void nombreRaro_seRecortaEnElAviso_data()
    {
        QTest::addColumn<QString>("nombre");
        QTest::addColumn<QString>("esperado");
        // 59 letters and the "…" make 60 characters, the longest name expected in the notice.
        QTest::newRow("1,000 characters")
            << QString(1000, QLatin1Char('x')) << QString(59, QLatin1Char('x')) + QChar(0x2026);
        // The double backslashes put JSON escapes into the server's answer, so the client decodes
        // real control characters. The last two stand together and must become a single blank.
        QTest::newRow("control characters") << QStringLiteral("Al\\nmuer\\tzo\\u0007\\u2028fin")
                                            << QStringLiteral("Al muer zo fin");
    }

    void nombreRaro_seRecortaEnElAviso()
    {
        QFETCH(QString, nombre);
        QFETCH(QString, esperado);
        const QByteArray estados = "[{\"id\":1,\"name\":\"Trabajando\"},{\"id\":2,\"name\":\""
            + nombre.toUtf8() + "\"}]";
        abrir(enEstado(1, "Trabajando", "#00AA00", inicio), estados);
        m_servidor->route("POST", "/api/v1/empleado/estado", fallo("401"));
        QTest::mouseClick(botones().at(1), Qt::LeftButton);
        QTRY_VERIFY(avisoVisible());
        QCOMPARE(aviso()->textoActual(),
            QStringLiteral("No se pudo cambiar a «%1»: Sesión caducada.").arg(esperado));
        // The full name is still on the button and in the list of types, so the whole view is
        // measured and not just the notice.
        QVERIFY(m_vista->minimumSizeHint().width() <= 900);
    }

    // The workday's end beside "Sigo trabajando" while it is news; a new bar keeps it.
    void finDeJornada_junteASigoTrabajando()
    {
        abrir(enEstado(1, "Trabajando", "#00AA00", inicio));
        auto *barra = m_vista->findChild<AppTopBar *>();
        QCOMPARE(barra->nota(), QString());
        // The workday's clock counts in milliseconds while its end is set in seconds, hence the
        // factor 1000. The lambda captures this variable by reference, so raising it moves the
        // clock.
        qint64 ahoraMs = (inicio + 3723) * 1000;
        m_estado->jornada().setReloj([&ahoraMs] { return ahoraMs; });
        // The end lies 300 s ahead of the clock, so the note is in the present tense.
        m_estado->jornada().setFin(inicio + 3723 + 300);
        // The expected hour is worked out in the machine's own time zone, so the test passes in
        // whichever zone it runs.
        const QString hora = QDateTime::fromSecsSinceEpoch(inicio + 3723 + 300)
                                 .toLocalTime()
                                 .toString(QStringLiteral("HH:mm"));
        QCOMPARE(barra->nota(), QStringLiteral("Tu jornada termina a las ") + hora);
        QCOMPARE(barra->accion()->accessibleDescription(), barra->nota());
        // The clock now stands exactly on the end, which already counts as finished. revisar()
        // makes the workday look at the time again without waiting for a timer.
        ahoraMs += 300 * 1000;
        m_estado->jornada().revisar();
        QCOMPARE(barra->nota(), QStringLiteral("Tu jornada terminó a las ") + hora);
        // A screen opened now shows it too.
        EmpleadoVista otra(*m_estado);
        QCOMPARE(otra.findChild<AppTopBar *>()->nota(), barra->nota());
        m_estado->jornada().setFin(std::nullopt);
        // Without an end there is no note, as before the first setFin().
        QCOMPARE(barra->nota(), QString());
    }

    void ventanaCerradaConElDialogoAbierto()
    {
        abrir(enEstado(1, "Trabajando", "#00AA00", inicio));
        QPointer<DialogoMinutos> dialogo = abrirDialogo();
        QVERIFY(dialogo);
        // Deleting the window takes the dialog with it while the code that opened it still waits
        // for a choice. Closing this way must count as choosing nothing.
        m_ventana.reset();
        QVERIFY(!dialogo);
        // The waiting task ends quietly: nothing is sent.
        QCoreApplication::processEvents();
        QCOMPARE(m_servidor->requests("POST", "/api/v1/empleado/extender").size(), 0);
    }

    void elTabuladorQuedaEnElDialogo()
    {
        abrir(enEstado(1, "Trabajando", "#00AA00", inicio));
        DialogoMinutos *dialogo = abrirDialogo();
        QVERIFY(dialogo);
        const auto opciones = dialogo->botones();
        // The focus starts on option 0, so five presses visit 1, 2, 3, 0 and 1: the fourth wraps
        // around instead of reaching the buttons behind the dialog.
        for (int i = 1; i <= 5; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), opciones.at(i % 4));
        }
        // Closes the dialog by its normal way out, so the test does not end with it open.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    }
};

// Unlike a test of the network alone, this one needs the full widget application for windows,
// focus and fonts.
QTEST_MAIN(TestEmpleadoPage)
#include "tst_empleado_page.moc"
