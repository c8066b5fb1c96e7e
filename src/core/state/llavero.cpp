#include "llavero.h"

#include <QCoroSignal>
#include <QLoggingCategory>
#include <memory>
#include <qt6keychain/keychain.h>

namespace corvana {

Q_LOGGING_CATEGORY(lcLlavero, "corvana.llavero")

namespace {

// Runs a job until it ends or its bound passes. A job that ended belongs to the caller
// again; one that outlives its bound is left running and frees itself when it ends,
// because the Secret Service backend keeps a plain pointer to it until the store
// answers. The store's jobs run one after another, so its operations keep the order in
// which they were asked, also behind one that hangs.
QCoro::Task<std::unique_ptr<QKeychain::Job>> ejecutar(
    QKeychain::Job *trabajo, std::chrono::milliseconds plazo)
{
    // Not freed at its end: the answer reaches this coroutine through a queued call
    // that a deleted job would cancel.
    trabajo->setAutoDelete(false);
    auto terminado = std::make_shared<bool>(false);
    QObject::connect(
        trabajo, &QKeychain::Job::finished, trabajo, [terminado] { *terminado = true; });
    // The job starts on the next turn of the event loop: listening from the await on
    // misses nothing.
    trabajo->start();
    co_await qCoro(trabajo, &QKeychain::Job::finished, plazo);
    if (*terminado)
        co_return std::unique_ptr<QKeychain::Job>(trabajo);
    QObject::connect(trabajo, &QKeychain::Job::finished, trabajo, &QObject::deleteLater);
    co_return std::unique_ptr<QKeychain::Job>();
}

Llavero::Respuesta sinRespuesta(const char *operacion)
{
    qCWarning(lcLlavero) << "the credential store did not answer in time to" << operacion;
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
    auto *lectura = new QKeychain::ReadPasswordJob(m_servicio);
    lectura->setKey(m_cuenta);
    const auto trabajo = co_await ejecutar(lectura, m_plazos.lectura);
    if (!trabajo)
        co_return Lectura{sinRespuesta("read"), std::nullopt};
    switch (trabajo->error()) {
    case QKeychain::NoError:
        co_return Lectura{Respuesta::Hecho, lectura->textData()};
    case QKeychain::EntryNotFound:
        co_return Lectura{Respuesta::Hecho, std::nullopt};
    default:
        qCWarning(lcLlavero) << "could not read:" << trabajo->errorString();
        co_return Lectura{Respuesta::Rechazado, std::nullopt};
    }
}

QCoro::Task<Llavero::Respuesta> LlaveroSistema::escribir(QString token)
{
    auto *escritura = new QKeychain::WritePasswordJob(m_servicio);
    escritura->setKey(m_cuenta);
    escritura->setTextData(token);
    const auto trabajo = co_await ejecutar(escritura, m_plazos.escritura);
    if (!trabajo)
        co_return sinRespuesta("store");
    if (trabajo->error() != QKeychain::NoError) {
        qCWarning(lcLlavero) << "could not store:" << trabajo->errorString();
        co_return Respuesta::Rechazado;
    }
    co_return Respuesta::Hecho;
}

QCoro::Task<Llavero::Respuesta> LlaveroSistema::borrar()
{
    auto *borrado = new QKeychain::DeletePasswordJob(m_servicio);
    borrado->setKey(m_cuenta);
    const auto trabajo = co_await ejecutar(borrado, m_plazos.borrado);
    if (!trabajo)
        co_return sinRespuesta("delete");
    const auto error = trabajo->error();
    if (error != QKeychain::NoError && error != QKeychain::EntryNotFound) {
        qCWarning(lcLlavero) << "could not delete:" << trabajo->errorString();
        co_return Respuesta::Rechazado;
    }
    co_return Respuesta::Hecho;
}

} // namespace corvana
