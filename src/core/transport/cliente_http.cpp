/*
 * Pairs the session's network manager with a table of GET answers by URL, which recordar filters
 * and fills, validada reads and olvidar clears.
 */
#include "cliente_http.h"

#include "certificado_local.h"

#include <QNetworkAccessManager>

namespace corvana {

ClienteHttp::ClienteHttp()
    : m_red(CertificadoLocal::createHttpClient(nullptr))
{ }

ClienteHttp::~ClienteHttp() = default;

// The last reference may go inside one of the manager's own replies' signals, where
// deleting it is not allowed.
void ClienteHttp::BorrarLuego::operator()(QNetworkAccessManager *red) const
{
    red->deleteLater();
}

// The pointer leads into the hash, so a later recordar or olvidar may leave it dangling.
const ClienteHttp::Validada *ClienteHttp::validada(const QUrl &url) const
{
    const auto it = m_validadas.constFind(url);
    return it == m_validadas.cend() ? nullptr : &it.value();
}

void ClienteHttp::recordar(const QUrl &url, Validada respuesta)
{
    if (!valorVisible(respuesta.etag))
        respuesta.etag.clear();
    if (!valorVisible(respuesta.modificada))
        respuesta.modificada.clear();
    // One usable validator is enough; with neither, the previous entry goes too, so its old body
    // cannot stand in for a newer answer.
    if (respuesta.etag.isEmpty() && respuesta.modificada.isEmpty()) {
        m_validadas.remove(url);
        return;
    }
    m_validadas.insert(url, std::move(respuesta));
}

void ClienteHttp::olvidar(const QUrl &url)
{
    m_validadas.remove(url);
}

bool ClienteHttp::valorVisible(const QByteArray &valor)
{
    for (const char c : valor) {
        // Where char is signed, 0xC3 would be negative without the cast and fail the test below.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f)
            return false;
    }
    return true;
}

} // namespace corvana
