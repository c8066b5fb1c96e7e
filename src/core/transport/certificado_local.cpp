#include "certificado_local.h"

#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslError>
#include <QWebSocket>

namespace corvana {

Q_DECLARE_LOGGING_CATEGORY(lcRed)

namespace {

std::unique_ptr<CertificadoLocal> &instalada()
{
    static std::unique_ptr<CertificadoLocal> factoria;
    return factoria;
}

} // namespace

CertificadoLocal::CertificadoLocal(QStringList hostsDesarrollo)
    : m_hosts(std::move(hostsDesarrollo))
{ }

bool CertificadoLocal::aceptaCertificado(const QString &host) const
{
    for (const QString &entrada : m_hosts) {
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
    return cliente;
}

QWebSocket *CertificadoLocal::createWebSocket(QObject *parent)
{
    auto *socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, parent);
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

} // namespace corvana
