#pragma once

// A list of HTTP headers, name and value, in the order they are sent or received.
// Qt Core only, so the local test server shares it without the rest of the core.

#include <QByteArray>
#include <QList>
#include <QPair>

namespace corvana {

using Cabeceras = QList<QPair<QByteArray, QByteArray>>;

} // namespace corvana
