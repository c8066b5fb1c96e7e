#pragma once

#include <QCoroTask>
#include <QString>
#include <chrono>
#include <optional>

namespace corvana {

// How long the credential store may take before an operation counts as unanswered. A
// locked store may put a password prompt in front of the user: the bounds leave a person
// time to notice it and type the password, and still end a start-up whose store hangs.
struct PlazosLlavero
{
    std::chrono::milliseconds lectura{std::chrono::seconds(60)};
    std::chrono::milliseconds escritura{std::chrono::seconds(60)};
    std::chrono::milliseconds borrado{std::chrono::seconds(60)};
};

// The one credential-store entry that holds the session token.
class Llavero
{
public:
    enum class Respuesta {
        Hecho,
        Rechazado, // the store answered with an error: missing, locked, refused
        SinRespuesta, // no answer within the bound
    };

    struct Lectura
    {
        Respuesta respuesta = Respuesta::Hecho;
        std::optional<QString> token; // only with Hecho; absent: no entry
    };

    virtual ~Llavero() = default;

    // Every operation ends within its bound; one that the store never answers gives
    // SinRespuesta and is left to end on its own.
    virtual QCoro::Task<Lectura> leer() = 0;
    virtual QCoro::Task<Respuesta> escribir(QString token) = 0;
    virtual QCoro::Task<Respuesta> borrar() = 0;
};

// The platform's credential store (Keychain on macOS, Secret Service on Linux).
class LlaveroSistema : public Llavero
{
public:
    explicit LlaveroSistema(QString servicio = QStringLiteral("Corvana Ruviroda"),
        QString cuenta = QStringLiteral("token"), PlazosLlavero plazos = {});

    QCoro::Task<Lectura> leer() override;
    QCoro::Task<Respuesta> escribir(QString token) override;
    QCoro::Task<Respuesta> borrar() override;

private:
    QString m_servicio;
    QString m_cuenta;
    PlazosLlavero m_plazos;
};

} // namespace corvana
