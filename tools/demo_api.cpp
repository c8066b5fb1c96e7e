/*
 * Answers the demo's REST calls from the data in DatosDemo, through routes that the constructor
 * registers on a LocalServer. A request passes nested checks: protegida turns the bearer token
 * into an account or stops with 401, and deEmpleado then needs an employee row or stops with 403.
 * login fills the token table that sesion reads, and logout takes entries out. Calls that change
 * an employee alter the data first and then use avisar, which reads the row back and pushes it to
 * the supervisors' channel.
 */
#include "demo_api.h"

#include "pusher_server.h"

#include <QDateTime>
#include <algorithm>
#include <cstdint>
#include <nlohmann/json.hpp>

namespace corvana::demo {

using test::Reply;
using test::Request;

namespace {

qint64 ahora()
{
    return QDateTime::currentSecsSinceEpoch();
}

Reply respuesta(int codigo, const Json &cuerpo)
{
    return Reply::json(codigo, QByteArray::fromStdString(cuerpo.dump()));
}

Reply mensaje(int codigo, const char *texto)
{
    return respuesta(codigo, {{"message", texto}});
}

// A validation failure as the organisation's server words it: "message" repeats the
// first error, "errors" maps each field to its messages.
Reply invalido(const Json &errores)
{
    // The object must hold at least one field with a non-empty list, as the first is read
    // unchecked. Json keeps insertion order, so with user and password both missing, "message" is
    // the user's text.
    const Json primero = errores.begin().value().at(0);
    return respuesta(422, {{"message", primero}, {"errors", errores}});
}

Json cuerpo(const Request &peticion)
{
    // With exceptions turned off, parse gives a discarded value for a malformed body. That, an
    // array or a bare number all become an empty object, so callers simply find their fields
    // missing.
    Json j = Json::parse(peticion.body.constBegin(), peticion.body.constEnd(), nullptr, false);
    return j.is_object() ? j : Json::object();
}

// The member as an int within [minimo, maximo], or none (absent, not an integer, out of range).
std::optional<int> enteroEntre(const Json &j, const char *campo, int minimo, int maximo)
{
    const auto it = j.find(campo);
    if (it == j.end() || !it->is_number_integer())
        return std::nullopt;
    // A huge unsigned value must not wrap into the range.
    const std::int64_t n = it->is_number_unsigned()
        ? std::int64_t(std::min<std::uint64_t>(it->get<std::uint64_t>(), std::uint64_t(maximo) + 1))
        : it->get<std::int64_t>();
    // With a maximum of 240, 18446744073709551615 was cut to 241 above and is refused here; -5
    // arrives as a signed value and falls below the minimum.
    if (n < minimo || n > maximo)
        return std::nullopt;
    return int(n);
}

bool textoNoVacio(const Json &j, const char *campo)
{
    // The order matters: the const operator[] needs an existing key, and get would throw on a
    // value that is not a string.
    return j.contains(campo) && j[campo].is_string() && !j[campo].get<std::string>().empty();
}

QByteArray fichaNueva()
{
    QByteArray bytes(20, Qt::Uninitialized);
    // The count is in 32-bit words: 20 / 4 = 5, which overwrites the whole uninitialised buffer.
    // toHex then makes a token of 40 characters.
    QRandomGenerator::system()->fillRange(
        reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / int(sizeof(quint32)));
    return bytes.toHex();
}

} // namespace

ApiDemo::ApiDemo(test::LocalServer &servidor, DatosDemo &datos, QString clave,
    test::PusherServer *tiempoReal, QObject *parent)
    : QObject(parent)
    , m_servidor(servidor)
    , m_datos(datos)
    , m_clave(std::move(clave))
    , m_tiempoReal(tiempoReal)
    , m_azar(QRandomGenerator::securelySeeded())
{
    // Registered without protegida, because the caller has no token yet. The handlers keep `this`,
    // so the object must live for as long as the server can call them.
    m_servidor.route("POST", "/api/v1/login", [this](const Request &r) { return login(r); });
    protegida("POST", "/api/v1/logout", [this](const CuentaDemo &, const Request &r) {
        // protegida has already matched "Bearer ", 7 characters, so the rest is the key in the
        // table. Other tokens of the same account keep working.
        m_sesiones.remove(r.header("Authorization").mid(7));
        return Reply::empty(204);
    });
    protegida("GET", "/api/v1/yo", [this](const CuentaDemo &c, const Request &) {
        return respuesta(200, m_datos.usuario(c));
    });
    protegida("GET", "/api/v1/estados",
        [this](const CuentaDemo &, const Request &) { return respuesta(200, m_datos.estados()); });
    protegida("GET", "/api/v1/panel", [this](const CuentaDemo &c, const Request &) {
        if (!c.vePanel)
            return mensaje(403, "No tienes permiso para ver el panel.");
        return respuesta(200, m_datos.panel());
    });
    protegida("GET", "/api/v1/app/novedades",
        [](const CuentaDemo &, const Request &) { return respuesta(200, DatosDemo::novedades()); });

    deEmpleado("GET", "/api/v1/empleado", [this](const EmpleadoDemo &e, const Request &) {
        return respuesta(200, m_datos.empleadoActual(e));
    });
    deEmpleado("GET", "/api/v1/empleado/heartbeat", [this](const EmpleadoDemo &e, const Request &) {
        m_datos.visto(e.id, ahora());
        return respuesta(200, {{"reset", false}, {"last_seen", ahora()}});
    });
    deEmpleado("POST", "/api/v1/empleado/estado",
        [this](const EmpleadoDemo &e, const Request &r) { return cambiarEstado(e, r); });
    deEmpleado("POST", "/api/v1/empleado/extender",
        [this](const EmpleadoDemo &e, const Request &r) { return extender(e, r); });
    deEmpleado("POST", "/api/v1/empleado/leave", [this](const EmpleadoDemo &e, const Request &) {
        // No type means not at work, so the push that follows carries a null state name.
        m_datos.cambiarEstado(e.id, std::nullopt, ahora());
        avisar(e.id);
        return mensaje(200, "Salida registrada.");
    });

    // Replaces the endpoint's own route: here only a supervisor signed in with a
    // valid token may subscribe, and only to the channel of their account.
    protegida("POST", "/api/broadcasting/auth",
        [this](const CuentaDemo &c, const Request &r) { return autorizarCanal(c, r); });
}

void ApiDemo::protegida(const QByteArray &metodo, const QByteArray &ruta, Protegida manejador)
{
    // The session is looked up on each request, so a token removed by logout gets 401 on its next
    // use.
    m_servidor.route(metodo, ruta, [this, manejador](const Request &r) {
        const CuentaDemo *c = sesion(r);
        if (!c)
            return mensaje(401, "No autenticado.");
        return manejador(*c, r);
    });
}

void ApiDemo::deEmpleado(const QByteArray &metodo, const QByteArray &ruta,
    std::function<Reply(const EmpleadoDemo &, const Request &)> f)
{
    protegida(metodo, ruta, [this, f](const CuentaDemo &c, const Request &r) {
        // Two conditions must hold: the account is marked as an employee, and its optional row id
        // leads to an existing row. The handler can then use the row without checking for null.
        const EmpleadoDemo *e = c.empleadoId ? m_datos.empleado(*c.empleadoId) : nullptr;
        if (!c.esEmpleado || !e)
            return mensaje(403, "Esta cuenta no es de un empleado.");
        return f(*e, r);
    });
}

const CuentaDemo *ApiDemo::sesion(const Request &peticion) const
{
    const QByteArray autorizacion = peticion.header("Authorization");
    if (!autorizacion.startsWith("Bearer "))
        return nullptr;
    const auto it = m_sesiones.constFind(autorizacion.mid(7));
    return it == m_sesiones.cend() ? nullptr : m_datos.cuentaPorId(it.value());
}

Reply ApiDemo::login(const Request &peticion)
{
    const Json j = cuerpo(peticion);
    Json errores = Json::object();
    if (!textoNoVacio(j, "username"))
        errores["username"] = {"El campo usuario es obligatorio."};
    if (!textoNoVacio(j, "password"))
        errores["password"] = {"El campo contraseña es obligatorio."};
    if (!textoNoVacio(j, "device_name"))
        errores["device_name"] = {"El campo nombre del dispositivo es obligatorio."};
    // All three fields are checked before answering, so an empty body reports three errors at
    // once.
    if (!errores.empty())
        return invalido(errores);

    const QString usuario = QString::fromStdString(j["username"].get<std::string>());
    const QString clave = QString::fromStdString(j["password"].get<std::string>());
    const CuentaDemo *c = m_datos.cuenta(usuario);
    // One password serves every account. An unknown user and a wrong password give the same
    // answer, under "username".
    if (!c || clave != m_clave)
        return invalido(
            {{"username", {"Estas credenciales no coinciden con nuestros registros."}}});

    const QByteArray ficha = fichaNueva();
    m_sesiones.insert(ficha, c->id);
    return respuesta(200, {{"token", ficha.toStdString()}});
}

Reply ApiDemo::cambiarEstado(const EmpleadoDemo &empleado, const Request &peticion)
{
    const Json j = cuerpo(peticion);
    // The range only bounds the number; whether the type exists is decided by tipo below.
    const std::optional<int> id = enteroEntre(j, "state_type_id", 1, 1000000);
    if (!id || !m_datos.tipo(*id))
        return invalido({{"state_type_id", {"El estado elegido no es válido."}}});
    m_datos.cambiarEstado(empleado.id, *id, ahora());
    avisar(empleado.id);
    // The row is fetched again by id after the change, so the answer shows the new state.
    return respuesta(200, {{"state", m_datos.estadoDe(*m_datos.empleado(empleado.id))}});
}

Reply ApiDemo::extender(const EmpleadoDemo &empleado, const Request &peticion)
{
    const Json j = cuerpo(peticion);
    // Both ends are allowed: 1 and 240 pass, 0 and 241 give 422, as does "30" sent as text.
    const std::optional<int> minutos = enteroEntre(j, "minutes", 1, 240);
    if (!minutos)
        return invalido({{"minutes", {"Los minutos deben estar entre 1 y 240."}}});
    const QString hasta = m_datos.extender(empleado.id, *minutos, ahora());
    avisar(empleado.id);
    return respuesta(
        200, {{"overtime_until", hasta.toStdString()}, {"message", "Jornada extendida."}});
}

Reply ApiDemo::autorizarCanal(const CuentaDemo &cuenta, const Request &peticion)
{
    const Json j = cuerpo(peticion);
    if (!textoNoVacio(j, "socket_id") || !textoNoVacio(j, "channel_name"))
        return invalido({{"channel_name", {"Faltan los datos del canal."}}});
    const QString canal = QString::fromStdString(j["channel_name"].get<std::string>());
    // Without a real-time server there is nothing to sign with, so the answer is 403, as for an
    // account that cannot see the panel or for another channel.
    if (!m_tiempoReal || !cuenta.vePanel || canal != QLatin1String(DatosDemo::canalSupervision))
        return mensaje(403, "No tienes acceso a este canal.");
    const QString socketId = QString::fromStdString(j["socket_id"].get<std::string>());
    // The signature covers both the socket id and the channel, so it holds for that one connection
    // and channel.
    const QString firma
        = test::PusherServer::auth(m_tiempoReal->key(), m_tiempoReal->secret(), socketId, canal);
    return respuesta(200, {{"auth", firma.toStdString()}});
}

void ApiDemo::simular()
{
    // The data changes state first and returns the employee's id, which avisar uses to read the
    // result.
    avisar(m_datos.simular(m_azar, ahora()));
}

void ApiDemo::avisar(int empleadoId)
{
    // Callers must have changed the data already, since the message is built from the stored row.
    // An extension is announced too, with the state name as it was.
    const EmpleadoDemo *e = m_datos.empleado(empleadoId);
    if (!m_tiempoReal || !e)
        return;
    const TipoDemo *t = e->tipo ? m_datos.tipo(*e->tipo) : nullptr;
    m_tiempoReal->trigger(QLatin1String(DatosDemo::canalSupervision),
        QStringLiteral("state.changed"),
        {{"user_name", e->nombre.toStdString()},
            {"state_name", t ? Json(t->nombre.toStdString()) : Json(nullptr)}});
}

} // namespace corvana::demo
