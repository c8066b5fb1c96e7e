#pragma once

// Runs one ApiClient call to its end inside a test and records how it ended.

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

} // namespace corvana::test
