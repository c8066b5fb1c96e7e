// Feeds arbitrary server answers through everything that reads them before any screen
// does: the charset of the "Content-Type" header, the strict decoding of the body, the
// JSON parser, the error message and each record decoder. A crash, a sanitizer report
// or any exception other than ErrorDecodificacion escaping is a fault.
//
// Input: the "Content-Type" value, a line feed, then the body bytes.

#include "api_client.h"
#include "models.h"
#include "red_cuerpo.h"

#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>

using namespace corvana;

namespace {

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
