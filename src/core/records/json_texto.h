#pragma once

#include "json_fwd.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace corvana {

// The one JSON reader for text from the server, REST answers and real-time frames
// alike: absent when the text is not JSON, or nests deeper than the program ever needs.
std::optional<Json> leerJson(const QString &texto);

// True when the text nests lists and objects deeper than the program ever needs.
// Such a document is treated as not JSON: copying or printing it would recurse
// once per level and could exhaust the stack.
bool anidamientoExcesivo(const QByteArray &utf8);

} // namespace corvana
