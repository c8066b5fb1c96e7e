#include "state/llavero.h"

#include <QCoroSignal>
#include <QLoggingCategory>
#include <qt6keychain/keychain.h>

namespace corvana {

Q_LOGGING_CATEGORY(lcLlavero, "corvana.llavero")

namespace {

// Runs a job until it ends or its bound passes; false when the bound passed. The job
// deletes itself once it ends: one that outlives its bound is left running, because the
// Secret Service backend keeps a plain pointer to it until the store answers, and must
// find it alive then. The job's queue is the store's: later jobs wait behind it, so the
// store's operations keep the order in which they were asked.
QCoro::Task<bool> ejecutar(QKeychain::Job *trabajo, std::chrono::milliseconds plazo)
{
    trabajo->setAutoDelete(true);
    // The job starts on the next turn of the event loop: listening from the await on
    // misses nothing.
    trabajo->start();
    const auto fin = co_await qCoro(trabajo, &QKeychain::Job::finished, plazo);
    co_return fin.has_value();
}

Llavero::Respuesta sinRespuesta(const char *operacion)
{
    qCWarning(lcLlavero) << "el almacén de credenciales no respondió a tiempo al" << operacion;
    return Llavero::Respuesta::SinRespuesta;
}

} // namespace

LlaveroSistema::LlaveroSistema(QString servicio, QString cuenta, PlazosLlavero plazos)
    : m_servicio(std::move(servicio))
    , m_cuenta(std::move(cuenta))
    , m_plazos(plazos)
{ }

QCoro::Task<Llavero::Lectura> LlaveroSistema::leer()
{
    auto *trabajo = new QKeychain::ReadPasswordJob(m_servicio);
    trabajo->setKey(m_cuenta);
    if (!co_await ejecutar(trabajo, m_plazos.lectura))
        co_return Lectura{sinRespuesta("leer"), std::nullopt};
    switch (trabajo->error()) {
    case QKeychain::NoError:
        co_return Lectura{Respuesta::Hecho, trabajo->textData()};
    case QKeychain::EntryNotFound:
        co_return Lectura{Respuesta::Hecho, std::nullopt};
    default:
        qCWarning(lcLlavero) << "no se pudo leer:" << trabajo->errorString();
        co_return Lectura{Respuesta::Rechazado, std::nullopt};
    }
}

QCoro::Task<Llavero::Respuesta> LlaveroSistema::escribir(QString token)
{
    auto *trabajo = new QKeychain::WritePasswordJob(m_servicio);
    trabajo->setKey(m_cuenta);
    trabajo->setTextData(token);
    if (!co_await ejecutar(trabajo, m_plazos.escritura))
        co_return sinRespuesta("guardar");
    if (trabajo->error() != QKeychain::NoError) {
        qCWarning(lcLlavero) << "no se pudo guardar:" << trabajo->errorString();
        co_return Respuesta::Rechazado;
    }
    co_return Respuesta::Hecho;
}

QCoro::Task<Llavero::Respuesta> LlaveroSistema::borrar()
{
    auto *trabajo = new QKeychain::DeletePasswordJob(m_servicio);
    trabajo->setKey(m_cuenta);
    if (!co_await ejecutar(trabajo, m_plazos.borrado))
        co_return sinRespuesta("borrar");
    const auto error = trabajo->error();
    if (error != QKeychain::NoError && error != QKeychain::EntryNotFound) {
        qCWarning(lcLlavero) << "no se pudo borrar:" << trabajo->errorString();
        co_return Respuesta::Rechazado;
    }
    co_return Respuesta::Hecho;
}

QCoro::Task<Llavero::Lectura> LlaveroMemoria::leer()
{
    if (respuesta != Respuesta::Hecho)
        co_return Lectura{respuesta, std::nullopt};
    co_return Lectura{Respuesta::Hecho, valor};
}

QCoro::Task<Llavero::Respuesta> LlaveroMemoria::escribir(QString token)
{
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
