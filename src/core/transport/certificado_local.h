#pragma once

#include <QNetworkProxy>
#include <QStringList>
#include <memory>

class QNetworkAccessManager;
class QObject;
class QUrl;
class QWebSocket;

namespace corvana {

// The process-wide factory of HTTP clients and WebSockets. Certificates that fail
// verification are accepted only for the development hosts it was given. Both kinds
// take the system's proxies (prepararRed turns them on) and never ask anyone for a
// proxy's credentials: a proxy that wants others than the settings give fails the
// connection.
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
    // A new WebSocket owned by parent, with the same certificate decision attached,
    // that opens `destino` through proxyDeCanal(destino).
    static QWebSocket *createWebSocket(const QUrl &destino, QObject *parent);

    // The proxy a WebSocket to `url` goes through: the one the system gives an HTTP
    // request to the same origin ("wss" asked as "https", "ws" as "http"), so that the
    // channel and the calls to one server leave the same way. Left to itself, Qt asks
    // for a bare TCP connection, which the system answers with "http_proxy" whatever the
    // scheme (and a socket to an address literal listed in "no_proxy" then fails to open:
    // "The proxy type is invalid for this operation"). NoProxy when the system gives none
    // that can tunnel a connection.
    static QNetworkProxy proxyDeCanal(const QUrl &url);

private:
    // A copy of the installed decision (or of one that accepts nothing): a client may
    // outlive a factory that is replaced.
    static CertificadoLocal vigente();

    QStringList m_hosts;
};

} // namespace corvana
