// Screen gallery: renders every screen in its main states to PNG files, from fixture
// data served by the local test server (no organisation server needed).
//
//   QT_QPA_PLATFORM=offscreen galeria [carpeta] [escena...]
//   QT_QPA_PLATFORM=offscreen galeria --escalas [carpeta] [escena...]
//
// The folder defaults to "galeria/". With scene names only those are rendered.
// With --escalas every scene is rendered five times, into the subfolders "1x",
// "2x" (a 2x screen, QT_SCALE_FACTOR=2), "texto-1.5x" (text scaled to 150 %,
// as the desktop's 144 dpi setting does: QT_FONT_DPI=144), "1.25x" (a fractional
// 125 % screen) and "1366x768-1.25x" (a 1366x768 laptop at 125 %: the window as
// small as the program opens it there). "--pantalla=WxH" before the folder renders
// at the size the program's window takes on a screen of W by H pixels.
// To add a screen, write a function that returns the widget in the wanted state
// and add a line to the table `escenas` at the end of this file.

#include "actualizador.h"
#include "app_state.h"
#include "corvana_version.h"
#include "geometria_ventana.h"
#include "insignias.h"
#include "llavero.h"
#include "llavero_memoria.h"
#include "local_server.h"
#include "login_page.h"
#include "panel_lienzo.h"
#include "panel_page.h"
#include "panel_resumen.h"
#include "shell.h"
#include "tarea.h"
#include "theme.h"

#include <QApplication>
#include <QComboBox>
#include <QCoroTask>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QStandardPaths>
#include <QTextStream>
#include <QTimer>
#include <QtMath>
#include <functional>
#include <memory>

using namespace corvana;
using corvana::test::LocalServer;
using corvana::test::Reply;

namespace {

// Lets the event loop run: answers arrive, layouts settle, timers tick.
void esperar(int ms)
{
    // A nested loop, so replies, timers and slots run before this returns. Callers must expect
    // widgets and session to have changed meanwhile.
    QEventLoop bucle;
    QTimer::singleShot(ms, &bucle, &QEventLoop::quit);
    bucle.exec();
}

// Runs the loop until `listo` holds, at most `ms` milliseconds.
bool esperarHasta(const std::function<bool()> &listo, int ms = 5000)
{
    // The condition is tested before the first wait, so one that already holds costs no time. It
    // is tested once more at the end, so the result tells the state after the last wait and not
    // merely that time ran out.
    QElapsedTimer reloj;
    reloj.start();
    while (!listo() && reloj.elapsed() < ms)
        esperar(10);
    return listo();
}

QByteArray ahoraMenos(qint64 segundos)
{
    // Start times are counted back from the present, so the pictures show the same elapsed time on
    // any day: 3723 seconds ago reads as 1 h 2 min 3 s.
    return QByteArray::number(QDateTime::currentSecsSinceEpoch() - segundos);
}

QByteArray empleadaJson()
{
    // The time is joined without quotes to make it a JSON number, and the last two braces close
    // "state" and the user. The value is fixed when the function runs.
    return R"({"id":11,"name":"Ana María López","username":"ana.lopez","roles":["agente"],)"
           R"("is_employee":true,"can_view_panel":false,"campaign":"Soporte técnico",)"
           R"("state":{"state_type_id":2,"name":"En llamada","color":"#0089FF","started_at":)"
        + ahoraMenos(3723) + "}}";
}

QByteArray supervisorJson()
{
    // Has a position where the employee has a campaign, and no "state" member at all.
    return R"({"id":3,"name":"Carlos Ruiz Peña","username":"cruiz","roles":["admin","supervisor"],)"
           R"("is_employee":false,"can_view_panel":true,"position":"Jefe de operaciones"})";
}

QByteArray estadosJson()
{
    // The last state has no colour, so the screens also have to draw one without it.
    return R"([{"id":1,"name":"Disponible","color":"#16A34A"},{"id":2,"name":"En llamada","color":"#0089FF"},)"
           R"({"id":3,"name":"Pausa activa","color":"#F5A524"},{"id":4,"name":"Almuerzo","color":"#E5484D"},)"
           R"({"id":5,"name":"Capacitación","color":"#7C3AED"},{"id":6,"name":"Baño"}])";
}

QByteArray panelJson()
{
    // Null pointers leave members out altogether, which differs from sending them as null. Texts
    // go in unescaped, so they must not contain quotes or backslashes; `extra` has to start with
    // its own comma.
    auto fila = [](const char *id, const char *nombre, const char *campana, const char *estado,
                    const char *color, qint64 hace, const char *extra = "") {
        QByteArray f = QByteArray(R"({"id":)") + id + R"(,"name":")" + nombre + '"';
        if (campana)
            f += QByteArray(R"(,"campaign":")") + campana + '"';
        if (estado)
            f += QByteArray(R"(,"state":{"state_type_id":1,"name":")") + estado + R"(","color":")"
                + color + R"(","started_at":)" + ahoraMenos(hace) + "}";
        return f + extra + "}";
    };
    // The rows cover the panel's cases: overtime in the third, a state older than a day in the
    // fifth (98000 s is 27 h 13 min 20 s), and neither campaign nor state in the sixth, whose time
    // is ignored.
    return "[" + fila("1", "Ana María López", "Soporte técnico", "En llamada", "#0089FF", 3723)
        + "," + fila("2", "Luis Gómez", "Soporte técnico", "Disponible", "#16A34A", 125) + ","
        + fila("3", "Marta Díaz Villanueva de la Fuente", "Soporte técnico", "Almuerzo", "#E5484D",
            1800, R"(,"overtime_until":"19:30")")
        + "," + fila("4", "Pedro Sanz", "Ventas", "Pausa activa", "#F5A524", 400) + ","
        + fila("5", "Lucía Ortega", "Ventas", "Capacitación", "#7C3AED", 98000) + ","
        + fila("6", "Jorge Medina", nullptr, nullptr, nullptr, 0) + "]";
}

