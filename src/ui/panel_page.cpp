/*
 * Builds the live panel's page and keeps its parts in step: search field, order box, state counts
 * and the canvas with the cards. Rows come from AppState through reconstruir, which hands them to
 * the canvas. Search, order and states also go to the canvas, which does the grouping and holds
 * the resulting counts; mostrar reads them back to choose what is visible. The page keeps no copy
 * of the rows or of the filter, so mostrar can be called again at any time.
 */
#include "panel_page.h"

#include "accesibilidad.h"
#include "app_state.h"
#include "barra_superior.h"
#include "iconos.h"
#include "insignias.h"
#include "panel_lienzo.h"
#include "panel_modelo.h"
#include "panel_resumen.h"
#include "tarea.h"
#include "textos.h"
#include "theme.h"

#include <QAccessible>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <QShortcut>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace corvana {

PanelVista::PanelVista(AppState &estado, QWidget *parent)
    : MarcoVista(parent)
    , m_estado(estado)
{
    auto *cuerpo = new QWidget(this);
    auto *columna = new QVBoxLayout(cuerpo);
    columna->setContentsMargins(0, 0, 0, 0);
    columna->setSpacing(0);

    // Finding one person among thousands: the search sits above the cards.
    m_filaBusqueda = new QWidget(cuerpo);
    auto *fila = new QHBoxLayout(m_filaBusqueda);
    fila->setContentsMargins(20, 16, 20, 0);
    fila->setSpacing(14);
    m_busqueda = new QLineEdit(m_filaBusqueda);
    m_busqueda->setPlaceholderText(QStringLiteral("Buscar por nombre, campaña o estado"));
    m_busqueda->setAccessibleName(QStringLiteral("Buscar en el panel"));
    m_busqueda->setClearButtonEnabled(true);
    m_busqueda->addAction(
        icono(QStringLiteral("search"), paleta::muted, 20), QLineEdit::LeadingPosition);
    m_busqueda->setMaximumWidth(420);
    // Lets eventFilter see Escape before the field does.
    m_busqueda->installEventFilter(this);
    m_cuenta = textoPlano(QString(), rol::secundario, m_filaBusqueda);
    // Calm, polite word of the states that a reload changed; it goes with the marks.
    m_avisoCambios = textoPlano(QString(), rol::secundario, m_filaBusqueda);
    setRolAccesible(m_avisoCambios, QAccessible::StaticText);
    m_avisoCambios->hide();
    // Starts at the same 4000 ms as a card's mark; setDuracionResaltado changes both together.
    m_finAviso = new QTimer(this);
    m_finAviso->setSingleShot(true);
    m_finAviso->setInterval(4000);
    connect(m_finAviso, &QTimer::timeout, m_avisoCambios, &QWidget::hide);
    m_orden = new QComboBox(m_filaBusqueda);
    // The positions matter: the code below reads index 1 as the order by time and anything else as
    // the order by name.
    m_orden->addItem(QStringLiteral("Por nombre"), int(OrdenPanel::nombre));
    m_orden->addItem(QStringLiteral("Más tiempo en el estado"), int(OrdenPanel::tiempo));
    m_orden->setAccessibleName(QStringLiteral("Ordenar las tarjetas"));
    m_orden->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    auto *ordenar = textoPlano(QStringLiteral("Ordenar"), rol::secundario, m_filaBusqueda);
    ordenar->setBuddy(m_orden);
    fila->addWidget(m_busqueda, 1);
    fila->addWidget(ordenar);
    fila->addWidget(m_orden);
    fila->addWidget(m_cuenta);
    fila->addWidget(m_avisoCambios);
    fila->addStretch();
    columna->addWidget(m_filaBusqueda);

    // How many are in each state, each count a filter.
    m_resumen = new ResumenEstados(cuerpo);
    m_resumen->setContentsMargins(0, 0, 0, 0);
    auto *filaResumen = new QHBoxLayout;
    filaResumen->setContentsMargins(medidas::margenPagina - 3, 10, medidas::margenPagina, 0);
    filaResumen->addWidget(m_resumen);
    columna->addLayout(filaResumen);

    auto *apilado = new QWidget(cuerpo);
    m_pila = new QStackedLayout(apilado);
    m_vacio = textoPlano(QStringLiteral("No hay empleados en la malla."), rol::subtitulo, apilado);
    m_vacio->setAlignment(Qt::AlignCenter);
    m_sinCoincidencias = textoPlano(
        QStringLiteral("Nadie en el panel coincide con la búsqueda."), rol::subtitulo, apilado);
    m_sinCoincidencias->setAlignment(Qt::AlignCenter);
    m_lienzo = new PanelLienzo(apilado);
    // The stack shows one of these three at a time, and mostrar picks which.
    m_pila->addWidget(m_vacio);
    m_pila->addWidget(m_sinCoincidencias);
    m_pila->addWidget(m_lienzo);
    columna->addWidget(apilado, 1);
    setCuerpo(cuerpo);

    connect(m_busqueda, &QLineEdit::textChanged, this, &PanelVista::filtrar);
    connect(m_lienzo, &PanelLienzo::reagrupado, this, &PanelVista::mostrar);
    connect(m_lienzo, &PanelLienzo::cambiosResaltados, this, &PanelVista::anunciarCambios);
    // The chosen states go straight to the canvas; the page follows through reagrupado.
    connect(m_resumen, &ResumenEstados::elegidosCambiados, m_lienzo, &PanelLienzo::setEstados);

    // The order chosen last time, kept beside the server's address.
    const bool porTiempo
        = QSettings().value(QLatin1String(prefOrden)).toString() == QLatin1String("tiempo");
    // Set before the handler is connected, so restoring the preference doesn't write it back. That
    // is also why the canvas is given the order by hand on the next line. A missing or unknown
    // stored value falls back to the order by name.
    m_orden->setCurrentIndex(porTiempo ? 1 : 0);
    m_lienzo->setOrden(porTiempo ? OrdenPanel::tiempo : OrdenPanel::nombre);
    connect(m_orden, &QComboBox::currentIndexChanged, this, [this](int i) {
        const bool tiempo = i == 1;
        QSettings().setValue(
            QLatin1String(prefOrden), tiempo ? QStringLiteral("tiempo") : QStringLiteral("nombre"));
        m_lienzo->setOrden(tiempo ? OrdenPanel::tiempo : OrdenPanel::nombre);
    });
    auto *buscar = new QShortcut(QKeySequence::Find, this);
    // Window scope lets the shortcut work wherever the focus is in this window. Selecting the old
    // text means that typing replaces it.
    buscar->setContext(Qt::WindowShortcut);
    connect(buscar, &QShortcut::activated, this, [this] {
        m_busqueda->setFocus(Qt::ShortcutFocusReason);
        m_busqueda->selectAll();
    });

    connect(&m_estado, &AppState::cambiado, this, &PanelVista::reconstruir);
    // The signal only reports later changes, so the rows already in AppState are taken up here.
    reconstruir();

    // The screen asks the server for nothing: AppState keeps the rows fresh. The
    // timer only lets the running times run.
    cadaSegundo([this] { tic(); });
}

