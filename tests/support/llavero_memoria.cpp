/*
 * Keeps one token in a public optional and answers at once with whatever outcome the test has set
 * in respuesta.
 */
#include "llavero_memoria.h"

namespace corvana {

QCoro::Task<Llavero::Lectura> LlaveroMemoria::leer()
{
    if (respuesta != Respuesta::Hecho)
        co_return Lectura{respuesta, std::nullopt};
    co_return Lectura{Respuesta::Hecho, valor};
}

QCoro::Task<Llavero::Respuesta> LlaveroMemoria::escribir(QString token)
{
    // A refused write leaves the earlier token untouched.
    if (respuesta == Respuesta::Hecho)
        valor = std::move(token);
    co_return respuesta;
}

QCoro::Task<Llavero::Respuesta> LlaveroMemoria::borrar()
{
    if (respuesta == Respuesta::Hecho)
        valor.reset();
    co_return respuesta;
}

} // namespace corvana
