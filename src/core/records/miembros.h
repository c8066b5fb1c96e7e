#pragma once
// Reading members of server JSON, for the records module's decoders only. Two
// families: the lenient one for answers whose shape is the server's to choose (a
// member of the wrong type reads as absent), and the checks the strict decoders share.

#include "json_fwd.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>
#include <optional>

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

// A value in its text form; absent for a missing member or null.
inline std::optional<QString> texto(const Json *valor)
{
    if (!valor || valor->is_null())
        return std::nullopt;
    if (valor->is_string())
        return QString::fromStdString(valor->get_ref<const std::string &>());
    return QString::fromStdString(valor->dump(-1, ' ', false, Json::error_handler_t::replace));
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

} // namespace corvana::miembros
