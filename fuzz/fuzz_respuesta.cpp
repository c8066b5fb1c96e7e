// Feeds arbitrary server answers through everything that reads them before any screen
// does: the charset of the "Content-Type" header, the strict decoding of the body, the
// JSON parser, the error message and each decoder of the records module (the records,
// the members of the session's answers, the news content, and the real-time channel's
// frames and their data, the body read as one frame). A crash, a sanitizer report or
// any exception other than ErrorDecodificacion escaping is a fault.
//
// Input: the "Content-Type" value, a line feed, then the body bytes.

#include "api_client.h"
#include "canal.h"
#include "models.h"
#include "novedades.h"
#include "red_cuerpo.h"
#include "respuestas.h"

#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>

using namespace corvana;

namespace {

// The data of every event the real-time client reads.
void datosDelCanal(const Json &datos)
{
    SaludoCanal::fromJson(datos);
    ErrorCanal::fromJson(datos);
    CambioCanal::fromJson(datos);
}

template <typename Funcion> void admiteTipoMal(Funcion &&funcion)
{
    try {
        funcion();
    } catch (const ErrorDecodificacion &) {
        // A wrong shape is an expected outcome; everything else escapes and is reported.
    }
}

void registros(const Json &valor)
{
    admiteTipoMal([&] { Usuario::fromJson(valor); });
    admiteTipoMal([&] {
        const EstadoActual estado = EstadoActual::fromJson(valor);
        estado.colorValue();
        estado.inicio();
    });
    admiteTipoMal([&] { TipoEstado::fromJson(valor); });
    admiteTipoMal([&] { EmpleadoPanel::fromJson(valor); });
    admiteTipoMal([&] { estadoDeRespuesta(valor); });
    admiteTipoMal([&] { tokenDeLogin(valor); });
    latidoPideRecarga(valor);
    Novedades::fromJson(valor);
    datosDelCanal(valor);
    firmaDeAutorizacion(valor);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *datos, std::size_t tamano)
{
    const QByteArray entrada = QByteArray::fromRawData(
        reinterpret_cast<const char *>(datos), static_cast<qsizetype>(tamano));
    const qsizetype salto = entrada.indexOf('\n');
    const QByteArray contentType = salto < 0 ? QByteArray() : entrada.left(salto);
    const QByteArray cuerpo = salto < 0 ? entrada : entrada.mid(salto + 1);

    const Juego juego = juegoDeCaracteres(contentType);
    QString texto;
    try {
        texto = decodificarCuerpo(cuerpo, juego);
    } catch (const ErrorDecodificacion &) {
        return 0;
    }
    // Strict decoding loses nothing: the text gives back exactly the bytes received.
    const QByteArray vuelta = juego == Juego::Utf8 ? texto.toUtf8() : texto.toLatin1();
    if (vuelta != cuerpo)
        std::abort();

    parseHexColor(texto);
    if (const std::optional<MensajeCanal> mensaje = MensajeCanal::leer(texto))
        datosDelCanal(mensaje->datos);
    const std::optional<Json> valor = texto.isEmpty() ? std::nullopt : ApiClient::decode(texto);
    ApiClient::message(valor);
    if (!valor)
        return 0;
    textoJson(*valor);
    registros(*valor);
    // The list answers are decoded element by element; records also sit one level down.
    if (valor->is_array() || valor->is_object()) {
        for (const Json &miembro : *valor)
            registros(miembro);
    }
    return 0;
}
