#pragma once
// Reading members of server JSON, for the records module's decoders only. Two
// families: the lenient one for answers whose shape is the server's to choose (a
// member of the wrong type reads as absent), and the strict one for the records,
// where a member of the wrong type makes the answer an ErrorDecodificacion.

#include "json_fwd.h"
#include "models.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace corvana::miembros {

// The member, or nullptr when `objeto` is not an object or has no such member.
inline const Json *miembro(const Json *objeto, const char *clave)
{
    if (!objeto || !objeto->is_object())
        return nullptr;
    const auto it = objeto->find(clave);
    return it == objeto->end() ? nullptr : &*it;
}

// The member when it is present and not null.
inline const Json *presente(const Json *objeto, const char *clave)
{
    const Json *valor = miembro(objeto, clave);
    return valor && !valor->is_null() ? valor : nullptr;
}

// A text member; absent when missing or of another type.
inline std::optional<QString> soloTexto(const Json *valor)
{
    if (!valor || !valor->is_string())
        return std::nullopt;
    return QString::fromStdString(valor->get_ref<const std::string &>());
}

// A value in its text form (textoJson); absent for a missing member or null.
inline std::optional<QString> texto(const Json *valor)
{
    if (!valor || valor->is_null())
        return std::nullopt;
    return textoJson(*valor);
}

// The elements of a list in their text form; empty when it is not a list.
inline QStringList textos(const Json *lista)
{
    QStringList resultado;
    if (!lista || !lista->is_array())
        return resultado;
    for (const Json &elemento : *lista)
        resultado.append(texto(&elemento).value_or(QStringLiteral("null")));
    return resultado;
}

// The object elements of a list; others are skipped.
inline QList<const Json *> objetos(const Json *lista)
{
    QList<const Json *> resultado;
    if (!lista || !lista->is_array())
        return resultado;
    for (const Json &elemento : *lista) {
        if (elemento.is_object())
            resultado.append(&elemento);
    }
    return resultado;
}

// Only the JSON literal true counts.
inline bool verdadero(const Json *valor)
{
    return valor && valor->is_boolean() && valor->get<bool>();
}

// The strict family: `objeto` is already known to be an object, and a member that
// is absent or null is absent.

[[noreturn]] inline void falla(const char *clave, const char *esperado)
{
    throw ErrorDecodificacion(std::string("\"") + clave + "\" debe ser " + esperado);
}

inline void exigirObjeto(const Json &valor, const char *que)
{
    if (!valor.is_object())
        throw ErrorDecodificacion(std::string(que) + " debe ser un objeto JSON");
}

inline std::optional<QString> textoOpcional(const Json &objeto, const char *clave)
{
    const Json *valor = presente(&objeto, clave);
    if (!valor)
        return std::nullopt;
    std::optional<QString> leido = soloTexto(valor);
    if (!leido)
        falla(clave, "texto");
    return leido;
}

inline QString textoRequerido(const Json &objeto, const char *clave)
{
    std::optional<QString> valor = textoOpcional(objeto, clave);
    if (!valor)
        falla(clave, "texto");
    return std::move(*valor);
}

// An integer that fits in 64 signed bits; a float such as 1.0 is not an integer.
inline std::optional<qint64> enteroOpcional(const Json &objeto, const char *clave)
{
    const Json *valor = presente(&objeto, clave);
    if (!valor)
        return std::nullopt;
    if (valor->is_number_unsigned()) {
        const auto n = valor->get<std::uint64_t>();
        if (n > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max()))
            falla(clave, "un entero");
        return static_cast<qint64>(n);
    }
    if (!valor->is_number_integer())
        falla(clave, "un entero");
    return valor->get<std::int64_t>();
}

inline qint64 enteroRequerido(const Json &objeto, const char *clave)
{
    const std::optional<qint64> valor = enteroOpcional(objeto, clave);
    if (!valor)
        falla(clave, "un entero");
    return *valor;
}

// An object member decoded by its record's fromJson.
template <typename Registro>
std::optional<Registro> registroOpcional(const Json &objeto, const char *clave)
{
    const Json *valor = presente(&objeto, clave);
    if (!valor)
        return std::nullopt;
    exigirObjeto(*valor, clave);
    return Registro::fromJson(*valor);
}

// A list member, absent when absent or null.
inline const Json *listaOpcional(const Json &objeto, const char *clave)
{
    const Json *valor = presente(&objeto, clave);
    if (valor && !valor->is_array())
        falla(clave, "una lista");
    return valor;
}

} // namespace corvana::miembros
