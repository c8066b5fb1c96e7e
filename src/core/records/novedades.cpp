/*
 * Copies the news answer into plain lists and texts with the lenient helpers, so once the answer
 * is an object no member's type can refuse it.
 */
#include "novedades.h"

#include "miembros.h"

namespace corvana {

using namespace miembros;

std::optional<Novedades> Novedades::fromJson(const Json &respuesta)
{
    if (!respuesta.is_object())
        return std::nullopt;
    Novedades n;
    // May be nullptr, which miembro accepts: the lookups below then leave acercaDe empty.
    const Json *acerca = miembro(&respuesta, "acerca_de");
    n.acercaDe.nombre = texto(miembro(acerca, "nombre"));
    n.acercaDe.paraQueSirve = texto(miembro(acerca, "para_que_sirve"));
    n.acercaDe.puntos = textos(miembro(acerca, "puntos"));
    n.acercaDe.hechoPor = texto(miembro(acerca, "hecho_por"));
    for (const Json *entrada : objetos(miembro(&respuesta, "manual"))) {
        n.manual.append({soloTexto(miembro(entrada, "icono")),
            texto(miembro(entrada, "titulo")).value_or(QString()),
            textos(miembro(entrada, "pasos"))});
    }
    for (const Json *entrada : objetos(miembro(&respuesta, "versiones"))) {
        // An entry without "v" is still listed, with v absent and a missing date left empty.
        n.versiones.append(
            {texto(miembro(entrada, "v")), texto(miembro(entrada, "fecha")).value_or(QString()),
                textos(miembro(entrada, "cambios"))});
    }
    return n;
}

} // namespace corvana
