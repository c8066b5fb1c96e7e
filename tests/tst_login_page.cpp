/*
 * Drives the sign-in page as a user would, with clicks and keys, against a local HTTP server whose
 * routes accept, reject, delay or never answer. The page works on the AppState in m_estado, so a
 * test usually prepares the server and the session, builds a LoginPage on it, acts, and waits for
 * cargando() to fall. It then looks at the widgets, found by object name, and at the requests the
 * server logged. The remaining tests cover keyboard focus, accessible names and layout, and one
 * runs the page inside Root.
 */
#include "api_client.h"
#include "app_state.h"
#include "config.h"
#include "llavero.h"
#include "llavero_memoria.h"
#include "local_server.h"
#include "login_page.h"
#include "main.h"
#include "pantalla_prueba.h"
#include "progreso.h"
#include "teclado_prueba.h"
#include "theme.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCoroTask>
#include <QFontInfo>
#include <QFrame>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QStyle>
#include <QTest>
#include <QToolButton>

using namespace corvana;
using corvana::test::LocalServer;
using corvana::test::Reply;

namespace {

// Searches the whole tree below the given widget. A wrong name or type ends the program at once
// with the name in the message, so callers may use the result without a null check. The widget
// still belongs to the page.
template <typename T> T *hijo(QWidget &raiz, const char *nombre)
{
    T *w = raiz.findChild<T *>(QString::fromLatin1(nombre));
    if (!w)
        qFatal("no child %s", nombre);
    return w;
}

// A body that is not a JSON object gives an empty one, and its values then read as empty strings
// in the comparison.
QJsonObject cuerpo(const corvana::test::Request &r)
{
    return QJsonDocument::fromJson(r.body).object();
}

void rechazarIngreso(LocalServer &servidor, const QByteArray &mensaje)
{
    // The message is pasted into the JSON as it is, so it must not contain quotes or backslashes.
    servidor.route("POST", "/api/v1/login",
        Reply::json(422, QByteArray(R"({"message":")") + mensaje + R"("})"));
}

void aceptarIngreso(LocalServer &servidor, std::chrono::milliseconds demora = {})
{
    // Signing in takes two requests, the token and then the user's data. The delay applies to the
    // first one, and that is enough to keep the session busy for at least that long.
    Reply token = Reply::json(200, R"({"token":"tok-1"})");
    token.delay = demora;
    // A later route replaces an earlier one for the same path, so this may follow
    // rechazarIngreso() within one test.
    servidor.route("POST", "/api/v1/login", token);
    servidor.route("GET", "/api/v1/yo",
        Reply::json(200,
            R"({"id":1,"name":"Ana","roles":[],"is_employee":false,)"
            R"("can_view_panel":false})"));
}

qsizetype ingresos(const LocalServer &servidor)
{
    return servidor.requests("POST", "/api/v1/login").size();
}

} // namespace

// The base class supplies m_servidor and m_estado, and unless a test changes it the session
// already points at that server. The slots named with _data feed the test of the same name, which
// runs once for each row.
class TestLoginPage : public test::PruebaPantalla
{
    Q_OBJECT

    // The session of a first start: restored with no stored server.
    void primerInicio()
    {
        // The previous session is destroyed here, so this has to run before any page is built on
        // *m_estado.
        m_estado = std::make_unique<AppState>(std::make_unique<LlaveroMemoria>());
        test::completar(m_estado->init());
    }

    static void mostrar(QWidget &pagina) { QVERIFY(PruebaPantalla::mostrar(&pagina)); }
    // Shown and active, so that keys and focus behave as for the user.
    static void mostrarConTeclado(QWidget &pagina)
    {
        QVERIFY(PruebaPantalla::mostrar(&pagina) && QTest::qWaitForWindowActive(&pagina));
    }

private Q_SLOTS:
    void initTestCase() { prepararPrograma(); }
    // Runs before each data row, not just before each test function, so rows do not see one
    // another's session.
    void init() { prepararPrueba(); }
    void cleanup() { terminarPrueba(); }

