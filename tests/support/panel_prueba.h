#pragma once
// Shared set-up of the live panel's screen tests: a panel viewer signed in and the
// panel screen open on a given answer, its clock fixed.

#include "panel_lienzo.h"
#include "panel_page.h"
#include "pantalla_prueba.h"

#include <memory>

namespace corvana::test {

// Base of the panel screen test classes; their slots call these steps.
class PruebaPanel : public PruebaPantalla
{
protected:
    // Signs in as `yo` (a panel viewer) with `panel` as the "/panel" answer, then shows
    // the panel screen with its clock at `ahora` (seconds since the epoch).
    void abrirPanel(const QByteArray &panel, const QByteArray &yo, qint64 ahora)
    {
        m_servidor->route("GET", "/api/v1/panel", Reply::json(200, panel));
        QVERIFY(entrar(yo));
        m_vista = std::make_unique<PanelVista>(*m_estado);
        m_vista->setReloj([ahora] { return ahora; });
        QVERIFY(mostrar(m_vista.get()));
    }

    // cleanup: the screen goes before the session it watches.
    void terminarPanel()
    {
        m_vista.reset();
        terminarPrueba();
    }

    PanelLienzo *lienzo() const { return m_vista->lienzo(); }

    std::unique_ptr<PanelVista> m_vista;
};

} // namespace corvana::test
