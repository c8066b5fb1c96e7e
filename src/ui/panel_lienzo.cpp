/*
 * Paints the employees' cards, grouped by campaign, inside one scroll area with no child widget
 * per card. New rows and view options go through reagrupar, which rebuilds the groups, the table
 * from row to place and the layout, and raises the generation that outdates the accessible items.
 * Painting, hit tests and the clock tick ask the layout what lies in a vertical band and subtract
 * the scroll value. The keyboard is on a header, remembered by title, or on a row, remembered by
 * index; the header wins. Changed states are found on a worker and highlighted for a while.
 */
#include "panel_lienzo.h"

#include "iconos.h"
#include "insignias.h"
#include "panel_accesible.h"
#include "panel_marcas.h"
#include "tarea.h"
#include "theme.h"

#include <QCoroFuture>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollBar>
#include <QThreadPool>
#include <QtConcurrent>
#include <utility>

namespace corvana {

namespace {

// Inside a card, in logical pixels from its top-left corner.
constexpr int relleno = 14;
constexpr int avatar = 36;
// 14 + 36 + 10 = 60. Each offset builds on the previous one, so a taller avatar pushes the badge
// and the time line down. The card's height is set separately, in the layout's measures, and must
// leave room for them.
constexpr int yInsignia = relleno + avatar + 10;
constexpr int yTiempo = yInsignia + altoInsignia + 12;
constexpr int altoTiempo = 18;
constexpr int radio = 14;

} // namespace

PanelLienzo::PanelLienzo(QWidget *parent)
    : QAbstractScrollArea(parent)
    , m_reloj(relojDelSistema)
    , m_fuenteNombre(fuentePoppins(14, peso::seminegrita))
    , m_fuenteIniciales(fuentePoppins(13, peso::seminegrita))
    , m_fuenteInsignia(fuenteInsignia())
    , m_fuenteTiempo(fuentePoppins(13, peso::medio))
    , m_fuenteExtra(fuentePoppins(12, peso::seminegrita))
    , m_fuenteEncabezado(fuenteMichroma(12))
    , m_fuenteCuenta(fuentePoppins(12, peso::seminegrita))
{
    // Before anything that tells assistive technology about this widget: its
    // interface is made then, once.
    registrarPanelAccesible();
    // The cards start at the same left edge as the top bar's content.
    MedidasPanel medidasPanel;
    medidasPanel.margen = medidas::margenPagina;
    m_disposicion = DisposicionPanel(medidasPanel);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Reachable by keyboard so the arrows and page keys scroll the panel.
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setAutoFillBackground(false);
    // Promises Qt that paintEvent covers each pixel it is asked for, which its opening fillRect
    // does. Without that fill, old contents would remain between the cards.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    setAccessibleName(QStringLiteral("Empleados en la malla"));
    // The size has to agree with `lado` in pintarTarjeta, which places the icon and the text
    // beside it.
    m_iconoReloj = iconoPixmap(QStringLiteral("timer"), qcolor(paleta::slate), 14);
    m_marcas = new MarcasCambio(this);
    // Nothing else asks for a repaint when the marks run out, so without this the tint would stay
    // until some other update.
    connect(m_marcas, &MarcasCambio::caducadas, viewport(), qOverload<>(&QWidget::update));
    actualizarAccesible();
}

void PanelLienzo::setFilas(const QList<EmpleadoPanel> &filas)
{
    // Keeps the old rows for the comparison while the panel already shows the new ones. On the
    // first fill there is nothing to compare, so no card is marked.
    QList<EmpleadoPanel> viejas = std::exchange(m_filas, filas);
    reagrupar();
    if (!viejas.isEmpty())
        lanzar(marcarCambios(std::move(viejas)), "mark the panel's changed states");
}

// Takes the rows by value because the coroutine is still running after setFilas has returned.
QCoro::Task<> PanelLienzo::marcarCambios(QList<EmpleadoPanel> viejas)
{
    // The canvas may be destroyed while the worker runs, so after the wait it is reached through
    // this guarded pointer and not through `this`.
    QPointer<PanelLienzo> yo(this);
    // On a worker: comparing tens of thousands of rows, and freeing the old ones when
    // this was their last holder, take milliseconds the window should not wait.
    QFuture<QList<qint64>> futuro = QtConcurrent::run(
        [](QList<EmpleadoPanel> antes, QList<EmpleadoPanel> despues) {
            return cambiosDeEstado(antes, despues);
        },
        std::move(viejas), m_filas);
    // The result holds employee ids, not row indices, so it still fits if newer rows have arrived
    // in the meantime.
    const QList<qint64> ids = co_await futuro;
    if (yo && !ids.isEmpty())
        yo->resaltar(ids);
}

void PanelLienzo::resaltar(const QList<qint64> &ids)
{
    m_marcas->marcar(ids);
    viewport()->update();
    Q_EMIT cambiosResaltados(int(ids.size()));
}

bool PanelLienzo::resaltada(int fila) const
{
    return fila >= 0 && fila < m_filas.size() && !m_marcas->vacia()
        && m_marcas->marcada(m_filas[fila].id);
}

void PanelLienzo::setDuracionResaltado(int ms)
{
    m_marcas->setDuracion(ms);
}

void PanelLienzo::setFiltro(const QString &texto)
{
    if (texto == m_filtro)
        return;
    m_filtro = texto;
    const QStringList palabras = palabrasBusqueda(texto);
    // The text can change without changing its search words; the groups and the scroll position
    // are then left alone.
    if (palabras == m_opciones.palabras)
        return;
    m_opciones.palabras = palabras;
    reagrupar();
    // A new search starts at its first match.
    verticalScrollBar()->setValue(0);
}

void PanelLienzo::setEstados(const QSet<QString> &estados)
{
    // Setting the same states again must not throw the reader back to the top, which the code
    // below does for a real change.
    if (estados == m_opciones.estados)
        return;
    m_opciones.estados = estados;
    reagrupar();
    verticalScrollBar()->setValue(0);
}

void PanelLienzo::setOrden(OrdenPanel orden)
{
    if (orden == m_opciones.orden)
        return;
    m_opciones.orden = orden;
    // Unlike a new filter, a new order does not send the scroll bar back to the top.
    reagrupar();
}

// Folds are remembered by title, so they survive a regrouping that gives the campaign another
// index. `titulo` may be a reference into m_agrupado, as in keyPressEvent, and reagrupar replaces
// that list: do not read it after the call.
void PanelLienzo::setPlegado(const QString &titulo, bool plegado)
{
    if (m_opciones.plegados.contains(titulo) == plegado)
        return;
    if (plegado)
        m_opciones.plegados.insert(titulo);
    else
        m_opciones.plegados.remove(titulo);
    reagrupar();
}

bool PanelLienzo::plegado(int grupo) const
{
    return grupo >= 0 && grupo < m_agrupado.grupos.size()
        && m_opciones.plegados.contains(m_agrupado.grupos[grupo].titulo);
}

// The common path for new rows, filter, states, order and folds. The groups come first, then the
// table and the layout derived from them; assistive technology and listeners are told last, when
// everything agrees.
void PanelLienzo::reagrupar()
{
    m_opciones.ahora = m_reloj();
    m_agrupado = agruparPanel(m_filas, m_opciones);
    // Rows that end up in no group keep (-1, -1), which rectTarjeta and grupoDe rely on. If row 7
    // is the second card of group 0, its entry becomes (0, 1).
    m_posicion.fill(QPoint(-1, -1), m_filas.size());
    for (int g = 0; g < m_agrupado.grupos.size(); ++g) {
        const QList<int> &indices = m_agrupado.grupos[g].filas;
        for (int k = 0; k < indices.size(); ++k)
            m_posicion[indices[k]] = QPoint(g, k);
    }
    // The campaign with the keyboard may have vanished; its title is dropped and the current row
    // takes over.
    if (!m_encabezado.isNull() && encabezadoActual() < 0)
        m_encabezado.clear();
    // Raised before the reorder event below, so a reader that asks in response gets items for the
    // new rows.
    ++m_generacion;
    // Keeps the index inside the rows: with 6 rows left, 8 becomes 5, and with none it becomes -1.
    if (m_actual >= m_filas.size())
        m_actual = m_filas.isEmpty() ? -1 : int(m_filas.size()) - 1;
    disponer();
    actualizarAccesible();
    if (QAccessible::isActive()) {
        QAccessibleEvent ev(this, QAccessible::ObjectReorder);
        QAccessible::updateAccessibility(&ev);
    }
    viewport()->update();
    Q_EMIT reagrupado();
}

void PanelLienzo::setReloj(Reloj reloj)
{
    // An empty function falls back to the system clock, so the callers of m_reloj need no test.
    m_reloj = reloj ? std::move(reloj) : Reloj(relojDelSistema);
    viewport()->update();
}

void PanelLienzo::disponer()
{
    m_disposicion.calcular(m_agrupado.grupos, viewport()->width());
    QScrollBar *barra = verticalScrollBar();
    // Content 1000 px high in a 600 px viewport gives the range 0 to 400, and content that fits
    // gives 0 to 0. Qt pulls the current value back inside the new range.
    barra->setRange(0, std::max(0, m_disposicion.alto() - viewport()->height()));
    barra->setPageStep(viewport()->height());
    barra->setSingleStep(m_disposicion.medidas().altoTarjeta / 3);
}

void PanelLienzo::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    // The layout is computed for the viewport's width and the scroll range for its height, so both
    // are renewed.
    disponer();
}

