/*
 * Turns the text of a real-time frame into typed values in two stages: MensajeCanal splits it into
 * an event name and a data object, and the other decoders each read a few members from such an
 * object. Malformed input shows up as empty optionals, empty strings or defaults rather than
 * exceptions.
 */
#include "canal.h"

#include "json_texto.h"
#include "miembros.h"

namespace corvana {

using namespace miembros;

std::optional<MensajeCanal> MensajeCanal::leer(const QString &frame)
{
    // The same reader as the REST answers, which also refuses nesting deep enough to
    // exhaust the stack.
    std::optional<Json> entrada = leerJson(frame);
    if (!entrada || !entrada->is_object())
        return std::nullopt;
    const Json *evento = miembro(&*entrada, "event");
    if (evento && !evento->is_string())
        return std::nullopt;
    MensajeCanal mensaje{soloTexto(evento).value_or(QString()), Json::object()};
    if (const Json *datos = miembro(&*entrada, "data")) {
        if (const std::optional<QString> leido = soloTexto(datos)) {
            // The inner text needs a second parse: {"data":"{\"code\":4001}"} yields the object
            // {"code":4001}. It also needs its own nesting check, because brackets inside a string
            // do not count towards the depth of the frame.
            std::optional<Json> interior = leerJson(*leido);
            if (interior && interior->is_object())
                mensaje.datos = std::move(*interior);
        } else if (datos->is_object()) {
            mensaje.datos = *datos;
        } else if (!datos->is_null()) {
            return std::nullopt;
        }
    }
    return mensaje;
}

std::optional<SaludoCanal> SaludoCanal::fromJson(const Json &datos)
{
    const Json *socket = miembro(&datos, "socket_id");
    if (socket && !socket->is_string())
        return std::nullopt;
    SaludoCanal saludo{soloTexto(socket), std::nullopt};
    if (const Json *actividad = miembro(&datos, "activity_timeout");
        actividad && actividad->is_number())
        saludo.actividad = actividad->get<double>();
    return saludo;
}

ErrorCanal ErrorCanal::fromJson(const Json &datos)
{
    ErrorCanal error;
    // The parser stores 4001 as an integer but 4001.0 as a float, so only the first form sets the
    // code.
    if (const Json *codigo = miembro(&datos, "code"); codigo && codigo->is_number_integer())
        error.codigo = codigo->get<std::int64_t>();
    error.mensaje = soloTexto(miembro(&datos, "message")).value_or(QString());
    return error;
}

CambioCanal CambioCanal::fromJson(const Json &datos)
{
    // For the log: a text as it is, absent or null as "null", anything else as JSON.
    const auto paraElLog = [&datos](const char *clave) {
        return texto(miembro(&datos, clave)).value_or(QStringLiteral("null"));
    };
    return {paraElLog("user_name"), paraElLog("state_name")};
}

const Json *firmaDeAutorizacion(const Json &respuesta)
{
    return miembro(&respuesta, "auth");
}

} // namespace corvana