PanelVista::~PanelVista() = default;

void PanelVista::setReloj(Reloj reloj)
{
    m_lienzo->setReloj(std::move(reloj));
}

void PanelVista::tic()
{
    // A hidden page skips the repaint. Nothing is lost, since running times are worked out from
    // the start and the clock, not by adding up ticks.
    if (isVisible())
        m_lienzo->tic();
}

void PanelVista::reconstruir()
{
    const QString texto = subtituloUsuario(m_estado.usuario(), &Usuario::position);
    // The bar is replaced only when it is missing or its subtitle changed. Rebuilding it at every
    // change of AppState would swap the button under the user's pointer or keyboard focus.
    if (!barra() || barra()->subtitulo() != texto) {
        auto *accion = new PillButton(QStringLiteral("refresh"), QStringLiteral("Actualizar"));
        accion->setAccessibleName(QStringLiteral("Actualizar"));
        // The handler holds a guarded pointer, which turns null if AppState is destroyed first; a
        // click then does nothing.
        QPointer<AppState> estado(&m_estado);
        connect(accion, &PillButton::pulsado, this, [estado] {
            if (estado)
                lanzar(estado->refrescarPanel(), "reload the panel");
        });
        setBarra(new AppTopBar(QStringLiteral("Panel en vivo"), texto, accion));
    }

    const QList<EmpleadoPanel> &panel = m_estado.panel();
    // AppState replaces the list as a whole; the same shared data means the same rows.
    const bool igual = panel.constData() == m_lienzo->filas().constData()
        && panel.size() == m_lienzo->filas().size();
    // Handing over the same rows again would lay everything out for no gain, and AppState may
    // signal changes that don't concern the panel. constData is used for the comparison because it
    // never detaches the shared list.
    if (!igual)
        m_lienzo->setFilas(panel);
    // Needed even when setFilas was skipped: on a first run with an empty panel both lists are
    // already equal, and the search row must still be hidden.
    mostrar();
}