void PanelLienzo::scrollContentsBy(int, int)
{
    // Positions are worked out from the bar's value at each paint, so no pixels are shifted here;
    // a full repaint is enough.
    viewport()->update();
}

QList<int> PanelLienzo::filasVisibles() const
{
    QList<int> filas;
    const int y = verticalScrollBar()->value();
    // The band is given in content coordinates. In the ranges returned, `ultima` is one past the
    // last card.
    for (const auto &v : m_disposicion.visibles(y, y + viewport()->height())) {
        for (int k = v.primera; k < v.ultima; ++k)
            filas.append(m_agrupado.grupos[v.grupo].filas[k]);
    }
    return filas;
}

QRect PanelLienzo::lineaTiempo(const QRect &r) const
{
    return QRect(r.left() + relleno, r.top() + yTiempo, r.width() - 2 * relleno, altoTiempo);
}

// The result is in viewport coordinates, so it can lie above or below what is seen. A row outside
// the table or in no group gives an empty rectangle.
QRect PanelLienzo::rectTarjeta(int fila) const
{
    if (fila < 0 || fila >= m_posicion.size())
        return {};
    const QPoint lugar = m_posicion[fila]; // group, card within it
    if (lugar.x() < 0)
        return {};
    return m_disposicion.tarjeta(lugar.x(), lugar.y()).translated(0, -verticalScrollBar()->value());
}

