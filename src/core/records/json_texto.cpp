/*
 * Parses text into JSON only after a byte scan has bounded its nesting, so a document that is too
 * deep is refused before the parser builds it.
 */
#include "json_texto.h"

#include <nlohmann/json.hpp>

namespace corvana {

namespace {

constexpr int profundidadMaxima = 256;

} // namespace

std::optional<Json> leerJson(const QString &texto)
{
    const QByteArray bytes = texto.toUtf8();
    if (anidamientoExcesivo(bytes))
        return std::nullopt;
    Json valor = Json::parse(bytes.cbegin(), bytes.cend(), nullptr, false);
    if (valor.is_discarded())
        return std::nullopt;
    return valor;
}

bool anidamientoExcesivo(const QByteArray &utf8)
{
    int profundidad = 0;
    bool enTexto = false;
    bool escape = false;
    for (const char c : utf8) {
        // Brackets within a string are data: ["[[{"] only reaches depth 1. The escape flag keeps
        // the quote in \" from ending the string.
        if (enTexto) {
            if (escape)
                escape = false;
            else if (c == '\\')
                escape = true;
            else if (c == '"')
                enTexto = false;
            continue;
        }
        if (c == '"') {
            enTexto = true;
        } else if (c == '[' || c == '{') {
            // Depth 256 passes; one level more refuses the text.
            if (++profundidad > profundidadMaxima)
                return true;
        } else if (c == ']' || c == '}') {
            --profundidad;
        }
    }
    return false;
}

} // namespace corvana