QByteArray novedadesJson()
{
    // CORVANA_VERSION is pasted between the raw strings at compile time, so it must be a string
    // literal. The first release listed is thus the one this program was built as.
    return R"({"acerca_de":{"nombre":"Corvana Ruviroda","para_que_sirve":"Registra tu jornada y tus estados de )"
           R"(trabajo, y muestra a los supervisores el panel en vivo de su equipo.","puntos":["Cambia de estado )"
           R"(con un clic","Extiende tu jornada cuando lo necesites","Panel en vivo para supervisores"],)"
           R"("hecho_por":"el equipo de Operaciones"},)"
           R"("manual":[{"icono":"estado","titulo":"Cambiar mi estado","pasos":["Abre Mi estado.",)"
           R"("Toca el estado en el que estás ahora."]},{"icono":"trabajando","titulo":"Seguir trabajando",)"
           R"("pasos":["Pulsa Sigo trabajando.","Elige cuántos minutos más."]},{"icono":"actualizar",)"
           R"("titulo":"Actualizar la aplicación","pasos":["Cuando veas el punto verde, abre Acerca de."]}],)"
           R"("versiones":[{"v":")" CORVANA_VERSION
           R"(","fecha":"2025-03-01","cambios":["Panel agrupado por )"
           R"(campaña","Nuevo botón Sigo trabajando"]},{"v":"1.1.0","fecha":"2025-01-15","cambios":)"
           R"(["Correcciones"]}]})";
}

// Long and unusual real-world texts: a 60-character name and campaign, a
// 40-character state name, emoji, right-to-left script, combining marks, and a
// name of 1,000 characters.
const QByteArray nombreLargo = "Maximiliano Alejandro de la Santísima Trinidad Fernández Paz";
// Used for more than campaigns: it also serves as a position, a release date and, without its
// spaces, a host name.
const QByteArray campanaLarga = "Atención al cliente prémium de telecomunicaciones y servicio";
const QByteArray estadoLargo = "Capacitación obligatoria: ciberseguridad";

QByteArray nombreDeMilCaracteres()
{
    // The size counts UTF-8 bytes, and "Larguísimo " takes 12 because of the accented letter. 84
    // turns give 1008 bytes, and the cut to 1000 leaves 83 whole words and "Larg", so it does not
    // split a character.
    QByteArray nombre;
    while (nombre.size() < 1000)
        nombre += "Larguísimo ";
    return nombre.left(1000);
}

QByteArray empleadaLargaJson()
{
    // The state is null here; the one on the screen comes from the employee route that
    // empleadoLargo sets.
    return R"({"id":12,"name":")" + nombreLargo + R"(","username":"max","roles":["agente",)"
        + R"("coordinadora de turnos de fin de semana"],"is_employee":true,"can_view_panel":false,)"
        + R"("campaign":")" + campanaLarga + R"(","state":null})";
}

QByteArray supervisorLargoJson()
{
    return R"({"id":13,"name":")" + nombreLargo + R"(","username":"max","roles":["supervisor"],)"
        + R"("is_employee":false,"can_view_panel":true,"position":")" + campanaLarga + R"("})";
}