int PanelLienzo::grupoDe(int fila) const
{
    return fila >= 0 && fila < m_posicion.size() ? m_posicion[fila].x() : -1;
}

int PanelLienzo::filaEn(const QPoint &punto) const
{
    // From viewport to content coordinates: a point at 50 with the bar at 300 is at 350, and the
    // layout is asked for the one-pixel band from 350 to 351. A point between cards falls through
    // to -1.
    const int y = verticalScrollBar()->value() + punto.y();
    for (const auto &v : m_disposicion.visibles(y, y + 1)) {
        for (int k = v.primera; k < v.ultima; ++k)
            if (m_disposicion.tarjeta(v.grupo, k).contains(punto.x(), y))
                return m_agrupado.grupos[v.grupo].filas[k];
    }
    return -1;
}

int PanelLienzo::encabezadoEn(const QPoint &punto) const
{
    const int y = verticalScrollBar()->value() + punto.y();
    for (const auto &v : m_disposicion.visibles(y, y + 1))
        if (v.encabezado && m_disposicion.encabezado(v.grupo).contains(punto.x(), y))
            return v.grupo;
    return -1;
}

QRect PanelLienzo::rectEncabezado(int grupo) const
{
    if (grupo < 0 || grupo >= m_disposicion.grupos())
        return {};
    return m_disposicion.encabezado(grupo).translated(0, -verticalScrollBar()->value());
}