    void primerInicio_muestraElHostPorDefecto()
    {
        primerInicio();
        LoginPage pagina(*m_estado);
        mostrar(pagina);

        auto *linea = hijo<QPushButton>(pagina, "lineaServidor");
        auto *campo = hijo<QLineEdit>(pagina, "servidor");
        QVERIFY(linea->isVisible());
        // isVisible() is true only when all the parents are shown as well, which is why the page
        // is shown before the line and the field are compared.
        QVERIFY(!campo->isVisible());
        QCOMPARE(linea->text(), LoginPage::hostDe(QString(AppConfig::servidorPorDefecto)));
        QVERIFY(!linea->text().contains(QLatin1String("://")));
        QCOMPARE(campo->text(), QString(AppConfig::servidorPorDefecto));
        QCOMPARE(campo->placeholderText(), QString(AppConfig::servidorPorDefecto));
        QVERIFY(!hijo<QFrame>(pagina, "cajaError")->isVisible());
        QCOMPARE(hijo<QPushButton>(pagina, "entrar")->text(), QStringLiteral("Entrar"));
        // With this proxy, giving the focus to the page itself puts the keyboard in the user name
        // field.
        QCOMPARE(pagina.focusProxy(), hijo<QLineEdit>(pagina, "usuario"));
        QVERIFY(QTest::qWaitForWindowActive(&pagina));
        QCOMPARE(QApplication::focusWidget(), hijo<QLineEdit>(pagina, "usuario"));

        // Clicking the line swaps it for the field for good.
        QTest::mouseClick(linea, Qt::LeftButton);
        QVERIFY(campo->isVisible());
        QVERIFY(!linea->isVisible());
        QVERIFY(pagina.editarServidor());
    }

    void hostDe_data()
    {
        QTest::addColumn<QString>("servidor");
        QTest::addColumn<QString>("linea");
        QTest::newRow("port and path are left out") << "https://srv.example.org:8443/base/api"
                                                    << "srv.example.org";
        QTest::newRow("plain http origin") << "http://10.0.0.5"
                                           << "10.0.0.5";
        QTest::newRow("IPv6 literal without brackets") << "https://[::1]:8443/x"
                                                       << "::1";
        // Without a scheme QUrl takes the text as a path and finds no host, so there is nothing
        // shorter to show than the text itself.
        QTest::newRow("no scheme: whole text") << "control.example"
                                               << "control.example";
        QTest::newRow("not a URL: whole text") << "a b c"
                                               << "a b c";
    }

    void hostDe()
    {
        QFETCH(QString, servidor);
        QFETCH(QString, linea);
        QCOMPARE(LoginPage::hostDe(servidor), linea);
    }

    void lineaDeServidor_data()
    {
        QTest::addColumn<QString>("servidor");
        QTest::addColumn<QString>("linea");
        QTest::newRow("port and path: host only") << "https://fichaje.example.com:9443/ruta/api"
                                                  << "fichaje.example.com";
        // Not a URL: the whole text, an "&" shown as typed rather than as a shortcut.
        QTest::newRow("not a URL, with &") << "https://R&D <b>sede</b>"
                                           << "https://R&D <b>sede</b>";
    }

    void lineaDeServidor()
    {
        QFETCH(QString, servidor);
        QFETCH(QString, linea);
        // The page takes its line from the session when it is built, so the server is changed
        // first.
        m_estado->cambiarServidor(servidor);
        LoginPage pagina(*m_estado);
        auto *boton = hijo<QPushButton>(pagina, "lineaServidor");
        // A button reads a single "&" as the mark of a shortcut key, so "R&D" has to be stored as
        // "R&&D" to appear as typed. The accessible name is not drawn by the button and keeps the
        // single one. The copy is needed because replace() changes the string in place.
        QCOMPARE(boton->text(), QString(linea).replace(QLatin1Char('&'), QLatin1String("&&")));
        QCOMPARE(test::nombreAccesible(boton), QStringLiteral("Servidor: ") + linea);
    }

    void ingresoFallido_data()
    {
        QTest::addColumn<bool>("campoYaVisible");
        QTest::newRow("server line showing") << false;
        QTest::newRow("server field already showing") << true;
    }

