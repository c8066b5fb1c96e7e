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

    static void instalar(std::unique_ptr<CertificadoLocal> factoria);
    // The installed factory, or nullptr before prepararRed.
    static const CertificadoLocal *instalado();

    // A new HTTP client owned by parent, with the installed factory's certificate
    // decision attached; one that accepts no invalid certificate when none is installed.
    static QNetworkAccessManager *createHttpClient(QObject *parent);
    // A new WebSocket owned by parent, with the same certificate decision attached.
    static QWebSocket *createWebSocket(QObject *parent);

private:
    // A copy of the installed decision (or of one that accepts nothing): a client may
    // outlive a factory that is replaced.
    static CertificadoLocal vigente();

    QStringList m_hosts;
};

} // namespace corvana