void empleadoLargo(LocalServer &s)
{
    // Takes the place of the default routes of Contexto. The current state below has id 7, which
    // is also in this list, so the long name appears both as the state in force and as one to
    // choose.
    s.route("GET", "/api/v1/estados",
        Reply::json(200,
            R"([{"id":1,"name":"Disponible","color":"#16A34A"},{"id":7,"name":")" + estadoLargo
                + R"(","color":"#7C3AED"},{"id":8,"name":"Supercalifragilisticoespialidosamente",)"
                + R"("color":"#0089FF"},{"id":9,"name":"Pausa 😴☕ larga","color":"#F5A524"}])"));
    s.route("GET", "/api/v1/empleado", [](const test::Request &) {
        return Reply::json(200,
            R"({"state":{"state_type_id":7,"name":")" + estadoLargo
                + R"(","color":"#7C3AED","started_at":)" + ahoraMenos(4000) + "}}");
    });
}

void panelLargo(LocalServer &s)
{
    auto fila = [](int id, const QByteArray &nombre, const QByteArray &campana,
                    const QByteArray &estado, const char *extra = "") {
        // The id is added to the age, so the rows start at different moments: 3601 s ago for row
        // 1, 3605 s for row 5.
        return R"({"id":)" + QByteArray::number(id) + R"(,"name":")" + nombre + R"(","campaign":")"
            + campana + R"(","state":{"state_type_id":1,"name":")" + estado
            + R"(","color":"#7C3AED","started_at":)" + ahoraMenos(3600 + id) + "}" + extra + "}";
    };
    // The rows are built once, when the route is set, so reloads bring the same start times and no
    // apparent change.
    s.route("GET", "/api/v1/panel",
        Reply::json(200,
            "[" + fila(1, nombreLargo, campanaLarga, estadoLargo, R"(,"overtime_until":"19:30")")
                + "," + fila(2, "Zoë 👩🏽‍💻 Núñez 🚀", campanaLarga, "En llamada")
                + "," + fila(3, "محمد عبد الرحمن", campanaLarga, "متاح للعمل") + ","
                + fila(4, "Z̷a̷l̷g̷o̷ C̸o̸m̸b̸i̸n̸a̸d̸o̸", "Ventas", estadoLargo) + ","
                + fila(5, nombreDeMilCaracteres(), nombreDeMilCaracteres(), nombreDeMilCaracteres())
                + "]"));
}

void acercaLargo(LocalServer &s)
{
    // Long texts go where short ones are expected, the version and the date, next to an empty
    // manual and a release without changes.
    s.route("GET", "/api/v1/app/novedades",
        Reply::json(200,
            R"({"acerca_de":{"nombre":")" + nombreLargo + " " + campanaLarga
                + R"(","para_que_sirve":"Registra tu jornada."},"manual":[],"versiones":[)"
                + R"({"v":")" + nombreDeMilCaracteres() + R"(","fecha":")" + campanaLarga
                + R"(","cambios":["a"]},{"v":"1.0.0","fecha":"2025-01-01","cambios":[]}]})"));
}

// The fixture server and one session object per scene.
struct Contexto
{
    LocalServer servidor;
    // Declared after the server, so it is destroyed before it: the session never outlives the
    // server it talks to.
    std::unique_ptr<AppState> estado;

    Contexto()
    {
        // Listening comes first because nuevoEstado later hands this server's address to the
        // session.
        servidor.listen();
        servidor.route("GET", "/api/v1/estados", Reply::json(200, estadosJson()));
        // A function rather than a ready reply, so that the start time is worked out at each
        // request. Answers without times can be stored once.
        servidor.route("GET", "/api/v1/empleado", [](const test::Request &) {
            return Reply::json(200,
                R"({"state":{"state_type_id":2,"name":"En llamada","color":"#0089FF",)"
                R"("started_at":)"
                    + ahoraMenos(3723) + "}}");
        });
        servidor.route("GET", "/api/v1/empleado/heartbeat", Reply::json(200, R"({"ok":true})"));
        servidor.route("GET", "/api/v1/panel",
            [](const test::Request &) { return Reply::json(200, panelJson()); });
        servidor.route("GET", "/api/v1/app/novedades", Reply::json(200, novedadesJson()));
        servidor.route("POST", "/api/v1/logout", Reply::json(200, "{}"));
    }

    // A fresh, restored session (signed out) on the fixture server.
    AppState &nuevoEstado(bool servidorPorDefecto = false)
    {
        // Settings and the update on offer are shared by the whole process. Both are reset here,
        // or one scene's server address or update mark could show up in the next picture.
        QSettings().clear();
        Actualizador::estado().setValor(std::nullopt);
        // Destroys the session of an earlier call in the same context, so references returned by
        // that call are no longer valid.
        estado = std::make_unique<AppState>(std::make_unique<LlaveroMemoria>());
        QCoro::waitFor(estado->init());
        // Left out for the empty login screen, which shows the address the program starts with.
        if (!servidorPorDefecto)
            estado->cambiarServidor(servidor.url());
        return *estado;
    }