    void ingresoFallido()
    {
        QFETCH(bool, campoYaVisible);
        // Markup in a server message must show as it is, never as rich text.
        rechazarIngreso(*m_servidor, "<b>Usuario</b> o clave incorrectos");
        LoginPage pagina(*m_estado);
        mostrar(pagina);
        if (campoYaVisible)
            QTest::mouseClick(hijo<QPushButton>(pagina, "lineaServidor"), Qt::LeftButton);

        // Both fields are empty here. The page sends the request all the same and leaves the
        // refusal to the server.
        QTest::mouseClick(hijo<QPushButton>(pagina, "entrar"), Qt::LeftButton);
        QTRY_VERIFY(!m_estado->cargando());

        auto *caja = hijo<QFrame>(pagina, "cajaError");
        auto *mensaje = hijo<QLabel>(pagina, "mensajeError");
        // Retried, since the box may appear a moment after the session stops being busy.
        QTRY_VERIFY(caja->isVisible());
        QCOMPARE(mensaje->text(), QStringLiteral("<b>Usuario</b> o clave incorrectos"));
        QCOMPARE(mensaje->textFormat(), Qt::PlainText);
        // A failed sign-in opens the server field by itself, so both rows must end in the same
        // state.
        QVERIFY(pagina.editarServidor());
        auto *campo = hijo<QLineEdit>(pagina, "servidor");
        QVERIFY(campo->isVisible());
        QVERIFY(!hijo<QPushButton>(pagina, "lineaServidor")->isVisible());
        QCOMPARE(campo->text(), m_servidor->url());
        QCOMPARE(m_estado->servidor(), m_servidor->url());

        // The next attempt clears the message while it runs.
        aceptarIngreso(*m_servidor, std::chrono::milliseconds(300));
        QTest::mouseClick(hijo<QPushButton>(pagina, "entrar"), Qt::LeftButton);
        // Checked without waiting, right after the click: the 300 ms delay keeps the attempt
        // running, so the box was hidden by its start and not by its success.
        QVERIFY(!caja->isVisible());
        QTRY_VERIFY(!m_estado->cargando());
        QVERIFY(m_estado->usuario());
    }

    void usuarioRecortado_claveTalCual()
    {
        aceptarIngreso(*m_servidor);
        LoginPage pagina(*m_estado);
        // Blanks around a user name are dropped, but in a password they may be meant: its two
        // leading blanks and the trailing one must reach the server.
        QTest::keyClicks(hijo<QLineEdit>(pagina, "usuario"), QStringLiteral("  ana.gil \t"));
        QTest::keyClicks(hijo<QLineEdit>(pagina, "clave"), QStringLiteral("  s3creta "));
        QTest::mouseClick(hijo<QPushButton>(pagina, "entrar"), Qt::LeftButton);
        QTRY_COMPARE(ingresos(*m_servidor), 1);
        const QJsonObject enviado = cuerpo(m_servidor->requests("POST", "/api/v1/login").first());
        QCOMPARE(enviado.value(QStringLiteral("username")).toString(), QStringLiteral("ana.gil"));
        QCOMPARE(
            enviado.value(QStringLiteral("password")).toString(), QStringLiteral("  s3creta "));
        QTRY_VERIFY(m_estado->usuario());
    }

    void servidorEscrito_seNormalizaAntesDelIngreso()
    {
        primerInicio(); // the session starts on the default server
        aceptarIngreso(*m_servidor);
        LoginPage pagina(*m_estado);
        QTest::mouseClick(hijo<QPushButton>(pagina, "lineaServidor"), Qt::LeftButton);
        auto *campo = hijo<QLineEdit>(pagina, "servidor");
        campo->clear();
        // The typed address has blanks on both sides and a final slash; what is stored must be
        // equal to the plain form without them.
        QTest::keyClicks(campo, QStringLiteral("  ") + m_servidor->url() + QStringLiteral("/ "));
        QTest::mouseClick(hijo<QPushButton>(pagina, "entrar"), Qt::LeftButton);
        // No waiting here: the click must have changed the session's server before the request is
        // made, or the sign-in would go to the default one.
        QCOMPARE(m_estado->servidor(), m_servidor->url());
        QTRY_COMPARE(ingresos(*m_servidor), 1);
        QTRY_VERIFY(m_estado->usuario());
        // The address is also kept in the settings, in its normalized form.
        QCOMPARE(QSettings().value(QStringLiteral("servidor")).toString(), m_servidor->url());
    }