void PanelVista::filtrar(const QString &texto)
{
    m_lienzo->setFiltro(texto);
    mostrar();
}

void PanelVista::setDuracionResaltado(int ms)
{
    m_lienzo->setDuracionResaltado(ms);
    // The notice must last as long as the marks it speaks of. A new interval also restarts the
    // timer if it is running.
    m_finAviso->setInterval(ms);
}

void PanelVista::anunciarCambios(int cantidad)
{
    // One notice per reload, however many cards changed.
    const QString texto = cantidad == 1
        ? QStringLiteral("1 cambio de estado")
        : textoCantidad(cantidad) + QStringLiteral(" cambios de estado");
    m_avisoCambios->setText(texto);
    m_avisoCambios->setAccessibleName(texto);
    m_avisoCambios->show();
    // Starting a running timer begins its interval again, so a second reload keeps the notice up
    // for the full time.
    m_finAviso->start();
    // Sent after the name is set and the label shown, so that assistive technology asking for the
    // name gets the new text.
    QAccessibleEvent ev(m_avisoCambios, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&ev);
}

void PanelVista::mostrar()
{
    const int total = int(m_lienzo->filas().size());
    // Rows in folded campaigns count as shown here. Folding every campaign therefore keeps the
    // canvas, with its headers, instead of the message that nobody matches.
    const int mostradas = m_lienzo->filasMostradas();
    // An empty panel shows its one line and nothing else; a search typed before
    // stays in the field for when rows come back.
    m_filaBusqueda->setVisible(total > 0);
    m_resumen->setVisible(total > 0);
    if (total > 0)
        m_resumen->setResumen(
            m_lienzo->resumen(), m_lienzo->filasCoincidentes(), m_lienzo->estados());
    // The empty panel is tested first, because it also has no shown rows and would otherwise be
    // reported as a search without matches.
    if (total == 0)
        m_pila->setCurrentWidget(m_vacio);
    else if (mostradas == 0)
        m_pila->setCurrentWidget(m_sinCoincidencias);
    else
        m_pila->setCurrentWidget(m_lienzo);

    const bool filtrando = m_lienzo->filtrando();
    m_cuenta->setVisible(filtrando);
    // The noun follows the total, not the matches: "0 de 1 empleado", but "1 de 4.210 empleados".
    // Both counts go through textoCantidad to get their points.
    if (filtrando)
        m_cuenta->setText(total == 1 ? QStringLiteral("%1 de 1 empleado").arg(mostradas)
                                     : QStringLiteral("%1 de %2 empleados")
                                           .arg(textoCantidad(mostradas), textoCantidad(total)));
}

bool PanelVista::eventFilter(QObject *objeto, QEvent *evento)
{
    // Escape empties the search; on an empty field it is left to the window.
    if (objeto == m_busqueda && evento->type() == QEvent::KeyPress
        && static_cast<QKeyEvent *>(evento)->key() == Qt::Key_Escape
        && !m_busqueda->text().isEmpty()) {
        // Clearing emits textChanged, so filtrar brings the rows back without a call from here.
        // Returning true ends the key press, and neither the field nor the window acts on it.
        m_busqueda->clear();
        return true;
    }
    return MarcoVista::eventFilter(objeto, evento);
}

} // namespace corvana