    AppState &conectado(const QByteArray &yo)
    {
        // nuevoEstado has to come before the sign-in, because it replaces the session. Routes set
        // earlier by the scene stay in force, except for login and "/yo", which are set here.
        AppState &e = nuevoEstado();
        servidor.route("POST", "/api/v1/login", Reply::json(200, R"({"token":"galeria"})"));
        servidor.route(
            "GET", "/api/v1/yo", [yo](const test::Request &) { return Reply::json(200, yo); });
        // Any user and password would do, as the route answers with a token regardless. waitFor
        // runs the event loop until the sign-in ends.
        QCoro::waitFor(e.login(QStringLiteral("galeria"), QStringLiteral("galeria")));
        // Without a user the scene would be drawn in the wrong state, so the whole run aborts
        // rather than save a misleading picture.
        if (!e.usuario())
            qFatal("fixture sign-in failed");
        return e;
    }
};

using Montaje = std::function<QWidget *(Contexto &)>;

// The name selects the scene on the command line and also names its PNG, so two equal names would
// overwrite each other's file. It is read as Latin-1. The widget that `montar` returns passes to
// the caller, which deletes it before the context.
struct Escena
{
    const char *nombre;
    Montaje montar;
};

QWidget *loginVacio(Contexto &c)
{
    // Keeps the default server; nothing is sent, since no button is pressed.
    return new LoginPage(c.nuevoEstado(true));
}

// The login screen with a user and a password typed in and "Entrar" pressed.
LoginPage *loginEnviado(AppState &e)
{
    // The fields are found by object name, and findChild gives null when there is none, so a
    // renamed field in LoginPage has to be renamed here too. The click only starts the sign-in:
    // its answer needs the event loop to run.
    auto *vista = new LoginPage(e);
    vista->findChild<QLineEdit *>(QStringLiteral("usuario"))->setText(QStringLiteral("ana.lopez"));
    vista->findChild<QLineEdit *>(QStringLiteral("clave"))->setText(QStringLiteral("secreto"));
    vista->findChild<QPushButton *>(QStringLiteral("entrar"))->click();
    return vista;
}

QWidget *loginOcupado(Contexto &c)
{
    AppState &e = c.nuevoEstado();
    Reply nunca;
    nunca.neverAnswer = true;
    // Set before the click, so the request stays unanswered and the screen is still busy when main
    // takes the picture.
    c.servidor.route("POST", "/api/v1/login", nunca);
    return loginEnviado(e);
}

QWidget *loginError(Contexto &c)
{
    AppState &e = c.nuevoEstado();
    c.servidor.route("POST", "/api/v1/login",
        Reply::json(422, R"({"message":"Usuario o contraseña incorrectos."})"));
    LoginPage *vista = loginEnviado(e);
    // Both conditions are needed: before the request starts the session is not loading either, but
    // it has no error yet. The result is not used, so after five seconds the screen is drawn as it
    // stands.
    esperarHasta([&e] { return !e.cargando() && e.error(); });
    return vista;
}

// The shell signed in as `yo` on entry `seleccion`, after `rutas` has changed what
// the server answers; with `actualizacion`, an update is on offer.
Montaje shell(QByteArray (*yo)(), int seleccion = 0, bool actualizacion = false,
    std::function<void(LocalServer &)> rutas = {})
{
    // `yo` is kept as a function and called only when the scene is built. A ready text would carry
    // a start time from program start-up, and the elapsed time would grow with each scene rendered
    // before it.
    return [yo, seleccion, actualizacion, rutas](Contexto &c) -> QWidget * {
        // Routes change before the sign-in, so the first requests of the session and the shell
        // already get the scene's answers.
        if (rutas)
            rutas(c.servidor);
        AppState &e = c.conectado(yo());
        // Must follow conectado, whose fresh session clears the update on offer.
        if (actualizacion)
            Actualizador::estado().setValor(Actualizacion{true, QStringLiteral("9.9.9")});
        auto *s = new HomeShell(e);
        s->elegir(seleccion);
        return s;
    };
}

// ---- Employee status, live panel, about and this-computer screens -----------------

// One content screen: the shell on entry `seleccion`, as `shell` makes it.
Montaje vistaDe(QByteArray (*yo)(), int seleccion, std::function<void(LocalServer &)> rutas)
{
    // The route change is required here and no update is offered; pass an empty function to keep
    // the default answers.
    return shell(yo, seleccion, false, std::move(rutas));
}

void empleadoSinEstado(LocalServer &s)
{
    // An explicit null, the employee signed in but in no state.
    s.route("GET", "/api/v1/empleado", Reply::json(200, R"({"state":null})"));
}

