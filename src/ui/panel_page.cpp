#include "ui/panel_page.h"

#include "state/app_state.h"
#include "tarea.h"
#include "theme.h"
#include "ui/controles.h"
#include "ui/panel_lienzo.h"

#include <QLabel>
#include <QStackedLayout>
#include <QTimer>

namespace corvana {

PanelVista::PanelVista(AppState &estado, QWidget *parent)
    : Pagina(parent)
    , m_estado(estado)
{
    auto *cuerpo = new QWidget(this);
    m_pila = new QStackedLayout(cuerpo);
    m_vacio = textoPlano(QStringLiteral("No hay empleados en la malla."), rol::subtitulo, cuerpo);
    m_vacio->setAlignment(Qt::AlignCenter);
    m_lienzo = new PanelLienzo(cuerpo);
    m_pila->addWidget(m_vacio);
    m_pila->addWidget(m_lienzo);
    setCuerpo(cuerpo);

    connect(&m_estado, &AppState::cambiado, this, &PanelVista::reconstruir);
    reconstruir();

    // The screen asks the server for nothing: AppState keeps the rows fresh. The
    // timer only lets the running times run.
    m_timer = new QTimer(this);
    m_timer->setInterval(1000);
    connect(m_timer, &QTimer::timeout, this, &PanelVista::tic);
    m_timer->start();
}

PanelVista::~PanelVista() = default;

void PanelVista::setReloj(Reloj reloj)
{
    m_lienzo->setReloj(std::move(reloj));
}

void PanelVista::tic()
{
    if (isVisible())
        m_lienzo->tic();
}

void PanelVista::reconstruir()
{
    const QString texto = subtituloUsuario(m_estado.usuario(), &Usuario::position);
    if (!barra() || barra()->subtitulo() != texto) {
        auto *accion = new PillButton(QStringLiteral("refresh"), QStringLiteral("Actualizar"));
        accion->setAccessibleName(QStringLiteral("Actualizar"));
        QPointer<AppState> estado(&m_estado);
        connect(accion, &PillButton::pulsado, this, [estado] {
            if (estado)
                lanzar(estado->refrescarPanel(), "refrescar el panel");
        });
        setBarra(new AppTopBar(QStringLiteral("Panel en vivo"), texto, accion));
    }

    const QList<EmpleadoPanel> &panel = m_estado.panel();
    // AppState replaces the list as a whole; the same shared data means the same rows.
    const bool igual = panel.constData() == m_lienzo->filas().constData()
        && panel.size() == m_lienzo->filas().size();
    if (panel.isEmpty()) {
        m_lienzo->setFilas({});
        m_pila->setCurrentWidget(m_vacio);
    } else {
        if (!igual)
            m_lienzo->setFilas(panel);
        m_pila->setCurrentWidget(m_lienzo);
    }
}

} // namespace corvana
