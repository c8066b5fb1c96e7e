#pragma once

#include <QByteArray>
#include <QHash>
#include <QUrl>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace corvana {

// The HTTP client of one session: one QNetworkAccessManager (made by CertificadoLocal,
// so the certificate policy holds), whose connections, TLS sessions and cookies every
// call of the session shares, and the validators of the GET answers that offered them.
// A new session takes a new one; dropping the last reference closes its connections.
class ClienteHttp
{
public:
    ClienteHttp();
    ~ClienteHttp();
    ClienteHttp(const ClienteHttp &) = delete;
    ClienteHttp &operator=(const ClienteHttp &) = delete;

    QNetworkAccessManager &red() { return *m_red; }

    // A GET answer that offered validators: sent back as "If-None-Match" and
    // "If-Modified-Since", and its body stands in for a "304 Not Modified".
    struct Validada
    {
        QByteArray etag;
        QByteArray modificada;
        QByteArray cuerpo;
        QByteArray contentType;
    };
    const Validada *validada(const QUrl &url) const;
    // Keeps the answer when it offers a validator that is safe to send back (visible
    // characters only); otherwise forgets what that address had.
    void recordar(const QUrl &url, Validada respuesta);
    void olvidar(const QUrl &url);

    // True when a header value may go back to the server as it came: no control
    // characters, so a server cannot add headers of its own through it.
    static bool valorVisible(const QByteArray &valor);

private:
    struct BorrarLuego
    {
        void operator()(QNetworkAccessManager *red) const;
    };
    std::unique_ptr<QNetworkAccessManager, BorrarLuego> m_red;
    QHash<QUrl, Validada> m_validadas;
};

} // namespace corvana
