#pragma once

#include <QByteArray>
#include <QString>

namespace corvana {

enum class Juego { Utf8, Latin1, Ascii };

// The character set of an answer from its "Content-Type" header: "application/json"
// without a charset is UTF-8; a charset naming UTF-8, ISO-8859-1 or US-ASCII selects
// it; anything else, a missing header included, is ISO-8859-1.
Juego juegoDeCaracteres(const QByteArray &contentType);

// The body as text in that character set. Strict: bytes invalid in it throw
// ErrorDecodificacion instead of becoming replacement characters.
QString decodificarCuerpo(const QByteArray &cuerpo, Juego juego);

} // namespace corvana