QRect PanelLienzo::anillo(int fila) const
{
    return rectTarjeta(fila).adjusted(-4, -4, 4, 4);
}

QRect PanelLienzo::anilloActual() const
{
    // A header with the keyboard hides the current row's ring, so there is one ring at most.
    const int g = encabezadoActual();
    if (g >= 0)
        return rectEncabezado(g).adjusted(-6, -3, 6, 3);
    return m_actual >= 0 && m_actual < m_filas.size() ? anillo(m_actual) : QRect();
}

// Searches by title each time because a regrouping can change the index. A null title means that
// the keyboard is not on a header.
int PanelLienzo::encabezadoActual() const
{
    if (m_encabezado.isNull())
        return -1;
    for (int g = 0; g < m_agrupado.grupos.size(); ++g)
        if (m_agrupado.grupos[g].titulo == m_encabezado)
            return g;
    return -1;
}

void PanelLienzo::setEncabezadoActual(int grupo)
{
    if (grupo < 0 || grupo >= m_agrupado.grupos.size())
        return;
    // Has to run before m_encabezado changes: anilloActual still gives the old ring here, which
    // must be painted over.
    viewport()->update(anilloActual());
    m_encabezado = m_agrupado.grupos[grupo].titulo;
    const QRect r = anilloActual();
    QScrollBar *barra = verticalScrollBar();
    // A ring that starts at -10 scrolls back by 10. One that ends at 620 in a 600 px viewport
    // scrolls on by 620 - 600 + 1 = 21, which puts its last pixel row at 599.
    if (r.top() < 0)
        barra->setValue(barra->value() + r.top());
    else if (r.bottom() > viewport()->height())
        barra->setValue(barra->value() + r.bottom() - viewport()->height() + 1);
    // Computed afresh, since the scroll above may have moved the header within the viewport.
    viewport()->update(anilloActual());
    if (hasFocus())
        anunciarEncabezado(this, grupo);
}

void PanelLienzo::setFilaActual(int fila)
{
    if (fila < 0 || fila >= m_filas.size())
        return;
    // -1 while a header has the keyboard, so that going back from the header to the same row still
    // counts as a move and is announced.
    const int antes = m_encabezado.isNull() ? m_actual : -1;
    viewport()->update(anilloActual());
    m_encabezado.clear();
    m_actual = fila;
    // Into view, whole, with the ring.
    const QRect r = anillo(fila);
    QScrollBar *barra = verticalScrollBar();
    if (r.top() < 0)
        barra->setValue(barra->value() + r.top());
    else if (r.bottom() > viewport()->height())
        barra->setValue(barra->value() + r.bottom() - viewport()->height() + 1);
    viewport()->update(anillo(fila));
    // Without the focus nothing is announced; focusInEvent does it when the focus arrives.
    if (hasFocus() && antes != fila)
        anunciarTarjeta(this, fila);
}

