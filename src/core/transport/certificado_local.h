#pragma once

#include <QStringList>
#include <memory>

class QNetworkAccessManager;
class QObject;
class QWebSocket;

namespace corvana {

// The process-wide factory of HTTP clients and WebSockets. Certificates that fail
// verification are accepted only for the development hosts it was given.
class CertificadoLocal
{
public:
    explicit CertificadoLocal(QStringList hostsDesarrollo);

    // True when an invalid certificate from this host may be accepted: the host equals an
    // entry without a leading ".", or ends with an entry that starts with ".".
    bool aceptaCertificado(const QString &host) const;

    // A new HTTP client owned by parent, with the certificate decision attached.
    QNetworkAccessManager *createHttpClient(QObject *parent) const;
    // A new WebSocket owned by parent, with the same certificate decision attached.
    QWebSocket *createWebSocket(QObject *parent) const;

    static void instalar(std::unique_ptr<CertificadoLocal> factoria);
    // The installed factory, or nullptr before prepararRed.
    static const CertificadoLocal *instalado();

    // createHttpClient/createWebSocket of the installed factory, or plain ones
    // that accept no invalid certificate when none is installed.
    static QNetworkAccessManager *nuevoClienteHttp(QObject *parent);
    static QWebSocket *nuevoWebSocket(QObject *parent);

private:
    QStringList m_hosts;
};

} // namespace corvana
