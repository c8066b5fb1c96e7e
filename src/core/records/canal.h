#pragma once
// The frames of the real-time channel (Pusher protocol 7) and the members the client
// reads from them. A frame of the wrong shape is ignored, as the protocol's clients do.

#include "json_fwd.h"

#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

namespace corvana {

// One frame: {"event": text, "data": an object, or a JSON text that holds one}.
struct MensajeCanal
{
    QString evento; // empty without "event"
    // Always an object: empty when "data" is absent, null, or a text that does not
    // hold an object. Handed on whole to whoever follows the channel's events.
    Json datos;

    // Absent for a frame to ignore: not a JSON object (or nested too deep), an
    // "event" that is not a text, or a "data" that is neither text, object nor null.
    static std::optional<MensajeCanal> leer(const QString &frame);
};

// The data of "pusher:connection_established".
struct SaludoCanal
{
    std::optional<QString> socketId;
    std::optional<double> actividad; // "activity_timeout" in seconds, when a number

    // Absent when "socket_id" is there but not a text: the announcement is ignored.
    static std::optional<SaludoCanal> fromJson(const Json &datos);
};

// The data of "pusher:error".
struct ErrorCanal
{
    std::optional<qint64> codigo; // "code", when an integer
    QString mensaje; // "message", when a text

    static ErrorCanal fromJson(const Json &datos);
};

// The data of "state.changed" as the log shows it: each member as it is when a text,
// "null" when absent, else in its JSON form.
struct CambioCanal
{
    QString usuario; // "user_name"
    QString estado; // "state_name"

    static CambioCanal fromJson(const Json &datos);
};

// The "auth" member of the broadcasting-authorisation answer, whatever its type;
// nullptr without one.
const Json *firmaDeAutorizacion(const Json &respuesta);

} // namespace corvana