    // Clicked twice, the eye button hides the password again; the typing goes on
    // in the field meanwhile.
    void ojo_dosVecesVuelveAOcultar()
    {
        LoginPage pagina(*m_estado);
        mostrarConTeclado(pagina);
        auto *clave = hijo<QLineEdit>(pagina, "clave");
        auto *boton = hijo<QToolButton>(pagina, "botonVerClave");
        auto *ojo = pagina.findChild<QAction *>(QStringLiteral("verClave"));
        QVERIFY(ojo);
        QCOMPARE(clave->echoMode(), QLineEdit::Password);
        QCOMPARE(clave->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, clave),
            0x2022); // "•"
        // The icon's name is readable as a property of the action, which spares the test a
        // comparison of pictures. It stands for what a press would do now, like the tool tip.
        QCOMPARE(ojo->property("icono").toString(), QStringLiteral("visibility"));
        clave->setFocus();
        QTest::keyClicks(clave, QStringLiteral("ab"));

        QTest::mouseClick(boton, Qt::LeftButton);
        QVERIFY(pagina.verClave());
        QCOMPARE(clave->echoMode(), QLineEdit::Normal);
        QCOMPARE(ojo->property("icono").toString(), QStringLiteral("visibility_off"));
        QCOMPARE(QApplication::focusWidget(), clave);
        // The key goes to whatever widget has the focus, not to the field by name. Had the button
        // taken the focus, the "c" would be missing from the final "abc".
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("c"));

