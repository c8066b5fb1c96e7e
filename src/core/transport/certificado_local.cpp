#include "certificado_local.h"

#include <QAuthenticator>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QSslError>
#include <QUrl>
#include <QWebSocket>

namespace corvana {

Q_DECLARE_LOGGING_CATEGORY(lcRed)

namespace {

std::unique_ptr<CertificadoLocal> &instalada()
{
    // Built on first use, so it does not depend on the order in which files initialise their
    // statics.
    static std::unique_ptr<CertificadoLocal> factoria;
    return factoria;
}

// Nobody is asked, and nothing is filled in: credentials in the proxy settings were
// offered already, and a proxy that refuses them (or wants some) ends the exchange
// with Qt's proxy authentication error.
void sinCredenciales(const QNetworkProxy &proxy, QAuthenticator *)
{
    qCDebug(lcRed) << "proxy" << proxy.hostName() << proxy.port()
                   << "asks for credentials: the connection fails";
}

} // namespace

CertificadoLocal::CertificadoLocal(QStringList hostsDesarrollo)
    : m_hosts(std::move(hostsDesarrollo))
{ }

bool CertificadoLocal::aceptaCertificado(const QString &host) const
{
    for (const QString &entrada : m_hosts) {
        // An entry ".ejemplo.test" matches "api.ejemplo.test" but not "ejemplo.test", which needs
        // an entry of its own. The comparison is case-sensitive.
        if (entrada.startsWith(u'.') ? host.endsWith(entrada) : host == entrada)
            return true;
    }
    return false;
}

void CertificadoLocal::instalar(std::unique_ptr<CertificadoLocal> factoria)
{
    instalada() = std::move(factoria);
}

const CertificadoLocal *CertificadoLocal::instalado()
{
    return instalada().get();
}

CertificadoLocal CertificadoLocal::vigente()
{
    if (const CertificadoLocal *factoria = instalado())
        return *factoria;
    return CertificadoLocal({});
}

QNetworkAccessManager *CertificadoLocal::createHttpClient(QObject *parent)
{
    auto *cliente = new QNetworkAccessManager(parent);
    QObject::connect(cliente, &QNetworkAccessManager::sslErrors, cliente,
        [decision = vigente()](QNetworkReply *reply, const QList<QSslError> &errores) {
            const QString host = reply->url().host();
            if (decision.aceptaCertificado(host)) {
                qCDebug(lcRed) << "invalid certificate accepted for" << host;
                reply->ignoreSslErrors(errores);
            }
        });
    QObject::connect(
        cliente, &QNetworkAccessManager::proxyAuthenticationRequired, cliente, &sinCredenciales);
    return cliente;
}

QWebSocket *CertificadoLocal::createWebSocket(const QUrl &destino, QObject *parent)
{
    auto *socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, parent);
    socket->setProxy(proxyDeCanal(destino));
    QObject::connect(socket, &QWebSocket::proxyAuthenticationRequired, socket, &sinCredenciales);
    QObject::connect(socket, &QWebSocket::sslErrors, socket,
        [decision = vigente(), socket](const QList<QSslError> &) {
            const QString host = socket->requestUrl().host();
            if (decision.aceptaCertificado(host)) {
                qCDebug(lcRed) << "invalid certificate accepted for" << host;
                // Holds for this socket's later opens too; the program
                // opens each socket to one address only.
                socket->ignoreSslErrors();
            }
        });
    return socket;
}

QNetworkProxy CertificadoLocal::proxyDeCanal(const QUrl &url)
{
    QUrl comoHttp = url;
    comoHttp.setScheme(
        url.scheme() == QLatin1String("wss") ? QStringLiteral("https") : QStringLiteral("http"));
    // An HTTP proxy takes a WebSocket as a CONNECT tunnel, for "ws" too: Qt's sockets
    // have no other way through one. A caching-only proxy cannot carry it.
    const QList<QNetworkProxy> proxies
        = QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery(comoHttp));
    for (const QNetworkProxy &proxy : proxies) {
        if (proxy.capabilities().testFlag(QNetworkProxy::TunnelingCapability))
            return proxy;
    }
    return QNetworkProxy(QNetworkProxy::NoProxy);
}

} // namespace corvana
