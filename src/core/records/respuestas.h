#pragma once
// The members the session reads from its smaller answers. A wrong shape is an
// ErrorDecodificacion where the answer is required, and reads as "nothing asked"
// where the member is only a hint.

#include "json_fwd.h"
#include "models.h"

#include <QString>
#include <optional>

namespace corvana {

// The "state" member of the current-state and change-state answers: none when absent
// or null. ErrorDecodificacion when the answer is not an object or the state is of
// the wrong shape.
std::optional<EstadoActual> estadoDeRespuesta(const Json &respuesta);

// The session token of the sign-in answer; ErrorDecodificacion without a text "token".
QString tokenDeLogin(const Json &respuesta);

// Whether a heartbeat answer asks for the current state to be read again: only
// "reset": true does.
bool latidoPideRecarga(const Json &respuesta);

} // namespace corvana
