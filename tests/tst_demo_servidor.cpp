// The demo server seen through the program's own client: every answer must decode into
// the records the screens use, reflect the signed-in account and really change with the
// employee's actions.

#include "api_client.h"
#include "corvana_version.h"
#include "demo_api.h"
#include "demo_datos.h"
#include "local_server.h"
#include "pusher_server.h"
#include "red_espera.h"

#include <QDateTime>
#include <QSet>
#include <QTest>
#include <nlohmann/json.hpp>

using namespace corvana;
using corvana::test::Desenlace;
using corvana::test::esperar;

namespace {

// init() hands this password to the demo API and sesion() signs in with it, so both sides stay in
// step when it changes.
const QString clave = QStringLiteral("clave-demo");
const QString noAutenticado = QStringLiteral("No autenticado.");
const QString noEsEmpleado = QStringLiteral("Esta cuenta no es de un empleado.");

// Matches by display name and returns a pointer into the list it was given, or null when no row
// has that name. The caller must keep the list alive and unchanged while it uses the row.
const EmpleadoPanel *filaDe(const QList<EmpleadoPanel> &panel, const QString &nombre)
{
    for (const auto &fila : panel) {
        if (fila.name == nombre)
            return &fila;
    }
    return nullptr;
}

} // namespace

// init() builds a new server and new demo data before each test, so a state change, a leave or a
// logout in one test does not show in the next.
class TestDemoServidor : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void siembraUnEmpleadoYUnSupervisor();
    void login_data();
    void login();
    void sinTokenValidoCadaLlamadaEs401_data();
    void sinTokenValidoCadaLlamadaEs401();
    void llamadasDelEmpleadoCambianLosDatosSembrados();
    void supervisorVeElPanelYElCanal();
    void novedadesParaAcercaDe();
    void logoutTerminaElToken();

private:
    // Signs in through the client and returns a client holding the session's token.
    ApiClient sesion(const QString &usuario);

    // Declared in the order init() builds them: the later objects are constructed from the earlier
    // ones, so destruction in reverse order takes the borrowers first.
    std::unique_ptr<test::LocalServer> m_servidor;
    std::unique_ptr<test::PusherServer> m_tiempoReal;
    std::unique_ptr<demo::DatosDemo> m_datos;
    std::unique_ptr<demo::ApiDemo> m_api;
};

void TestDemoServidor::init()
{
    m_servidor = std::make_unique<test::LocalServer>();
    // When this fails, init() returns here and Qt Test skips the test function; the pointers not
    // yet filled stay null, which cleanup() copes with.
    QVERIFY(m_servidor->listen());
    m_tiempoReal = std::make_unique<test::PusherServer>(
        *m_servidor, QLatin1String(demo::DatosDemo::claveTiempoReal), QStringLiteral("secreto"));
    m_datos = std::make_unique<demo::DatosDemo>(QDateTime::currentSecsSinceEpoch(), 20261216);
    m_api = std::make_unique<demo::ApiDemo>(*m_servidor, *m_datos, clave, m_tiempoReal.get());
}

void TestDemoServidor::cleanup()
{
    // Reverse order of construction: the API was given the other three objects and the realtime
    // server was given the HTTP server, so each goes before what it was built on.
    m_api.reset();
    m_datos.reset();
    m_tiempoReal.reset();
    m_servidor.reset();
}

// A function that returns a value cannot use QVERIFY, so a failed sign-in ends the whole run
// through qFatal. Each call signs in anew and so holds a token of its own.
ApiClient TestDemoServidor::sesion(const QString &usuario)
{
    const auto r = esperar(ApiClient(m_servidor->url(), std::nullopt).login(usuario, clave));
    if (!r.ok())
        qFatal("sign-in of %s failed", qPrintable(usuario));
    return ApiClient(
        m_servidor->url(), QString::fromStdString(r.valor->at("token").get<std::string>()));
}

void TestDemoServidor::siembraUnEmpleadoYUnSupervisor()
{
    // The two conditions ask for opposite values of esEmpleado, so a single account cannot meet
    // both: passing means at least two seeded accounts.
    bool empleado = false;
    bool supervisor = false;
    for (const auto &c : m_datos->cuentas()) {
        empleado = empleado || (c.esEmpleado && c.empleadoId);
        supervisor = supervisor || (c.vePanel && !c.esEmpleado);
    }
    QVERIFY(empleado);
    QVERIFY(supervisor);
}

void TestDemoServidor::login_data()
{
    QTest::addColumn<QString>("usuario");
    QTest::addColumn<QString>("contrasena");
    QTest::addColumn<QString>("error"); // null: signs in

    const QString rechazo
        = QStringLiteral("Estas credenciales no coinciden con nuestros registros.");
    QTest::newRow("employee") << "ana" << clave << QString();
    QTest::newRow("supervisor") << "marta" << clave << QString();
    QTest::newRow("wrong password") << "ana"
                                    << "otra" << rechazo;
    QTest::newRow("unknown account") << "nadie" << clave << rechazo;
    // The right password with one blank in front must be refused, which shows that neither the
    // client nor the server trims it on the way.
    QTest::newRow("password with blanks is not trimmed") << "ana"
                                                         << " " + clave << rechazo;
    QTest::newRow("no user name") << "" << clave << "El campo usuario es obligatorio.";
}