void empleadoMasDeUnDia(LocalServer &s)
{
    // 27 * 3600 + 15 * 60 = 98100 s, so the time on screen has to show 27 h 15 min, past one day.
    s.route("GET", "/api/v1/empleado", [](const test::Request &) {
        return Reply::json(200,
            R"({"state":{"state_type_id":5,"name":"Capacitación","color":"#7C3AED","started_at":)"
                + ahoraMenos(27 * 3600 + 15 * 60) + "}}");
    });
}

void panelVacio(LocalServer &s)
{
    s.route("GET", "/api/v1/panel", Reply::json(200, "[]"));
}

void panelDiezMil(LocalServer &s)
{
    static const char *estados[][2] = {{"Disponible", "#16A34A"}, {"En llamada", "#0089FF"},
        {"Pausa activa", "#F5A524"}, {"Almuerzo", "#E5484D"}};
    // Built as one text, once, with remainders spreading the cases: 40 campaigns of 250 people,
    // overtime for each ninth row and no state for one in six.
    QByteArray json = "[";
    for (int i = 0; i < 10000; ++i) {
        if (i)
            json += ',';
        json += R"({"id":)" + QByteArray::number(i) + R"(,"name":"Persona )" + QByteArray::number(i)
            + R"(","campaign":"Campaña )" + QByteArray::number(i % 40 + 1) + '"';
        if (i % 9 == 0)
            json += R"(,"overtime_until":"20:00")";
        // This branch closes the row itself and skips the rest. Overtime never meets it: a
        // multiple of 9 leaves remainder 0 when divided by 3, and these rows leave 2.
        if (i % 6 == 5) {
            json += R"(,"state":null})";
            continue;
        }
        // Ages repeat within 20000 s: row 540 started 19980 s ago, and row 541 wraps round to 17
        // s.
        json += QByteArray(R"(,"state":{"state_type_id":1,"name":")") + estados[i % 4][0]
            + R"(","color":")" + estados[i % 4][1] + R"(","started_at":)"
            + ahoraMenos(i * 37 % 20000) + "}}";
    }
    json += "]";
    s.route("GET", "/api/v1/panel", Reply::json(200, json));
}

void acercaCargando(LocalServer &s)
{
    // The request stays open, so the screen remains in its loading state for the picture.
    Reply nunca;
    nunca.neverAnswer = true;
    s.route("GET", "/api/v1/app/novedades", nunca);
}

void acercaVacio(LocalServer &s)
{
    // A valid answer with nothing in it, unlike the request that never ends: the screen has loaded
    // but has no text to show.
    s.route("GET", "/api/v1/app/novedades", Reply::json(200, R"({"versiones":[]})"));
}

void acercaTerceraActual(LocalServer &s)
{
    // Two other releases come before the installed one, which has no date. "nombre" is left out as
    // well, and one manual entry has the icon "otro", not used in the common fixture.
    s.route("GET", "/api/v1/app/novedades",
        Reply::json(200,
            R"({"acerca_de":{"para_que_sirve":"Registra tu jornada y tus estados de trabajo.",)"
            R"("puntos":["Cambia de estado con un clic","Panel en vivo para supervisores"],)"
            R"("hecho_por":"el equipo de Operaciones"},)"
            R"("manual":[{"icono":"estado","titulo":"Cambiar mi estado","pasos":["Abre Mi estado.",)"
            R"("Toca el estado en el que estás ahora."]},{"icono":"otro","titulo":"Otras dudas",)"
            R"("pasos":["Pregunta a tu supervisor."]}],)"
            R"("versiones":[{"v":"1.4.0","fecha":"2025-06-01","cambios":["Modo oscuro","Atajos"]},)"
            R"({"v":"1.3.0","fecha":"2025-04-10","cambios":["Correcciones"]},)"
            R"({"v":")" CORVANA_VERSION R"(","cambios":["Panel agrupado por campaña"]}]})"));
}

// The same, scrolled to the end so the installed (third) release shows.
QWidget *acercaTerceraActualAbajo(Contexto &c)
{
    QWidget *s = vistaDe(empleadaJson, 1, acercaTerceraActual)(c);
    // The scroll range exists only after the answer has arrived and the layout is done, so the
    // jump waits 300 ms. It must stay below the 400 ms that main waits before the picture. With
    // `s` as context, the timer does nothing if the widget has gone.
    QTimer::singleShot(300, s, [s] {
        for (QScrollArea *area : s->findChildren<QScrollArea *>())
            area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
    });
    return s;
}