void PanelLienzo::keyPressEvent(QKeyEvent *event)
{
    const int tecla = event->key();
    // Arrows on the numeric keypad carry KeypadModifier and count as plain ones. With Shift, Ctrl
    // or Alt the key goes to the base class.
    const bool sinModificador = !(event->modifiers() & ~Qt::KeyboardModifiers(Qt::KeypadModifier));
    const int g = encabezadoActual();
    // On a campaign's header, Space and Enter fold and unfold it.
    if (g >= 0 && sinModificador
        && (tecla == Qt::Key_Space || tecla == Qt::Key_Return || tecla == Qt::Key_Enter)) {
        // The header keeps the keyboard, since its title outlasts the regrouping; pressing the key
        // again undoes the fold.
        setPlegado(m_agrupado.grupos[g].titulo, !plegado(g));
        event->accept();
        return;
    }
    const bool flecha = tecla == Qt::Key_Left || tecla == Qt::Key_Right || tecla == Qt::Key_Up
        || tecla == Qt::Key_Down || tecla == Qt::Key_Home || tecla == Qt::Key_End;
    if (!flecha || !sinModificador || m_agrupado.grupos.isEmpty()) {
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    mover(tecla);
    // Accepted even when mover found nowhere to go, so an arrow at the edge does not turn into
    // scrolling.
    event->accept();
}

// Moves the keyboard one step and tells whether there was somewhere to go. Headers are stops that
// filaVecina knows nothing of, so they are dealt with here, before and around the call to it.
bool PanelLienzo::mover(int tecla)
{
    const QList<GrupoPanel> &grupos = m_agrupado.grupos;
    const int columnas = m_disposicion.columnas();
    auto primeraTarjeta = [this, columnas, &grupos]() {
        // Home ignores the group and the card, but filaVecina rejects a group outside the list,
        // hence the zeros.
        const int f = filaVecina(grupos, columnas, 0, 0, Qt::Key_Home);
        if (f >= 0)
            setFilaActual(f);
        else
            setEncabezadoActual(0); // every campaign folded
        return true;
    };
    const int h = encabezadoActual();
    if (h >= 0) {
        // From a header: into its cards, or on to the next header; back to the cards
        // above, or the header above.
        switch (tecla) {
        // An open group leads to its own first card. A folded one has no cards, so a run of folded
        // campaigns is walked header by header.
        case Qt::Key_Down:
        case Qt::Key_Right:
            if (!grupos[h].filas.isEmpty())
                setFilaActual(grupos[h].filas.first());
            else if (h + 1 < grupos.size())
                setEncabezadoActual(h + 1);
            else
                return false;
            return true;
        case Qt::Key_Up:
        case Qt::Key_Left:
            if (h == 0)
                return false;
            // Goes to the last card of the group above whatever its column, because a header has
            // no column to keep.
            if (!grupos[h - 1].filas.isEmpty())
                setFilaActual(grupos[h - 1].filas.last());
            else
                setEncabezadoActual(h - 1);
            return true;
        case Qt::Key_End: {
            const int f = filaVecina(grupos, columnas, 0, 0, Qt::Key_End);
            // With all the campaigns folded there is no last card, so the last header is taken
            // instead.
            f >= 0 ? setFilaActual(f) : setEncabezadoActual(int(grupos.size()) - 1);
            return true;
        }
        default:
            return primeraTarjeta();
        }
    }
    // No group means no current row, or one that the filter or a fold has hidden. There is no
    // place to step from, so the keyboard starts again at the first card.
    const int g = grupoDe(m_actual);
    if (g < 0)
        return primeraTarjeta();
    const int k = m_posicion[m_actual].y();
    // The first line of cards goes up to its header (Down from the last line keeps
    // going to the cards below, as it always did).
    if (tecla == Qt::Key_Up && k < columnas) {
        setEncabezadoActual(g);
        return true;
    }
    const int siguiente = filaVecina(grupos, columnas, g, k, tecla);
    if (siguiente < 0)
        return false;
    setFilaActual(siguiente);
    return true;
}

void PanelLienzo::mousePressEvent(QMouseEvent *event)
{
    const QPoint punto = event->position().toPoint();
    const int fila = filaEn(punto);
    if (fila >= 0) {
        // Any mouse button makes the card current, while folding a header takes the left one.
        setFilaActual(fila);
    } else if (const int g = encabezadoEn(punto); g >= 0 && event->button() == Qt::LeftButton) {
        // A click on a campaign's header folds or unfolds it.
        setPlegado(m_agrupado.grupos[g].titulo, !plegado(g));
        // Comes after the fold, so the header is scrolled into view according to the new layout.
        setEncabezadoActual(g);
    }
    QAbstractScrollArea::mousePressEvent(event);
}

void PanelLienzo::focusInEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusInEvent(event);
    // The keyboard starts on the first card in view, so the view does not jump.
    if (m_actual < 0 && m_encabezado.isNull() && !m_filas.isEmpty()) {
        const QList<int> visibles = filasVisibles();
        // Set directly, since setFilaActual would scroll the view. The repaint and the
        // announcement follow below.
        m_actual = visibles.isEmpty() ? 0 : visibles.first();
    }
    viewport()->update(anilloActual());
    if (const int g = encabezadoActual(); g >= 0)
        anunciarEncabezado(this, g);
    else if (m_actual >= 0)
        anunciarTarjeta(this, m_actual);
}

