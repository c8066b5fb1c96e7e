// Asks the Wayland compositor named by WAYLAND_DISPLAY for an xdg-activation token
// and prints it on one line: what a desktop's launcher or panel hands a program it
// starts, so that the program may bring its window forward. Exit status 0 with a
// token, non-zero without one.
#include "xdg-activation-v1-client.h"

// Generated code: its attributes are wayland-scanner's business.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wattributes"
extern "C" {
#include "xdg-activation-v1-codigo.h"
}
#pragma GCC diagnostic pop

#include <cstdio>
#include <cstring>
#include <string>
#include <wayland-client.h>

namespace {

struct Estado
{
    xdg_activation_v1 *activacion = nullptr;
    std::string token;
    bool listo = false;
};

void global(void *datos, wl_registry *registro, uint32_t nombre, const char *interfaz, uint32_t)
{
    auto *estado = static_cast<Estado *>(datos);
    if (std::strcmp(interfaz, xdg_activation_v1_interface.name) == 0)
        estado->activacion = static_cast<xdg_activation_v1 *>(
            wl_registry_bind(registro, nombre, &xdg_activation_v1_interface, 1));
}

void globalQuitado(void *, wl_registry *, uint32_t) { }

const wl_registry_listener oyenteRegistro{global, globalQuitado};

void hecho(void *datos, xdg_activation_token_v1 *, const char *token)
{
    auto *estado = static_cast<Estado *>(datos);
    estado->token = token;
    estado->listo = true;
}

const xdg_activation_token_v1_listener oyenteToken{hecho};

} // namespace

int main()
{
    wl_display *display = wl_display_connect(nullptr);
    if (!display)
        return 1;
    Estado estado;
    wl_registry *registro = wl_display_get_registry(display);
    wl_registry_add_listener(registro, &oyenteRegistro, &estado);
    wl_display_roundtrip(display);
    int salida = 2;
    if (estado.activacion) {
        xdg_activation_token_v1 *token = xdg_activation_v1_get_activation_token(estado.activacion);
        xdg_activation_token_v1_add_listener(token, &oyenteToken, &estado);
        xdg_activation_token_v1_commit(token);
        while (!estado.listo && wl_display_dispatch(display) != -1) { }
        if (estado.listo) {
            std::printf("%s\n", estado.token.c_str());
            salida = 0;
        }
        xdg_activation_token_v1_destroy(token);
        xdg_activation_v1_destroy(estado.activacion);
    }
    wl_registry_destroy(registro);
    wl_display_disconnect(display);
    return salida;
}