void TestDemoServidor::login()
{
    QFETCH(QString, usuario);
    QFETCH(QString, contrasena);
    QFETCH(QString, error);
    const auto r = esperar(ApiClient(m_servidor->url(), std::nullopt).login(usuario, contrasena));
    // isNull(), not isEmpty(): the success rows hold a null QString. A refused row ends here, as
    // it has no token to look at.
    if (!error.isNull()) {
        QCOMPARE(nombre(r.desenlace.tipo), nombre(Desenlace::Tipo::Api));
        QCOMPARE(r.desenlace.mensaje, error);
        return;
    }
    QVERIFY(r.ok());
    QVERIFY(r.valor->at("token").is_string());
    // Every sign-in gets a token of its own.
    const auto otra
        = esperar(ApiClient(m_servidor->url(), std::nullopt).login(usuario, contrasena));
    QVERIFY(otra.ok());
    QVERIFY(otra.valor->at("token") != r.valor->at("token"));
}

void TestDemoServidor::sinTokenValidoCadaLlamadaEs401_data()
{
    QTest::addColumn<std::optional<QString>>("token");
    QTest::newRow("no token") << std::optional<QString>();
    QTest::newRow("unknown token") << std::optional<QString>("inventado");
}

void TestDemoServidor::sinTokenValidoCadaLlamadaEs401()
{
    QFETCH(std::optional<QString>, token);
    const ApiClient c(m_servidor->url(), token);
    // A braced list is evaluated from left to right and esperar() waits for each answer, so the
    // eleven calls reach the server one after another.
    const QList<Desenlace> desenlaces{esperar(c.me()).desenlace, esperar(c.estados()).desenlace,
        esperar(c.panel()).desenlace, esperar(c.actual()).desenlace,
        esperar(c.heartbeat()).desenlace, esperar(c.cambiarEstado(1)).desenlace,
        esperar(c.extender(30)).desenlace, esperar(c.leave()).desenlace,
        esperar(c.novedades()).desenlace, esperar(c.broadcastAuth("1.2", "private-x")).desenlace,
        esperar(c.logout()).desenlace};
    for (const Desenlace &d : desenlaces) {
        QCOMPARE(nombre(d.tipo), nombre(Desenlace::Tipo::Api));
        QCOMPARE(d.mensaje, noAutenticado);
    }
    // Eleven outcomes need eleven requests. This proves that the refusals came from the server,
    // and that the client sends the call even when it holds no token.
    QCOMPARE(m_servidor->requests().size(), desenlaces.size());
}

// The steps build on each other: the new state and the overtime must be in place when the panel is
// read, and leave() comes after that because it empties the state.
void TestDemoServidor::llamadasDelEmpleadoCambianLosDatosSembrados()
{
    const ApiClient ana = sesion("ana");
    const auto yo = esperar(ana.me());
    QVERIFY(yo.ok());
    QVERIFY(yo.valor->isEmployee);
    QVERIFY(!yo.valor->canViewPanel);
    QVERIFY(yo.valor->state && yo.valor->state->inicio());

    const auto estados = esperar(ana.estados());
    QVERIFY(estados.ok());
    // The test takes the type at index 2 as the new state further down, so a shorter list has to
    // stop it here.
    QVERIFY(estados.valor->size() >= 3);
    for (const TipoEstado &t : *estados.valor)
        QVERIFY2(parseHexColor(t.color), qPrintable(t.name));

    const auto latido = esperar(ana.heartbeat());
    QVERIFY(latido.ok());
    // Json compares type as well as value: 0 or null would not equal false, and at() throws if the
    // key is missing.
    QVERIFY(latido.valor->at("reset") == Json(false));

    // The employee's own answers follow a change of state.
    const qint64 otro = estados.valor->at(2).id;
    const auto cambio = esperar(ana.cambiarEstado(otro));
    QVERIFY(cambio.ok());
    QCOMPARE(EstadoActual::fromJson(cambio.valor->at("state")).stateTypeId, otro);
    const auto actual = esperar(ana.actual());
    QVERIFY(actual.ok());
    QCOMPARE(EstadoActual::fromJson(actual.valor->at("state")).stateTypeId, otro);

    // 4294967297 is 2^32 + 1, so a conversion to 32 bits would keep 1. The panel check below still
    // expects the state set before, so the refused change must leave it alone.
    const auto invalido = esperar(ana.cambiarEstado(4294967297)); // would wrap to 1
    QCOMPARE(invalido.desenlace.mensaje, QString("El estado elegido no es válido."));

    QVERIFY(esperar(ana.extender(60)).ok());

    // And so does the supervisors' panel.
    const auto panel = esperar(sesion("marta").panel());
    QVERIFY(panel.ok());
    // The row is found by the name that me() gave, and it points into the result held by panel,
    // which lives until the end of the test.
    const EmpleadoPanel *fila = filaDe(*panel.valor, yo.valor->name);
    QVERIFY(fila);
    QCOMPARE(fila->state->stateTypeId, otro);
    // Set by extender(60) above.
    QVERIFY(fila->overtimeUntil);

    QVERIFY(esperar(ana.leave()).ok());
    // The key must still be there, holding null: at() would throw if leave() made the answer drop
    // it.
    QVERIFY(esperar(ana.actual()).valor->at("state").is_null());

    // The panel is for supervisors only.
    const auto prohibido = esperar(ana.panel());
    QCOMPARE(prohibido.desenlace.mensaje, QString("No tienes permiso para ver el panel."));
}

