#include "actualizador.h"

#include "config.h"
#include "corvana_version.h"

namespace corvana {

namespace {

QString &servidorActualizaciones()
{
    static QString servidor = AppConfig::servidorPorDefecto;
    return servidor;
}

} // namespace

void EstadoActualizacion::setValor(std::optional<Actualizacion> valor)
{
    if (valor == m_valor)
        return;
    m_valor = std::move(valor);
    Q_EMIT cambiado();
}

EstadoActualizacion &Actualizador::estado()
{
    static EstadoActualizacion estado;
    return estado;
}

QString Actualizador::servidor()
{
    return servidorActualizaciones();
}

void Actualizador::setServidor(const QString &servidor)
{
    servidorActualizaciones() = servidor;
}

QCoro::Task<QString> Actualizador::versionActual()
{
    // The project version compiled in; the macOS bundle declares the same value.
    co_return QStringLiteral(CORVANA_VERSION);
}

QCoro::Task<> Actualizador::buscar(QString servidor)
{
    // No update service yet: the check completes without any effect.
    Q_UNUSED(servidor);
    co_return;
}

} // namespace corvana
