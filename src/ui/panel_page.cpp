#include "ui/panel_page.h"

#include "state/app_state.h"

namespace corvana {

PanelVista::PanelVista(AppState &estado, QWidget *parent)
    : QWidget(parent)
    , m_estado(estado)
{ }

PanelVista::~PanelVista() = default;

void PanelVista::setReloj(Reloj) { }

void PanelVista::tic() { }

} // namespace corvana