void TestDemoServidor::supervisorVeElPanelYElCanal()
{
    const ApiClient marta = sesion("marta");
    const auto yo = esperar(marta.me());
    QVERIFY(yo.ok());
    QVERIFY(!yo.valor->isEmployee);
    QVERIFY(yo.valor->canViewPanel);
    QCOMPARE(yo.valor->realtimeKey, QString(demo::DatosDemo::claveTiempoReal));
    QCOMPARE(yo.valor->realtimeChannel, QString(demo::DatosDemo::canalSupervision));

    const auto panel = esperar(marta.panel());
    QVERIFY(panel.ok());
    QSet<QString> campanas;
    int sinCampana = 0;
    int sinEstado = 0;
    int conHorasExtra = 0;
    for (const EmpleadoPanel &fila : *panel.valor) {
        if (fila.campaign)
            campanas.insert(*fila.campaign);
        // Each bool adds 0 or 1. The demo data must contain rows with these optional fields
        // missing as well as set, so that the screens meet both cases.
        sinCampana += !fila.campaign;
        sinEstado += !fila.state;
        conHorasExtra += bool(fila.overtimeUntil);
    }
    // A set counts a repeated campaign once, so this asks for three different ones and not for
    // three rows.
    QVERIFY(campanas.size() >= 3);
    QVERIFY(sinCampana > 0);
    QVERIFY(sinEstado > 0);
    QVERIFY(conHorasExtra > 0);

    // The account is signed in but has no employee behind it, so the refusal differs from the 401
    // text.
    for (const Desenlace &d : {esperar(marta.actual()).desenlace,
             esperar(marta.heartbeat()).desenlace, esperar(marta.leave()).desenlace})
        QCOMPARE(d.mensaje, noEsEmpleado);

    const QString canal = *yo.valor->realtimeChannel;
    // With the socket id and the channel fixed, the expected signature can be computed here from
    // the same key and secret and compared whole.
    const auto firma = esperar(marta.broadcastAuth("123.456", canal));
    QVERIFY(firma.ok());
    QCOMPARE(QString::fromStdString(firma.valor->at("auth").get<std::string>()),
        test::PusherServer::auth(m_tiempoReal->key(), m_tiempoReal->secret(), "123.456", canal));
    // The right to listen belongs to one channel: the same supervisor and socket id are refused
    // for another name.
    const auto ajeno = esperar(marta.broadcastAuth("123.456", "private-otro"));
    QCOMPARE(ajeno.desenlace.mensaje, QString("No tienes acceso a este canal."));
    // An employee may not listen to the supervisors' channel.
    const auto empleado = esperar(sesion("ana").broadcastAuth("123.456", canal));
    QCOMPARE(empleado.desenlace.mensaje, QString("No tienes acceso a este canal."));
}

void TestDemoServidor::novedadesParaAcercaDe()
{
    const auto r = esperar(sesion("ana").novedades());
    QVERIFY(r.ok());
    const Json &novedades = *r.valor;
    QVERIFY(novedades.at("acerca_de").is_object());

    QSet<QString> iconos;
    for (const Json &entrada : novedades.at("manual"))
        iconos.insert(QString::fromStdString(entrada.at("icono").get<std::string>()));
    for (const char *conocido : {"estado", "trabajando", "actualizar"})
        QVERIFY2(iconos.contains(conocido), conocido);
    // The loop above found three names in the set, so a size of 4 or more means at least one
    // further icon.
    QVERIFY(iconos.size() > 3); // and one the screen does not know

    QStringList versiones;
    for (const Json &v : novedades.at("versiones"))
        versiones.append(QString::fromStdString(v.at("v").get<std::string>()));
    QVERIFY(versiones.size() > 1);
    // The release notes must cover the version being built, so a new version number needs its
    // entry in the demo data too.
    QVERIFY(versiones.contains(QStringLiteral(CORVANA_VERSION)));
}

void TestDemoServidor::logoutTerminaElToken()
{
    const ApiClient ana = sesion("ana");
    QVERIFY(esperar(ana.logout()).ok());
    // The client still sends its old token after the logout, and gets the same refusal as a token
    // the server never issued.
    QCOMPARE(esperar(ana.me()).desenlace.mensaje, noAutenticado);
}

// No widgets are used: a QCoreApplication is enough for the event loop that the network calls
// need.
QTEST_GUILESS_MAIN(TestDemoServidor)
#include "tst_demo_servidor.moc"
