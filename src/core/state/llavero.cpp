#include "state/llavero.h"

#include <QCoroSignal>
#include <QLoggingCategory>
#include <memory>
#include <qt6keychain/keychain.h>

namespace corvana {

Q_LOGGING_CATEGORY(lcLlavero, "corvana.llavero")

namespace {

// Runs a job to its end. The job belongs to this coroutine frame, not to the store
// object, so an answer that arrives after the store is gone touches nothing freed.
template <typename Trabajo> QCoro::Task<> ejecutar(Trabajo &trabajo)
{
    trabajo.setAutoDelete(false);
    // Listen before starting, in case a backend finishes at once.
    bool terminado = false;
    QObject contexto;
    QObject::connect(
        &trabajo, &QKeychain::Job::finished, &contexto, [&terminado] { terminado = true; });
    trabajo.start();
    if (!terminado)
        co_await qCoro(&trabajo, &QKeychain::Job::finished);
}

} // namespace

LlaveroSistema::LlaveroSistema(QString servicio, QString cuenta)
    : m_servicio(std::move(servicio))
    , m_cuenta(std::move(cuenta))
{ }

QCoro::Task<std::optional<QString>> LlaveroSistema::leer()
{
    auto trabajo = std::make_unique<QKeychain::ReadPasswordJob>(m_servicio);
    trabajo->setKey(m_cuenta);
    co_await ejecutar(*trabajo);
    switch (trabajo->error()) {
    case QKeychain::NoError:
        co_return trabajo->textData();
    case QKeychain::EntryNotFound:
        co_return std::nullopt;
    default:
        // A locked or missing store counts as no stored session.
        qCWarning(lcLlavero) << "no se pudo leer:" << trabajo->errorString();
        co_return std::nullopt;
    }
}

QCoro::Task<bool> LlaveroSistema::escribir(QString token)
{
    auto trabajo = std::make_unique<QKeychain::WritePasswordJob>(m_servicio);
    trabajo->setKey(m_cuenta);
    trabajo->setTextData(token);
    co_await ejecutar(*trabajo);
    if (trabajo->error() != QKeychain::NoError) {
        qCWarning(lcLlavero) << "no se pudo guardar:" << trabajo->errorString();
        co_return false;
    }
    co_return true;
}

QCoro::Task<> LlaveroSistema::borrar()
{
    auto trabajo = std::make_unique<QKeychain::DeletePasswordJob>(m_servicio);
    trabajo->setKey(m_cuenta);
    co_await ejecutar(*trabajo);
    const auto error = trabajo->error();
    if (error != QKeychain::NoError && error != QKeychain::EntryNotFound)
        qCWarning(lcLlavero) << "no se pudo borrar:" << trabajo->errorString();
}

QCoro::Task<std::optional<QString>> LlaveroMemoria::leer()
{
    if (rechazar)
        co_return std::nullopt;
    // A copy: QCoro 0.8 moves from an lvalue given to co_return.
    co_return std::optional<QString>(valor);
}

QCoro::Task<bool> LlaveroMemoria::escribir(QString token)
{
    if (rechazar)
        co_return false;
    valor = std::move(token);
    co_return true;
}

QCoro::Task<> LlaveroMemoria::borrar()
{
    if (!rechazar)
        valor.reset();
    co_return;
}

} // namespace corvana