void PanelLienzo::focusOutEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusOutEvent(event);
    // hasFocus is already false here, so this repaint leaves the ring out.
    viewport()->update(anilloActual());
}

// Asks for the time lines alone. pintarTarjeta then finds that avatar and badge lie outside the
// region and skips their text work, which keeps a regular tick cheap.
void PanelLienzo::tic()
{
    const int y = verticalScrollBar()->value();
    for (const auto &v : m_disposicion.visibles(y, y + viewport()->height())) {
        const QList<int> &filas = m_agrupado.grupos[v.grupo].filas;
        for (int k = v.primera; k < v.ultima; ++k) {
            const auto &estado = m_filas[filas[k]].state;
            // Rows without a start show a fixed "—": nothing to redraw.
            if (estado && estado->startedAt)
                viewport()->update(
                    lineaTiempo(m_disposicion.tarjeta(v.grupo, k).translated(0, -y)));
        }
    }
}

void PanelLienzo::actualizarAccesible()
{
    setAccessibleDescription(QStringLiteral("%1 empleados en %2 grupos")
                                 .arg(m_agrupado.mostradas)
                                 .arg(m_agrupado.grupos.size()));
}

void PanelLienzo::paintEvent(QPaintEvent *event)
{
    QPainter p(viewport());
    // After a tick the region is a set of thin strips inside one large bounding rectangle. Testing
    // against the region skips the headers and cards that the rectangle covers but no strip
    // touches.
    const QRegion &region = event->region();
    p.fillRect(event->rect(), qcolor(paleta::pageBackground));
    p.setRenderHint(QPainter::Antialiasing);

    const int y = verticalScrollBar()->value();
    // The area to paint, in content coordinates. Its bottom() is the last row inside, while the
    // band's end is exclusive: rows 0 to 99 are asked for as 0 to 100.
    const QRect zona = event->rect().translated(0, y);
    // Read once, so the running times of one paint are all measured against the same moment.
    const qint64 ahora = m_reloj();
    for (const auto &v : m_disposicion.visibles(zona.top(), zona.bottom() + 1)) {
        const GrupoPanel &grupo = m_agrupado.grupos[v.grupo];
        if (v.encabezado) {
            const QRect r = m_disposicion.encabezado(v.grupo).translated(0, -y);
            if (region.intersects(r))
                pintarEncabezado(p, r, v.grupo);
        }
        for (int k = v.primera; k < v.ultima; ++k) {
            const QRect r = m_disposicion.tarjeta(v.grupo, k).translated(0, -y);
            // The shadow reaches 3 px below the card.
            const int f = grupo.filas[k];
            if (region.intersects(r.adjusted(0, 0, 0, 3)))
                pintarTarjeta(p, r, m_filas[f], region, ahora, resaltada(f));
        }
    }
    // The card or header that has the keyboard.
    if (hasFocus()) {
        const QRect r = anilloActual();
        if (!r.isNull() && region.intersects(r)) {
            const int curva = encabezadoActual() >= 0 ? 8 : radio + 3;
            p.setPen(QPen(qcolor(paleta::accent), 2));
            p.setBrush(Qt::NoBrush);
            // The 2 px pen is centred on the path, so the inset of 1 keeps the stroke inside the
            // rectangle that the focus code repaints.
            p.drawRoundedRect(QRectF(r).adjusted(1, 1, -1, -1), curva, curva);
        }
    }
}

