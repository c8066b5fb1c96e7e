/*
 * Maps Qt's reachability to three states. Until estado is first called no backend is loaded and
 * this class emits no cambiada, so a listener has to ask once before it can count on the signal.
 */
#include "conectividad.h"

#include <QLoggingCategory>
#include <QNetworkInformation>

namespace corvana {

Q_LOGGING_CATEGORY(lcConectividad, "corvana.conectividad")

void ConectividadSistema::cargar()
{
    if (m_cargado)
        return;
    // Set before the attempt, so a failed load is not retried and the signal is not connected
    // twice.
    m_cargado = true;
    if (!QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)) {
        qCInfo(lcConectividad) << "the system gives no network information";
        return;
    }
    connect(QNetworkInformation::instance(), &QNetworkInformation::reachabilityChanged, this,
        &Conectividad::cambiada);
}

Conectividad::Estado ConectividadSistema::estado() const
{
    // Loading the backend changes nothing a caller can see but the answer.
    const_cast<ConectividadSistema *>(this)->cargar();
    const QNetworkInformation *info = QNetworkInformation::instance();
    if (!info)
        return Estado::Desconocido;
    switch (info->reachability()) {
    case QNetworkInformation::Reachability::Disconnected:
        return Estado::SinRed;
    case QNetworkInformation::Reachability::Unknown:
        return Estado::Desconocido;
    // Local and Site count as a network too.
    default:
        return Estado::ConRed;
    }
}

} // namespace corvana
