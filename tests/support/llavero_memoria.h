#pragma once

#include "llavero.h"

namespace corvana {

// A credential store in memory, for tests and tools that do not exercise the real one.
// It can also play a store that refuses or never answers.
class LlaveroMemoria : public Llavero
{
public:
    QCoro::Task<Lectura> leer() override;
    QCoro::Task<Respuesta> escribir(QString token) override;
    QCoro::Task<Respuesta> borrar() override;

    std::optional<QString> valor;
    // Rechazado: a locked or missing store; SinRespuesta: one whose bound passed.
    Respuesta respuesta = Respuesta::Hecho;
};

} // namespace corvana