// The employee screen with the "Sigo trabajando" dialog open.
QWidget *empleadoDialogo(Contexto &c)
{
    AppState &e = c.conectado(empleadaJson());
    auto *s = new HomeShell(e);
    s->elegir(0);
    // The scene shows the window itself, because the button must be there before it can be clicked
    // and that takes the server's answers. main sets the final size later.
    s->resize(1100, 720);
    s->show();
    esperar(200);
    // Takes the first PillButton in the shell; if there is none, the screen is drawn without the
    // dialog.
    if (auto *pildora = s->findChild<PillButton *>())
        pildora->click();
    return s;
}

QWidget *loginLargo(Contexto &c)
{
    AppState &e = c.nuevoEstado();
    // The constant is UTF-8, so it is decoded before its spaces are taken out. The address is only
    // shown: this scene sends no sign-in to it.
    e.cambiarServidor(QStringLiteral("https://") + QString::fromUtf8(campanaLarga).remove(' ')
        + QStringLiteral(".sucursal-centro.empresa-muy-larga.example:8443/ruta"));
    return new LoginPage(e);
}

// The employee screen while a state change waits for the server: that button is busy.
QWidget *empleadoCambiando(Contexto &c)
{
    Reply nunca;
    nunca.neverAnswer = true;
    // Only the change of state hangs; the sign-in and the loading of the screen are answered as
    // usual.
    c.servidor.route("POST", "/api/v1/empleado/estado", nunca);
    AppState &e = c.conectado(empleadaJson());
    auto *s = new HomeShell(e);
    s->resize(1100, 720);
    s->show();
    esperar(200);
    const QList<QAbstractButton *> botones = s->findChildren<QAbstractButton *>();
    // The button is found by its accessible name, which has to match a state in estadosJson. The
    // wait above lets that list arrive, as the buttons depend on it.
    for (QAbstractButton *b : botones)
        if (b->accessibleName() == QLatin1String("Pausa activa"))
            b->click();
    return s;
}

// The panel while its reloads fail: the top bar says "Sin conexión".
QWidget *panelSinConexion(Contexto &c)
{
    AppState &e = c.conectado(supervisorJson());
    // Set after the sign-in, so only the panel fails. The reload below is awaited, so its failure
    // is known before the picture is taken.
    c.servidor.route("GET", "/api/v1/panel", Reply::json(503, "{}"));
    auto *s = new HomeShell(e);
    QCoro::waitFor(e.refrescarPanel());
    return s;
}

// The panel screen inside the shell, with `ajustar` applied once its rows are in.
Montaje panelCon(std::function<void(PanelVista &, Contexto &)> ajustar)
{
    // The window is shown and the loop run for 100 ms so that the panel's rows are in before
    // `ajustar` acts on them. The sizes match main's default.
    return [ajustar](Contexto &c) -> QWidget * {
        AppState &e = c.conectado(supervisorJson());
        auto *s = new HomeShell(e);
        s->elegir(0);
        s->resize(1100, 720);
        s->show();
        esperar(100);
        if (auto *vista = s->findChild<PanelVista *>())
            ajustar(*vista, c);
        return s;
    };
}

// Chooses the chips of these states in the summary row.
void elegirEstados(PanelVista &vista, const QStringList &nombres)
{
    // Each matching chip is clicked once, which chooses it from a freshly opened panel. Names with
    // no chip are passed over.
    for (ChipEstado *b : vista.resumen()->botones())
        if (nombres.contains(b->nombre()))
            b->click();
}

// Luis changes state on a reload: his card is marked.
void panelResaltado(PanelVista &, Contexto &c)
{
    // The panel already holds Luis as "Disponible" from its first load, and the reload brings
    // "Almuerzo"; the mark comes from that difference. The replaced text must match what panelJson
    // writes, member order included, and occurs only in his row.
    c.servidor.route("GET", "/api/v1/panel", [](const test::Request &) {
        QByteArray json = panelJson();
        json.replace(
            R"("name":"Disponible","color":"#16A34A")", R"("name":"Almuerzo","color":"#E5484D")");
        return Reply::json(200, json);
    });
    // Awaited, so the new rows are in when the scene is returned.
    QCoro::waitFor(c.estado->refrescarPanel());
}

// A hundred states of long names: the summary keeps to three lines and scrolls.
void panelCienEstados(LocalServer &s)
{
    QByteArray json = "[";
    for (int i = 0; i < 100; ++i) {
        if (i)
            json += ',';
        // Each row has its own state id and name, so no two share a chip. Colours start at
        // 0x100000 to have six hex digits: row 1 gives #102345 and row 99 #1da3af.
        json += R"({"id":)" + QByteArray::number(i) + R"(,"name":"Persona )" + QByteArray::number(i)
            + R"(","campaign":"Campaña )" + QByteArray::number(i % 3)
            + R"(","state":{"state_type_id":)" + QByteArray::number(i)
            + R"(,"name":"Estado con un nombre bastante largo número )" + QByteArray::number(i)
            + R"(","color":"#)" + QByteArray::number(0x100000 + i * 0x2345, 16).right(6)
            + R"(","started_at":)" + ahoraMenos(60 * i) + "}}";
    }
    s.route("GET", "/api/v1/panel", Reply::json(200, json + "]"));
}

