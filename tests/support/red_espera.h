#pragma once

// The one way a test waits for a coroutine: it runs to its end in a nested event loop,
// bounded, so that a hang fails the test instead of blocking it. `esperar` records how
// the call ended (value, ApiException, ErrorDecodificacion, any other failure);
// `completar` gives the value of a call that must succeed; `lanza` tells whether it threw.

#include "api_client.h"
#include "models.h"

#include <QCoroTask>
#include <QEventLoop>
#include <QTimer>
#include <exception>
#include <optional>
#include <type_traits>
#include <variant>

namespace corvana::test {

struct Desenlace
{
    enum class Tipo { Exito, Api, Decodificacion, Otro, SinTerminar };
    Tipo tipo = Tipo::SinTerminar;
    QString mensaje; // ApiException's message, or what() of any other failure
};

inline const char *nombre(Desenlace::Tipo tipo)
{
    switch (tipo) {
    case Desenlace::Tipo::Exito:
        return "success";
    case Desenlace::Tipo::Api:
        return "ApiException";
    case Desenlace::Tipo::Decodificacion:
        return "ErrorDecodificacion";
    case Desenlace::Tipo::Otro:
        return "another exception";
    case Desenlace::Tipo::SinTerminar:
        return "still running";
    }
    return "?";
}

template <typename T> struct Resultado
{
    using Valor = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
    std::optional<Valor> valor;
    Desenlace desenlace;
    bool ok() const { return desenlace.tipo == Desenlace::Tipo::Exito; }
};

namespace detalle {

template <typename T>
QCoro::Task<> correr(QCoro::Task<T> tarea, Resultado<T> &r, QEventLoop &bucle, bool &hecho)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(tarea);
            r.valor.emplace();
        } else {
            r.valor.emplace(co_await std::move(tarea));
        }
        r.desenlace = {Desenlace::Tipo::Exito, {}};
    } catch (const ApiException &e) {
        r.desenlace = {Desenlace::Tipo::Api, e.message()};
    } catch (const ErrorDecodificacion &e) {
        r.desenlace = {Desenlace::Tipo::Decodificacion, QString::fromUtf8(e.what())};
    } catch (const std::exception &e) {
        r.desenlace = {Desenlace::Tipo::Otro, QString::fromUtf8(e.what())};
    } catch (...) {
        r.desenlace = {Desenlace::Tipo::Otro, QStringLiteral("unknown")};
    }
    hecho = true;
    bucle.quit();
}

} // namespace detalle

// Waits in a nested event loop for the call to end (bounded, so a hang fails the test
// instead of blocking it).
template <typename T> Resultado<T> esperar(QCoro::Task<T> tarea, int limiteMs = 30000)
{
    Resultado<T> r;
    QEventLoop bucle;
    bool hecho = false;
    auto corrida = detalle::correr(std::move(tarea), r, bucle, hecho);
    if (!hecho) {
        QTimer::singleShot(limiteMs, &bucle, &QEventLoop::quit);
        bucle.exec();
    }
    if (!hecho)
        qFatal("the call did not end within %d ms", limiteMs);
    return r;
}

// Longer than any bound of the program (the credential store's is a minute).
inline constexpr int limiteCompletar = 300000;

// The value of a call that must end well; a failure or a hang ends the test program
// with what happened.
template <typename T> T completar(QCoro::Task<T> tarea, int limiteMs = limiteCompletar)
{
    Resultado<T> r = esperar(std::move(tarea), limiteMs);
    if (!r.ok())
        qFatal("the call ended with %s: %s", nombre(r.desenlace.tipo),
            qPrintable(r.desenlace.mensaje));
    if constexpr (!std::is_void_v<T>)
        return std::move(*r.valor);
}

// Runs a call to its end and tells whether it threw.
inline bool lanza(QCoro::Task<> tarea, int limiteMs = limiteCompletar)
{
    return !esperar(std::move(tarea), limiteMs).ok();
}

} // namespace corvana::test
