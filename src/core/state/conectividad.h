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
// platform has no backend for it, the state stays Desconocido. The backend is loaded
// when first asked: a start with no stored session never needs it, and it costs a
// plugin and a connection to the system bus before the first screen.
class ConectividadSistema : public Conectividad
{
    Q_OBJECT
public:
    using Conectividad::Conectividad;
    Estado estado() const override;

private:
    void cargar();

    bool m_cargado = false;
};

} // namespace corvana
