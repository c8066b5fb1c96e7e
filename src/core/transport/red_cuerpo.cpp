/*
 * Turns the bytes of an answer into text in two steps: juegoDeCaracteres picks a character set
 * from the Content-Type value, and decodificarCuerpo reads the body with it. Choosing never fails,
 * since whatever is not recognised becomes Latin-1. Decoding throws ErrorDecodificacion when the
 * bytes do not fit UTF-8 or ASCII.
 */
#include "red_cuerpo.h"

#include "models.h"

#include <QByteArrayView>
#include <QList>
#include <QStringDecoder>
#include <algorithm>

namespace corvana {

namespace {

// Registered names and aliases of each character set (compared case-insensitively).
constexpr const char *nombresUtf8[] = {"utf-8", "csutf8"};
constexpr const char *nombresLatin1[] = {"iso-8859-1", "iso_8859-1", "iso_8859-1:1987",
    "iso-ir-100", "latin1", "l1", "ibm819", "cp819", "csisolatin1"};
constexpr const char *nombresAscii[] = {"us-ascii", "ascii", "us", "iso-ir-6", "ansi_x3.4-1968",
    "ansi_x3.4-1986", "iso_646.irv:1991", "iso646-us", "ibm367", "cp367", "csascii"};

// The comparison is exact: case is ignored only because the caller lower-cases charset and the
// tables are in lower case.
template <std::size_t N> bool nombra(const QByteArray &charset, const char *const (&nombres)[N])
{
    return std::any_of(std::begin(nombres), std::end(nombres),
        [&](const char *nombre) { return charset == nombre; });
}

QByteArray sinComillas(QByteArray valor)
{
    // A lone quote both starts and ends the value; the size check leaves it untouched.
    if (valor.size() >= 2 && valor.startsWith('"') && valor.endsWith('"'))
        valor = valor.mid(1, valor.size() - 2);
    return valor;
}

} // namespace

Juego juegoDeCaracteres(const QByteArray &contentType)
{
    // For example, 'Text/HTML; Charset="UTF-8"' gives the type text/html and the charset utf-8,
    // hence Utf8. The first charset parameter wins.
    const QList<QByteArray> partes = contentType.split(';');
    const QByteArray tipo = partes.value(0).trimmed().toLower();
    std::optional<QByteArray> charset;
    for (qsizetype i = 1; i < partes.size(); ++i) {
        const QByteArray parametro = partes.at(i).trimmed();
        const qsizetype igual = parametro.indexOf('=');
        if (igual < 0)
            continue;
        if (parametro.left(igual).trimmed().toLower() == "charset") {
            charset = sinComillas(parametro.mid(igual + 1).trimmed()).toLower();
            break;
        }
    }
    if (!charset)
        return tipo == "application/json" ? Juego::Utf8 : Juego::Latin1;
    if (nombra(*charset, nombresUtf8))
        return Juego::Utf8;
    if (nombra(*charset, nombresAscii))
        return Juego::Ascii;
    // Any other name, or an empty one, ends here.
    return Juego::Latin1;
}

QString decodificarCuerpo(const QByteArray &cuerpo, Juego juego)
{
    switch (juego) {
    case Juego::Utf8: {
        // Stateless makes a sequence cut off at the end of the body an error instead of holding it
        // for a next call; ConvertInitialBom keeps a leading BOM as U+FEFF.
        QStringDecoder decodificador(QStringDecoder::Utf8,
            QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
        // Decoding is lazy: storing it in a QString runs it, so hasError must come after.
        QString texto = decodificador.decode(cuerpo);
        if (decodificador.hasError())
            throw ErrorDecodificacion("la respuesta no es UTF-8 válido");
        return texto;
    }
    case Juego::Ascii:
        if (std::any_of(cuerpo.cbegin(), cuerpo.cend(),
                [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
            throw ErrorDecodificacion("la respuesta no es US-ASCII válido");
        // Below 0x80 both sets agree, so the Latin-1 conversion is exact.
        return QString::fromLatin1(cuerpo);
    case Juego::Latin1:
        break;
    }
    // Every byte is a character in ISO-8859-1: nothing can be invalid.
    return QString::fromLatin1(cuerpo);
}

} // namespace corvana