void PanelLienzo::pintarEncabezado(QPainter &p, const QRect &r, int g) const
{
    // A chevron tells that the header folds: pointing down when open, right when folded.
    const bool cerrado = plegado(g);
    const QPointF c(r.left() + 6, r.center().y() + 0.5);
    QPainterPath chevron;
    if (cerrado) {
        chevron.moveTo(c + QPointF(-2, -5));
        chevron.lineTo(c + QPointF(3, 0));
        chevron.lineTo(c + QPointF(-2, 5));
    } else {
        chevron.moveTo(c + QPointF(-5, -2));
        chevron.lineTo(c + QPointF(0, 3));
        chevron.lineTo(c + QPointF(5, -2));
    }
    p.setPen(QPen(qcolor(paleta::muted), 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(chevron);
    // The title starts to the right of the chevron, which takes the first 18 px.
    const QRect texto = r.adjusted(18, 0, 0, 0);

    // One line whatever the server sent: line breaks would spill over the cards.
    const QString titulo = m_agrupado.grupos[g].titulo.simplified().toUpper();
    const QString cuenta = textoCantidad(cantidadGrupo(g));
    p.setFont(m_fuenteCuenta);
    const QFontMetrics mc(m_fuenteCuenta);
    // The count's width plus 8 px of padding on each side.
    const int anchoCuenta = mc.horizontalAdvance(cuenta) + 16;

    p.setFont(m_fuenteEncabezado);
    p.setPen(qcolor(paleta::ink));
    const QFontMetrics mt(m_fuenteEncabezado);
    // Room for the count is set aside first: with 300 px and a 40 px pill the title gets 300 - 40
    // - 10 = 250. In a very narrow header it gets 0, not a negative width.
    const QString visible
        = mt.elidedText(titulo, Qt::ElideRight, std::max(0, texto.width() - anchoCuenta - 10));
    const int anchoTitulo = mt.horizontalAdvance(visible);
    p.drawText(QRect(texto.left(), texto.top(), anchoTitulo, texto.height()),
        Qt::AlignLeft | Qt::AlignVCenter, visible);

    // The pill follows the title as shown, after shortening. A radius of half its 20 px height
    // gives round ends.
    const QRectF pildora(texto.left() + anchoTitulo + 10, r.center().y() - 10, anchoCuenta, 20);
    p.setPen(Qt::NoPen);
    p.setBrush(conOpacidad(paleta::accent, 10));
    p.drawRoundedRect(pildora, 10, 10);
    p.setFont(m_fuenteCuenta);
    p.setPen(qcolor(paleta::accent));
    p.drawText(pildora, Qt::AlignCenter, cuenta);
}

void PanelLienzo::pintarTarjeta(QPainter &p, const QRect &r, const EmpleadoPanel &fila,
    const QRegion &region, qint64 ahora, bool resaltada) const
{
    // Shadow, surface and outline; a card whose state just changed is tinted and
    // outlined in the accent colour, without movement, until its mark passes.
    p.setPen(Qt::NoPen);
    p.setBrush(conOpacidad(paleta::navy, 6));
    // The same 3 at top and bottom moves the shape down without stretching it. paintEvent widens
    // its test by those 3 px, so the two must change together.
    p.drawRoundedRect(QRectF(r).adjusted(1, 3, -1, 3), radio, radio);
    p.setBrush(qcolor(paleta::white));
    p.setPen(QPen(qcolor(paleta::hairline), 1));
    // The half-pixel inset centres the 1 px pen on whole pixels, which keeps the outline sharp
    // under antialiasing.
    p.drawRoundedRect(QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5), radio, radio);
    if (resaltada) {
        p.setBrush(conOpacidad(paleta::accent, 7));
        p.setPen(QPen(conOpacidad(paleta::accent, 70), 2));
        p.drawRoundedRect(QRectF(r).adjusted(1, 1, -1, -1), radio, radio);
    }

    const int x = r.left() + relleno;
    const int ancho = r.width() - 2 * relleno;

    // Avatar and name.
    const QRect cabecera(x, r.top() + relleno, ancho, avatar);
    // The surface above is drawn whole, but Qt clips it to the region, so parts skipped by these
    // tests keep their earlier pixels.
    if (region.intersects(cabecera)) {
        const QRect circulo(x, cabecera.top(), avatar, avatar);
        pintarAvatar(p, circulo, iniciales(fila.name), paleta::accent, m_fuenteIniciales);

        // On a 260 px card the inner width is 260 - 28 = 232, and the name gets 232 - 36 - 10 =
        // 186 before it is shortened.
        const QRect nombre(x + avatar + 10, cabecera.top(), ancho - avatar - 10, avatar);
        p.setFont(m_fuenteNombre);
        p.setPen(qcolor(paleta::ink));
        const QString texto
            = QFontMetrics(m_fuenteNombre)
                  .elidedText(fila.name.simplified(), Qt::ElideRight, nombre.width());
        p.drawText(nombre, Qt::AlignLeft | Qt::AlignVCenter, texto);
    }

    // State badge.
    const QRect zonaInsignia(x, r.top() + yInsignia, ancho, altoInsignia);
    if (region.intersects(zonaInsignia)) {
        const bool conNombre = fila.state && fila.state->name;
        const QString nombre
            = conNombre ? fila.state->name->simplified() : QStringLiteral("Sin estado");
        // The colour depends on the state alone: a state without a name reads "Sin estado" but
        // keeps its own colour, and slate is for rows with no state.
        const Color color = fila.state ? fila.state->colorValue() : paleta::slate;
        const QFontMetrics fm(m_fuenteInsignia);
        const QString texto = textoInsignia(fm, nombre, ancho);
        const QRect chip(x, zonaInsignia.top(), anchoInsignia(fm, texto), altoInsignia);
        pintarInsignia(p, chip, texto, color, m_fuenteInsignia);
    }

    // Running time and overtime note.
    const QRect linea = lineaTiempo(r);
    if (region.intersects(linea)) {
        const int lado = 14;
        p.drawPixmap(linea.left(), linea.center().y() - lado / 2 + 1, m_iconoReloj);
        const auto inicio = fila.state ? fila.state->startedAt : std::nullopt;
        const QString tiempo = transcurridoPanel(inicio, ahora);
        p.setFont(m_fuenteTiempo);
        p.setPen(qcolor(paleta::ink));
        // The text starts 20 px in: 14 for the clock icon and 6 of gap.
        const QRect zonaTiempo = linea.adjusted(lado + 6, 0, 0, 0);
        p.drawText(zonaTiempo, Qt::AlignLeft | Qt::AlignVCenter, tiempo);
        if (fila.overtimeUntil) {
            // The time is measured so that the note gets what is left: a time 60 px wide reserves
            // 72. The note is shortened to that rest and set against the right edge.
            const int usado = QFontMetrics(m_fuenteTiempo).horizontalAdvance(tiempo) + 12;
            const QRect zonaExtra = zonaTiempo.adjusted(usado, 0, 0, 0);
            p.setFont(m_fuenteExtra);
            p.setPen(qcolor(paleta::warning));
            const QString extra
                = QFontMetrics(m_fuenteExtra)
                      .elidedText(QStringLiteral("HE ") + fila.overtimeUntil->simplified(),
                          Qt::ElideRight, zonaExtra.width());
            p.drawText(zonaExtra, Qt::AlignRight | Qt::AlignVCenter, extra);
        }
    }
}

} // namespace corvana