        QTest::mouseClick(boton, Qt::LeftButton);
        QVERIFY(!pagina.verClave());
        QCOMPARE(clave->echoMode(), QLineEdit::Password);
        QCOMPARE(ojo->property("icono").toString(), QStringLiteral("visibility"));
        QCOMPARE(ojo->toolTip(), QStringLiteral("Mostrar contraseña"));
        QCOMPARE(clave->text(), QStringLiteral("abc"));
    }

    // The answer of a failed sign-in may come after the screen is gone (the window
    // was replaced meanwhile): nothing of the screen is touched.
    void pantallaCerrada_antesDeLaRespuesta()
    {
        Reply no = Reply::json(422, R"({"message":"No"})");
        // The delay leaves time to delete the page while the request is still running. The page is
        // on the heap for that reason.
        no.delay = std::chrono::milliseconds(300);
        m_servidor->route("POST", "/api/v1/login", no);
        auto *pagina = new LoginPage(*m_estado);
        QTest::mouseClick(hijo<QPushButton>(*pagina, "entrar"), Qt::LeftButton);
        QVERIFY(m_estado->cargando());
        delete pagina;
        QTRY_VERIFY(!m_estado->cargando());
        // The outcome is kept by the session, which outlives the page, so the server's message is
        // still found there.
        QCOMPARE(m_estado->error(), std::optional<QString>(QStringLiteral("No")));
    }

    void ocupado_duranteUnIngresoLento()
    {
        // All the checks of the busy state below have to fit into these 1500 ms.
        aceptarIngreso(*m_servidor, std::chrono::milliseconds(1500));
        LoginPage pagina(*m_estado);
        mostrar(pagina);
        auto *boton = hijo<QPushButton>(pagina, "entrar");
        auto *progreso = pagina.findChild<Progreso *>();
        QVERIFY(progreso);
        QVERIFY(!progreso->isVisible());

        QTest::mouseClick(boton, Qt::LeftButton);
        QVERIFY(m_estado->cargando());
        QVERIFY(!boton->isEnabled());
        QVERIFY(boton->text().isEmpty());
        QVERIFY(progreso->isVisible());
        // The fields stay editable; neither the button nor Enter starts a second sign-in.
        auto *usuario = hijo<QLineEdit>(pagina, "usuario");
        auto *clave = hijo<QLineEdit>(pagina, "clave");
        QVERIFY(usuario->isEnabled() && !usuario->isReadOnly());
        // A disabled button ignores clicks, but Enter in a field takes another path, so the two
        // fields are tried as well. The single logged request at the end covers all three.
        QTest::mouseClick(boton, Qt::LeftButton);
        QTest::keyClick(usuario, Qt::Key_Return);
        QTest::keyClick(clave, Qt::Key_Enter);

        QTRY_VERIFY(!m_estado->cargando());
        QCOMPARE(ingresos(*m_servidor), 1);
        QVERIFY(boton->isEnabled());
        QCOMPARE(boton->text(), QStringLiteral("Entrar"));
        QVERIFY(!progreso->isVisible());
    }

    void columna_a420YDesplazable()
    {
        LoginPage pagina(*m_estado);
        mostrar(pagina);
        auto *columna = hijo<QWidget>(pagina, "loginColumna");
        QTRY_COMPARE(columna->width(), 420);
        // QFontInfo tells the font really in use, while the widget's QFont would repeat the
        // requested name even if the font had not been loaded.
        QCOMPARE(QFontInfo(hijo<QLabel>(pagina, "loginLema")->font()).family(),
            QStringLiteral("Michroma"));

        // A small window: a narrower column that scrolls to the button.
        pagina.resize(380, 300);
        auto *desplazable = hijo<QScrollArea>(pagina, "loginScroll");
        QTRY_VERIFY(desplazable->verticalScrollBar()->maximum() > 0);
        QVERIFY(columna->width() < 380);
        // Enter in "Servidor" moves to the button, which comes into view.
        QTest::mouseClick(hijo<QPushButton>(pagina, "lineaServidor"), Qt::LeftButton);
        auto *boton = hijo<QPushButton>(pagina, "entrar");
        QTest::keyClick(hijo<QLineEdit>(pagina, "servidor"), Qt::Key_Return);
        QCOMPARE(QApplication::focusWidget(), boton);
        // The button's rectangle is converted to viewport coordinates, so being contained there
        // means that it is wholly in view. The check is retried to give the scrolling time to
        // happen.
        const QRect enVista(boton->mapTo(desplazable->viewport(), QPoint(0, 0)), boton->size());
        QTRY_VERIFY(desplazable->viewport()->rect().contains(enVista));
    }

    void teclado_data()
    {
        QTest::addColumn<bool>("conCampoServidor");
        QTest::newRow("server line") << false;
        QTest::newRow("server field") << true;
    }

    // Tab visits every control once, in reading order, each announced by its label
    // (or its tool tip, for the eye button).
    void teclado()
    {
        QFETCH(bool, conCampoServidor);
        LoginPage pagina(*m_estado);
        mostrarConTeclado(pagina);
        if (conCampoServidor)
            QTest::mouseClick(hijo<QPushButton>(pagina, "lineaServidor"), Qt::LeftButton);
        // The stop in fourth place depends on the row: the field is announced by its label alone,
        // the line also says the host, without the port.
        const QString servidor
            = conCampoServidor ? QStringLiteral("Servidor") : QStringLiteral("Servidor: 127.0.0.1");
        const QStringList adelante{
            "Usuario", "Contraseña", "Mostrar contraseña", servidor, "Entrar"};
        // There are five controls and six stops are asked for. The sixth must be the first again,
        // which shows that the cycle closes without an extra stop.
        QCOMPARE(test::recorridoConTab(hijo<QLineEdit>(pagina, "usuario"), 6),
            adelante + QStringList{"Usuario"});
        QStringList atras(adelante.rbegin(), adelante.rend());
        QCOMPARE(test::recorridoConTab(hijo<QPushButton>(pagina, "entrar"), 5, true), atras);

        // The eye button works from the keyboard.
        auto *ojo = hijo<QToolButton>(pagina, "botonVerClave");
        ojo->setFocus(Qt::TabFocusReason);
        QTest::keyClick(ojo, Qt::Key_Space);
        QVERIFY(pagina.verClave());
        // Now that the password is visible, name and tool tip must both offer the opposite action.
        QCOMPARE(test::nombreAccesible(ojo), QStringLiteral("Ocultar contraseña"));
        QCOMPARE(ojo->toolTip(), QStringLiteral("Ocultar contraseña"));
    }

    // Every Tab stop looks different while it has the keyboard.
    void anilloDeFoco_data()
    {
        QTest::addColumn<bool>("conCampoServidor");
        QTest::newRow("server line") << false;
        QTest::newRow("server field") << true;
    }

    void anilloDeFoco()
    {
        QFETCH(bool, conCampoServidor);
        LoginPage pagina(*m_estado);
        mostrarConTeclado(pagina);
        if (conCampoServidor)
            QTest::mouseClick(hijo<QPushButton>(pagina, "lineaServidor"), Qt::LeftButton);
        hijo<QLineEdit>(pagina, "usuario")->setFocus(Qt::OtherFocusReason);
        for (int i = 0; i < 5; ++i) {
            QWidget *w = QApplication::focusWidget();
            // Taken before moving on, so that a failure message can say which stop it was about.
            const QString nombre = test::nombreAccesible(w);
            // Each stop is pictured with the focus and again after Tab has taken it away. Two
            // equal pictures would mean that a keyboard user cannot tell where they are.
            const QImage conFoco = w->grab().toImage();
            QTest::keyClick(w, Qt::Key_Tab);
            QVERIFY2(QApplication::focusWidget() != w, qPrintable(nombre));
            QVERIFY2(w->grab().toImage() != conFoco, qPrintable(nombre));
        }
    }

    // In the application root the field takes the focus too: at start-up once the
    // session is restored, and after a sign-out.
    void enLaRaiz_usuarioConElFoco()
    {
        Root raiz(*m_estado);
        // The root is shown before init() runs, so the login view appears in a window that is
        // already active, and the focus has to be set at that later moment.
        QVERIFY(PruebaPantalla::mostrar(&raiz) && QTest::qWaitForWindowActive(&raiz));
        test::completar(m_estado->init());
        QTRY_COMPARE(raiz.vista(), Root::Vista::Login);
        QTRY_COMPARE(QApplication::focusWidget(), hijo<QLineEdit>(raiz, "usuario"));

        m_estado->cambiarServidor(m_servidor->url());
        aceptarIngreso(*m_servidor);
        m_servidor->route("POST", "/api/v1/logout", Reply::json(200, "{}"));
        // Enter in the user name field starts the sign-in even with both fields empty.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTRY_COMPARE(raiz.vista(), Root::Vista::Inicio);
        test::completar(m_estado->logout());
        QTRY_COMPARE(raiz.vista(), Root::Vista::Login);
        QTRY_COMPARE(QApplication::focusWidget(), hijo<QLineEdit>(raiz, "usuario"));
    }

    // After a failed sign-in the keyboard is on the field to correct. Whether the
    // server was reached decides, not the wording of the error.
    void focoTrasIngresoFallido_data()
    {
        QTest::addColumn<QString>("usuario");
        QTest::addColumn<QString>("servidor"); // "rechaza", "cerrado" or "mudo"
        QTest::addColumn<QByteArray>("rechazo"); // the server's message when it rejects
        QTest::addColumn<QString>("foco");
        const QByteArray credenciales = "Usuario o contraseña incorrectos.";
        QTest::newRow("credentials rejected: the password") << "ana"
                                                            << "rechaza" << credenciales << "clave";
        // The name consists of two blanks and counts as empty once trimmed. The user name is then
        // what needs correcting, although the server's message is the same as in the row above.
        QTest::newRow("no user name: the user field") << "  "
                                                      << "rechaza" << credenciales << "usuario";
        QTest::newRow("server unreachable: the server field")
            << "ana"
            << "cerrado" << credenciales << "servidor";
        QTest::newRow("no answer in time: the server field")
            << "ana"
            << "mudo" << credenciales << "servidor";
        // The text speaks of a lost connection, but it comes in an answer from the server. So the
        // server was reached, and the focus belongs on the password.
        QTest::newRow("a rejection worded like a lost connection: the password")
            << "ana"
            << "rechaza" << QByteArray("No se pudo conectar con el servidor.") << "clave";
    }

    void focoTrasIngresoFallido()
    {
        QFETCH(QString, usuario);
        QFETCH(QString, servidor);
        QFETCH(QByteArray, rechazo);
        QFETCH(QString, foco);
        rechazarIngreso(*m_servidor, rechazo);
        if (servidor == QLatin1String("cerrado")) {
            // A port that nobody listens on any more.
            auto cerrado = std::make_unique<LocalServer>();
            QVERIFY(cerrado->listen());
            // The address is copied into the session here; the server itself is destroyed at the
            // end of this block, and then the port refuses connections.
            m_estado->cambiarServidor(cerrado->url());
        }
        const auto limite = ApiClient::limiteRespuesta();
        // The limit is static and so shared with the tests that follow. The guard puts it back
        // even when a failed check leaves the function early.
        const auto restaurar = qScopeGuard([limite] { ApiClient::setLimiteRespuesta(limite); });
        if (servidor == QLatin1String("mudo")) {
            m_servidor->route("POST", "/api/v1/login", Reply::never());
            // With 300 ms the client gives up well within the five seconds that QTRY_VERIFY waits
            // by default.
            ApiClient::setLimiteRespuesta(std::chrono::milliseconds(300));
        }
        LoginPage pagina(*m_estado);
        mostrarConTeclado(pagina);
        hijo<QLineEdit>(pagina, "usuario")->setText(usuario);
        hijo<QLineEdit>(pagina, "clave")->setText(QStringLiteral("secreto"));
        QTest::keyClick(hijo<QLineEdit>(pagina, "clave"), Qt::Key_Return);
        QTRY_VERIFY(!m_estado->cargando());
        QVERIFY(m_estado->error());
        // The column holds an object name. If no widget had it, findChild would return null and
        // the comparison would fail unless nothing had the focus.
        QTRY_COMPARE(QApplication::focusWidget(), pagina.findChild<QWidget *>(foco));
    }

    // A keyboard-only sign-in: Enter in "Servidor" moves on to "Entrar", and
    // Enter there signs in, as Space does.
    void enterEnServidorYLuegoEnEntrar()
    {
        rechazarIngreso(*m_servidor, "No");
        LoginPage pagina(*m_estado);
        mostrarConTeclado(pagina);
        auto *linea = hijo<QPushButton>(pagina, "lineaServidor");
        linea->setFocus(Qt::TabFocusReason);
        QTest::keyClick(linea, Qt::Key_Return);
        QVERIFY(pagina.editarServidor());
        QCOMPARE(QApplication::focusWidget(), hijo<QLineEdit>(pagina, "servidor"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(QApplication::focusWidget(), hijo<QPushButton>(pagina, "entrar"));
        // Key_Enter with this modifier is the Enter of the numeric keypad, a different key code
        // from the Key_Return used above.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Enter, Qt::KeypadModifier);
        QTRY_COMPARE(ingresos(*m_servidor), 1);
    }

    // The error box is an alert to screen readers, named by its message (that it
    // is announced is checked over AT-SPI in tst_anuncios).
    void errorEsUnaAlerta()
    {
        rechazarIngreso(*m_servidor, "Usuario o contraseña incorrectos.");
        LoginPage pagina(*m_estado);
        mostrar(pagina);
        QTest::mouseClick(hijo<QPushButton>(pagina, "entrar"), Qt::LeftButton);
        QTRY_VERIFY(!m_estado->cargando());
        // Qt keeps the interface in its own cache and frees it, so the test must not delete it.
        QAccessibleInterface *a
            = QAccessible::queryAccessibleInterface(hijo<QFrame>(pagina, "cajaError"));
        QCOMPARE(a->role(), QAccessible::AlertMessage);
        QCOMPARE(a->text(QAccessible::Name), QStringLiteral("Usuario o contraseña incorrectos."));
    }

    // The server line says what it is to a reader; a long host is cut with "…" and
    // whole in the tool tip, and the column keeps its width.
    void lineaDeServidorLarga()
    {
        const QString host = QStringLiteral("atencion-al-cliente-premium-de-telecomunicaciones-y-"
                                            "servicios.sucursal-centro.example");
        m_estado->cambiarServidor(QStringLiteral("https://") + host + QStringLiteral(":8443/x"));
        LoginPage pagina(*m_estado);
        mostrar(pagina);
        auto *linea = hijo<QPushButton>(pagina, "lineaServidor");
        QAccessibleInterface *a = QAccessible::queryAccessibleInterface(linea);
        QCOMPARE(a->role(), QAccessible::Button);
        // The name for screen readers is the full host, even where the visible text is shortened.
        QCOMPARE(a->text(QAccessible::Name), QStringLiteral("Servidor: ") + host);
        QCOMPARE(a->text(QAccessible::Description), QStringLiteral("Cambiar servidor"));
        // How much fits is known only once the page has its final width, so the shortened text is
        // waited for.
        QTRY_VERIFY(linea->text().endsWith(QChar(0x2026)));
        // Removing the one character of the ellipsis must leave the beginning of the host, which
        // rules out a cut in the middle.
        QVERIFY(host.startsWith(linea->text().chopped(1)));
        QCOMPARE(linea->toolTip(), host);
        QVERIFY(hijo<QWidget>(pagina, "loginColumna")->width() <= 420);
        QVERIFY(linea->width() <= hijo<QFrame>(pagina, "loginTarjeta")->width());
    }

    // The card stays where it is when the server field or the error box appears.
    void tarjetaQuieta_data()
    {
        QTest::addColumn<bool>("fallido");
        QTest::newRow("server line clicked") << false;
        QTest::newRow("failed sign-in") << true;
    }

    void tarjetaQuieta()
    {
        QFETCH(bool, fallido);
        rechazarIngreso(*m_servidor, "Usuario o contraseña incorrectos.");
        LoginPage pagina(*m_estado);
        mostrar(pagina);
        auto *tarjeta = hijo<QFrame>(pagina, "loginTarjeta");
        auto *logo = hijo<QLabel>(pagina, "loginLogo");
        // Lets pending layout work finish first; otherwise the starting position could be one that
        // the page was about to change anyway.
        QCoreApplication::processEvents();
        // Measured in page coordinates, so a shift of any container between the card and the page
        // would show too.
        const QPoint antes = tarjeta->mapTo(&pagina, QPoint(0, 0));
        const QPoint logoAntes = logo->mapTo(&pagina, QPoint(0, 0));
        if (fallido) {
            QTest::mouseClick(hijo<QPushButton>(pagina, "entrar"), Qt::LeftButton);
            QTRY_VERIFY(hijo<QFrame>(pagina, "cajaError")->isVisible());
        } else {
            QTest::mouseClick(hijo<QPushButton>(pagina, "lineaServidor"), Qt::LeftButton);
        }
        // Holds for both rows, because a failed sign-in also opens the server field. The error box
        // therefore appears together with the field in the second row.
        QTRY_VERIFY(hijo<QLineEdit>(pagina, "servidor")->isVisible());
        QCoreApplication::processEvents();
        QCOMPARE(tarjeta->mapTo(&pagina, QPoint(0, 0)), antes);
        QCOMPARE(logo->mapTo(&pagina, QPoint(0, 0)), logoAntes);
    }

    void enterEnCadaCampo_data()
    {
        QTest::addColumn<QString>("campo");
        QTest::addColumn<bool>("ingresa");
        QTest::addColumn<QString>("siguiente");
        // Here Enter does two things: the focus goes on to the password and a sign-in starts, even
        // though the password is still empty.
        QTest::newRow("Usuario: moves on and signs in") << "usuario" << true << "clave";
        QTest::newRow("Contraseña: signs in") << "clave" << true << "clave";
        QTest::newRow("Servidor: only moves on") << "servidor" << false << "entrar";
    }

    void enterEnCadaCampo()
    {
        QFETCH(QString, campo);
        QFETCH(bool, ingresa);
        QFETCH(QString, siguiente);
        rechazarIngreso(*m_servidor, "No");
        LoginPage pagina(*m_estado);
        mostrarConTeclado(pagina);
        // Opens the server field in all the rows, since a hidden field could not take the focus.
        QTest::mouseClick(hijo<QPushButton>(pagina, "lineaServidor"), Qt::LeftButton);

        // The temporary byte array lives until the end of this statement, so the pointer handed to
        // hijo() stays valid for the whole search.
        auto *edicion = hijo<QLineEdit>(pagina, campo.toLatin1().constData());
        edicion->setFocus();
        QTest::keyClick(edicion, Qt::Key_Return);
        // A sign-in marks the session busy at once.
        QCOMPARE(m_estado->cargando(), ingresa);
        // No events are waited for between the key and this check, so the focus seen is the one
        // the key set, before the rejection can move it.
        QCOMPARE(QApplication::focusWidget(), pagina.findChild<QWidget *>(siguiente));
        QTRY_VERIFY(!m_estado->cargando());
        // Counted after the session is idle again. For the server field it was never busy, and no
        // request may have been sent.
        QCOMPARE(ingresos(*m_servidor), ingresa ? 1 : 0);
    }
};

// Widgets need a full QApplication, which this main creates; the guiless one would not be enough
// here.
QTEST_MAIN(TestLoginPage)
#include "tst_login_page.moc"