// Scenes are rendered in this order. The table is built before main, when there is no QApplication
// yet, so entries may only store functions, and widgets are created when `montar` is called. In
// the shell, entry 1 is the about screen and entry 2 this computer.
const QList<Escena> escenas = {
    {"login_vacio", loginVacio},
    {"login_ocupado", loginOcupado},
    {"login_error", loginError},
    {"shell_empleado", shell(empleadaJson)},
    {"shell_empleado_actualizacion", shell(empleadaJson, 0, true)},
    {"shell_supervisor", shell(supervisorJson)},
    {"shell_supervisor_actualizacion", shell(supervisorJson, 0, true)},
    {"shell_acerca", shell(empleadaJson, 1, true)},
    {"shell_computadora", shell(supervisorJson, 2)},
    {"empleado_sin_estado", vistaDe(empleadaJson, 0, empleadoSinEstado)},
    {"empleado_mas_de_un_dia", vistaDe(empleadaJson, 0, empleadoMasDeUnDia)},
    {"empleado_dialogo", empleadoDialogo},
    {"panel_vacio", vistaDe(supervisorJson, 0, panelVacio)},
    {"panel_diez_mil", vistaDe(supervisorJson, 0, panelDiezMil)},
    {"panel_filtro", panelCon([](PanelVista &v, Contexto &) {
         // Both names are states in panelJson; a name that is not there would leave the filter
         // unset.
         elegirEstados(v, {QStringLiteral("Almuerzo"), QStringLiteral("En llamada")});
     })},
    {"panel_orden_tiempo",
        panelCon([](PanelVista &v, Contexto &) { v.orden()->setCurrentIndex(1); })},
    {"panel_plegado", panelCon([](PanelVista &v, Contexto &) {
         // Must be spelled as the campaign in panelJson, which has three people in it.
         v.lienzo()->setPlegado(QStringLiteral("Soporte técnico"), true);
     })},
    {"panel_resaltado", panelCon(panelResaltado)},
    {"panel_cien_estados", vistaDe(supervisorJson, 0, panelCienEstados)},
    {"acerca_cargando", vistaDe(empleadaJson, 1, acercaCargando)},
    {"acerca_vacio", vistaDe(empleadaJson, 1, acercaVacio)},
    {"acerca_tercera_actual", vistaDe(empleadaJson, 1, acercaTerceraActual)},
    {"acerca_tercera_actual_abajo", acercaTerceraActualAbajo},
    {"computadora", vistaDe(empleadaJson, 2, [](LocalServer &) {})},
    {"empleado_cambiando", empleadoCambiando},
    {"panel_sin_conexion", panelSinConexion},
    {"largos_login", loginLargo},
    {"largos_empleado", vistaDe(empleadaLargaJson, 0, empleadoLargo)},
    {"largos_panel", vistaDe(supervisorLargoJson, 0, panelLargo)},
    {"largos_acerca", vistaDe(empleadaLargaJson, 1, acercaLargo)},
    {"largos_computadora",
        [](Contexto &c) -> QWidget * {
            // The address changes only after the sign-in, which needs the fixture server to
            // answer.
            QWidget *s = vistaDe(empleadaLargaJson, 2, [](LocalServer &) {})(c);
            c.estado->cambiarServidor(QStringLiteral("https://")
                + QString::fromUtf8(nombreDeMilCaracteres()).remove(' ')
                + QStringLiteral(".example"));
            return s;
        }},
};

