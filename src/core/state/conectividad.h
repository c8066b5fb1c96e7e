#pragma once

#include <QObject>
#include <memory>

namespace corvana {

// Whether the system has a network at all, as far as it can tell.
class Conectividad : public QObject
{
    Q_OBJECT
public:
    enum class Estado {
        Desconocido, // nothing here knows: act as with a network
        SinRed,
        ConRed,
    };

    using QObject::QObject;
    virtual Estado estado() const = 0;

Q_SIGNALS:
    void cambiada();
};

// The system's network information (QNetworkInformation, reachability). Where the
// platform has no backend for it, the state stays Desconocido.
class ConectividadSistema : public Conectividad
{
    Q_OBJECT
public:
    explicit ConectividadSistema(QObject *parent = nullptr);
    Estado estado() const override;
};

} // namespace corvana
