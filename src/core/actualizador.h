#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <optional>

namespace corvana {

// An available update.
struct Actualizacion
{
    bool disponible = false;
    QString version;
    bool operator==(const Actualizacion &) const = default;
};

// Holds the observable update state. Notifies only when given a different value.
class EstadoActualizacion : public QObject
{
    Q_OBJECT
public:
    const std::optional<Actualizacion> &valor() const { return m_valor; }
    void setValor(std::optional<Actualizacion> valor);

Q_SIGNALS:
    void cambiado();

private:
    std::optional<Actualizacion> m_valor;
};

// Version information and update state of the process.
class Actualizador
{
public:
    static EstadoActualizacion &estado();

    static QString servidor();
    static void setServidor(const QString &servidor);

    // The version the program was released under.
    static QCoro::Task<QString> versionActual();
    // Looks for an update against the given server. It currently has no effect.
    static QCoro::Task<> buscar(QString servidor);

    Actualizador() = delete;
};

} // namespace corvana
