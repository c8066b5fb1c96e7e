#pragma once

#include <QCoroTask>
#include <QString>
#include <optional>

namespace corvana {

// The one credential-store entry that holds the session token.
class Llavero
{
public:
    virtual ~Llavero() = default;

    // The stored token; absent when there is none or the store cannot be read.
    virtual QCoro::Task<std::optional<QString>> leer() = 0;
    // False when the store refused; the session then lives in memory only.
    virtual QCoro::Task<bool> escribir(QString token) = 0;
    virtual QCoro::Task<> borrar() = 0;
};

// The platform's credential store (Keychain on macOS, Secret Service on Linux).
class LlaveroSistema : public Llavero
{
public:
    explicit LlaveroSistema(QString servicio = QStringLiteral("Corvana Ruviroda"),
        QString cuenta = QStringLiteral("token"));

    QCoro::Task<std::optional<QString>> leer() override;
    QCoro::Task<bool> escribir(QString token) override;
    QCoro::Task<> borrar() override;

private:
    QString m_servicio;
    QString m_cuenta;
};

// Keeps the token in memory; for tests that do not exercise the real store.
class LlaveroMemoria : public Llavero
{
public:
    QCoro::Task<std::optional<QString>> leer() override;
    QCoro::Task<bool> escribir(QString token) override;
    QCoro::Task<> borrar() override;

    std::optional<QString> valor;
    bool rechazar = false; // simulates a locked store
};

} // namespace corvana