// Renders the scenes again in three child processes, one per screen setting.
int todasLasEscalas(const QString &carpeta, const QStringList &nombres)
{
    // Qt reads these variables when the application starts, so each setting needs a process of its
    // own. A null member means that nothing is set or passed.
    const struct
    {
        const char *subcarpeta;
        const char *variable;
        const char *valor;
        const char *pantalla;
    } variantes[] = {{"1x", nullptr, nullptr, nullptr}, {"2x", "QT_SCALE_FACTOR", "2", nullptr},
        {"texto-1.5x", "QT_FONT_DPI", "144", nullptr},
        {"1.25x", "QT_SCALE_FACTOR", "1.25", nullptr},
        {"1366x768-1.25x", "QT_SCALE_FACTOR", "1.25", "--pantalla=1366x768"}};
    int fallos = 0;
    for (const auto &v : variantes) {
        QProcess hijo;
        QProcessEnvironment entorno = QProcessEnvironment::systemEnvironment();
        if (v.variable)
            entorno.insert(QString::fromLatin1(v.variable), QString::fromLatin1(v.valor));
        hijo.setProcessEnvironment(entorno);
        hijo.setProcessChannelMode(QProcess::ForwardedChannels);
        QStringList argumentos{QDir(carpeta).filePath(QString::fromLatin1(v.subcarpeta))};
        // Goes before the folder, since main looks for this option first and takes the next
        // argument as the folder. "--escalas" is not passed on, so a child renders and does not
        // start children of its own.
        if (v.pantalla)
            argumentos.prepend(QString::fromLatin1(v.pantalla));
        hijo.start(QCoreApplication::applicationFilePath(), argumentos + nombres);
        // Waits without a time limit. A child that does not start, crashes or returns an error
        // counts as a failure, and the remaining settings are still rendered.
        if (!hijo.waitForFinished(-1) || hijo.exitStatus() != QProcess::NormalExit
            || hijo.exitCode() != 0)
            ++fallos;
    }
    return fallos == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // Fixture sessions must not touch the user's own preferences.
    QStandardPaths::setTestModeEnabled(true);
    // These two names decide which settings QSettings opens by default. nuevoEstado clears those
    // settings, so the names must be set before any scene is built.
    QApplication::setOrganizationName(QStringLiteral("corvana-galeria"));
    QApplication::setApplicationName(QStringLiteral("galeria"));
    torvikTheme(app);

    // QApplication has already taken out the options Qt itself understands; mid(1) drops the
    // program's name.
    QStringList args = app.arguments().mid(1);
    const bool escalas = !args.isEmpty() && args.first() == QLatin1String("--escalas");
    if (escalas)
        args.removeFirst();
    // The window's size: as the program opens it on the given screen, else its own.
    QSize tamano(1100, 720);
    if (!args.isEmpty() && args.first().startsWith(QLatin1String("--pantalla="))) {
        const QStringList lados = args.takeFirst().section(u'=', 1).split(u'x');
        const QScreen *pantalla = QGuiApplication::primaryScreen();
        // The option gives physical pixels while widgets use logical ones. At a factor of 1.25,
        // 1366x768 becomes 1092x614, rounded down so the window never exceeds the screen.
        const qreal escala = pantalla ? pantalla->devicePixelRatio() : 1.0;
        // Without exactly two parts the option is ignored and the default size stays.
        if (lados.size() == 2) {
            const QRect disponible(
                0, 0, qFloor(lados.at(0).toInt() / escala), qFloor(lados.at(1).toInt() / escala));
            tamano = geometriaInicial(disponible).ventana.size();
        }
    }
    // The first argument left is the folder, so to choose scenes the folder has to be given too.
    const QString carpeta = args.isEmpty() ? QStringLiteral("galeria") : args.takeFirst();
    // Leaves before the folder is made: each child makes its own subfolder, and mkpath creates the
    // parents as well.
    if (escalas)
        return todasLasEscalas(carpeta, args);
    if (!QDir().mkpath(carpeta)) {
        QTextStream(stderr) << "No se pudo crear " << carpeta << '\n';
        return 1;
    }

    int fallos = 0;
    for (const Escena &escena : escenas) {
        const QString nombre = QString::fromLatin1(escena.nombre);
        if (!args.isEmpty() && !args.contains(nombre))
            continue;
        // A new server and session for each scene, so routes changed by one do not reach the next.
        Contexto contexto;
        std::unique_ptr<QWidget> vista(escena.montar(contexto));
        // Overrides the size that some scenes set for themselves, so all pictures of a run start
        // from the same window size.
        vista->resize(tamano);
        vista->show();
        // Scenes rely on this wait: the delayed scroll at 300 ms has to happen within it.
        esperar(400); // answers, layouts and the first ticks
        const QString archivo = QDir(carpeta).filePath(nombre + QStringLiteral(".png"));
        // A file that cannot be written is reported and counted, and the other scenes go on.
        if (vista->grab().save(archivo)) {
            QTextStream(stdout) << archivo << '\n';
        } else {
            QTextStream(stderr) << "No se pudo escribir " << archivo << '\n';
            ++fallos;
        }
        // The order matters: the widgets were built on a reference to the session, so they go
        // first. The loop then runs for a moment, while the server still exists, to carry out
        // deletions left for later.
        vista.reset();
        contexto.estado.reset();
        esperar(20); // deferred deletions
    }
    Actualizador::estado().setValor(std::nullopt);
    // todasLasEscalas reads this code from its children, so one failed picture marks that whole
    // setting as failed.
    return fallos == 0 ? 0 : 1;
}
