#include "state/conectividad.h"

#include <QLoggingCategory>
#include <QNetworkInformation>

namespace corvana {

Q_LOGGING_CATEGORY(lcConectividad, "corvana.conectividad")

ConectividadSistema::ConectividadSistema(QObject *parent)
    : Conectividad(parent)
{
    if (!QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)) {
        qCInfo(lcConectividad) << "sin información de red del sistema";
        return;
    }
    connect(QNetworkInformation::instance(), &QNetworkInformation::reachabilityChanged, this,
        &Conectividad::cambiada);
}

Conectividad::Estado ConectividadSistema::estado() const
{
    const QNetworkInformation *info = QNetworkInformation::instance();
    if (!info)
        return Estado::Desconocido;
    switch (info->reachability()) {
    case QNetworkInformation::Reachability::Disconnected:
        return Estado::SinRed;
    case QNetworkInformation::Reachability::Unknown:
        return Estado::Desconocido;
    default:
        return Estado::ConRed;
    }
}

} // namespace corvana
