/*
 * Picks single members out of small answers, throwing only where the session cannot go on without
 * them.
 */
#include "respuestas.h"

#include "miembros.h"

namespace corvana {

using namespace miembros;

std::optional<EstadoActual> estadoDeRespuesta(const Json &respuesta)
{
    if (!respuesta.is_object())
        throw ErrorDecodificacion("la respuesta debe ser un objeto JSON");
    const Json *estado = presente(&respuesta, "state");
    if (!estado)
        return std::nullopt;
    // A state that is present but not an object, such as 3, throws inside fromJson.
    return EstadoActual::fromJson(*estado);
}

QString tokenDeLogin(const Json &respuesta)
{
    // An answer that is not an object also ends in the throw below, as miembro finds nothing in
    // it.
    const std::optional<QString> token = soloTexto(miembro(&respuesta, "token"));
    if (!token)
        throw ErrorDecodificacion("la respuesta de /login no trae un \"token\" de texto");
    return *token;
}

bool latidoPideRecarga(const Json &respuesta)
{
    return verdadero(miembro(&respuesta, "reset"));
}

} // namespace corvana
