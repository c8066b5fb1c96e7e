/*
 * Groups employee rows, lays them out as cards and paints those in view, with a filter, a keyboard
 * card and screen reader support. New rows or a new filter go through reagrupar(), which rebuilds
 * the groups, the place of each row, the layout and the scroll range in that order. Layout
 * rectangles are in content coordinates, and the scroll bar's value is subtracted to reach the
 * viewport. Painting, hit testing and keyboard moves all read that shared state, so it must be
 * rebuilt whenever the rows or the words change. tic() only marks time lines for repaint; the time
 * itself is worked out while painting.
 */
#include "ui/panel_lienzo.h"

#include "theme.h"
#include "ui/controles.h"
#include "ui/panel_accesible.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QThreadPool>
#include <utility>

namespace corvana {

namespace {

// Inside a card, in logical pixels from its top-left corner.
constexpr int relleno = 14;
constexpr int avatar = 36;
// 14 + 36 + 10 puts the badge 60 px below the card's top.
constexpr int yInsignia = relleno + avatar + 10;
constexpr int altoInsignia = 24;
// 60 + 24 + 12 = 96, so the time line covers 96 to 114 px below the card's top. lineaTiempo() uses
// this for both repainting and drawing.
constexpr int yTiempo = yInsignia + altoInsignia + 12;
constexpr int altoTiempo = 18;
constexpr int radio = 14;

} // namespace

PanelLienzo::PanelLienzo(QWidget *parent)
    : QAbstractScrollArea(parent)
    , m_reloj(relojDelSistema)
    , m_fuenteNombre(fuentePoppins(14, peso::seminegrita))
    , m_fuenteIniciales(fuentePoppins(13, peso::seminegrita))
    , m_fuenteInsignia(fuentePoppins(12, peso::seminegrita))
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
    // Qt no longer clears the viewport before a paint, so paintEvent() has to fill the background
    // itself or old pixels would stay.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    setAccessibleName(QStringLiteral("Empleados en la malla"));
    // The size, 14, has to match `lado` in pintarTarjeta(), which centres the icon and indents the
    // text by it.
    m_iconoReloj = iconoPixmap(QStringLiteral("timer"), qcolor(paleta::slate), 14);
    actualizarAccesible();
}

void PanelLienzo::setFilas(const QList<EmpleadoPanel> &filas)
{
    // Tens of thousands of rows take milliseconds to free: when these were the last
    // holders of the previous rows, the freeing happens on a worker, not here.
    QThreadPool::globalInstance()->start([viejas = std::exchange(m_filas, filas)] {});
    // m_filas already holds the new rows here: the exchange ran on this thread while the task was
    // being built. The worker only receives the old list.
    reagrupar();
}

void PanelLienzo::setFiltro(const QString &texto)
{
    if (texto == m_filtro)
        return;
    m_filtro = texto;
    const QStringList palabras = palabrasBusqueda(texto);
    // The text can change while the words do not, as from empty to blanks. filtro() then returns
    // the new text, but the cards and the scroll position stay as they are.
    if (palabras == m_palabras)
        return;
    m_palabras = palabras;
    reagrupar();
    // A new search starts at its first match.
    verticalScrollBar()->setValue(0);
}

void PanelLienzo::reagrupar()
{
    m_grupos = agruparPanel(m_filas, m_palabras);
    // (-1, -1) marks a row without a card, which is how rectTarjeta() and grupoDe() recognise one
    // hidden by the filter. For shown rows the loop is the inverse of the groups: if group 1 holds
    // rows {4, 7}, m_posicion[7] becomes (1, 1).
    m_posicion.fill(QPoint(-1, -1), m_filas.size());
    m_mostradas = 0;
    for (int g = 0; g < m_grupos.size(); ++g) {
        const QList<int> &indices = m_grupos[g].filas;
        for (int k = 0; k < indices.size(); ++k)
            m_posicion[indices[k]] = QPoint(g, k);
        m_mostradas += int(indices.size());
    }
    // Raised before the reorder event below, so a reader that answers the event by asking for
    // items already meets the new generation.
    ++m_generacion;
    // The keyboard card is kept as an index, not as an employee. With 5 rows left, an index of 9
    // becomes 4; with none left it becomes -1. A row hidden by the filter stays current, and
    // keyPressEvent() deals with that.
    if (m_actual >= m_filas.size())
        m_actual = m_filas.isEmpty() ? -1 : int(m_filas.size()) - 1;
    disponer();
    actualizarAccesible();
    if (QAccessible::isActive()) {
        QAccessibleEvent ev(this, QAccessible::ObjectReorder);
        QAccessible::updateAccessibility(&ev);
    }
    viewport()->update();
}

void PanelLienzo::setReloj(Reloj reloj)
{
    // An empty clock is replaced by the system one, so paintEvent() and ahora() can call m_reloj
    // without a check.
    m_reloj = reloj ? std::move(reloj) : Reloj(relojDelSistema);
    viewport()->update();
}

void PanelLienzo::disponer()
{
    // Needs m_grupos up to date. The width is the viewport's, so if the new range shows or hides
    // the scroll bar, the viewport is resized and resizeEvent() lays out again for the new width.
    m_disposicion.calcular(m_grupos, viewport()->width());
    QScrollBar *barra = verticalScrollBar();
    // A content height of 1000 in a viewport of 600 gives a range of 0 to 400. Content that fits
    // gives 0 to 0, and the bar goes away.
    barra->setRange(0, std::max(0, m_disposicion.alto() - viewport()->height()));
    barra->setPageStep(viewport()->height());
    barra->setSingleStep(m_disposicion.medidas().altoTarjeta / 3);
}

void PanelLienzo::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    disponer();
}

void PanelLienzo::scrollContentsBy(int, int)
{
    // Nothing is shifted on screen: positions are derived from the scroll bar's value at paint
    // time, so a repaint is enough.
    viewport()->update();
}

QList<int> PanelLienzo::filasVisibles() const
{
    QList<int> filas;
    const int y = verticalScrollBar()->value();
    for (const auto &v : m_disposicion.visibles(y, y + viewport()->height())) {
        // `ultima` is one past the last card, and `k` counts within the group; the group's list
        // turns it into a panel row.
        for (int k = v.primera; k < v.ultima; ++k)
            filas.append(m_grupos[v.grupo].filas[k]);
    }
    return filas;
}

QRect PanelLienzo::lineaTiempo(const QRect &r) const
{
    // For a card at (100, 200) and 300 wide this is (114, 296), 272 by 18. tic() and
    // pintarTarjeta() share it, so the area marked is the area drawn.
    return QRect(r.left() + relleno, r.top() + yTiempo, r.width() - 2 * relleno, altoTiempo);
}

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
    // Only y is shifted, since the panel does not scroll sideways. The one-pixel band narrows the
    // search to the cards at that height, and contains() then rules out the gaps between them.
    const int y = verticalScrollBar()->value() + punto.y();
    for (const auto &v : m_disposicion.visibles(y, y + 1)) {
        for (int k = v.primera; k < v.ultima; ++k)
            if (m_disposicion.tarjeta(v.grupo, k).contains(punto.x(), y))
                return m_grupos[v.grupo].filas[k];
    }
    return -1;
}

QRect PanelLienzo::anillo(int fila) const
{
    // Drawing the ring and marking it for repaint both use this rectangle, so a wider ring must be
    // changed here or it would leave traces.
    return rectTarjeta(fila).adjusted(-4, -4, 4, 4);
}

void PanelLienzo::setFilaActual(int fila)
{
    if (fila < 0 || fila >= m_filas.size())
        return;
    const int antes = m_actual;
    m_actual = fila;
    if (antes >= 0 && antes < m_filas.size())
        viewport()->update(anillo(antes));
    // Into view, whole, with the ring.
    const QRect r = anillo(fila);
    // In a viewport 600 high, a ring whose bottom is at 650 scrolls by 650 - 600 + 1 = 51 and ends
    // on 599, the last visible line. A top of -30 scrolls back by 30.
    QScrollBar *barra = verticalScrollBar();
    if (r.top() < 0)
        barra->setValue(barra->value() + r.top());
    else if (r.bottom() > viewport()->height())
        barra->setValue(barra->value() + r.bottom() - viewport()->height() + 1);
    // Asked for again, because `r` was taken before the scrolling and may be out of date.
    viewport()->update(anillo(fila));
    // Without the focus nothing is announced here; focusInEvent() does it when the focus arrives.
    if (hasFocus() && antes != fila)
        anunciarTarjeta(this, fila);
}

void PanelLienzo::keyPressEvent(QKeyEvent *event)
{
    const int tecla = event->key();
    const bool flecha = tecla == Qt::Key_Left || tecla == Qt::Key_Right || tecla == Qt::Key_Up
        || tecla == Qt::Key_Down || tecla == Qt::Key_Home || tecla == Qt::Key_End;
    // Keys with Shift, Ctrl or Alt, and keys such as Page Up, go to the scroll area. The keypad
    // modifier is let through because arrow keys can carry it.
    if (!flecha || event->modifiers() & ~Qt::KeyboardModifiers(Qt::KeypadModifier)
        || m_filas.isEmpty()) {
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    // No group means no current card yet, or one hidden by the filter. Whichever of the keys was
    // pressed, the keyboard then starts from the first card.
    const int g = grupoDe(m_actual);
    const int siguiente = g < 0
        ? filaVecina(m_grupos, m_disposicion.columnas(), 0, 0, Qt::Key_Home)
        : filaVecina(m_grupos, m_disposicion.columnas(), g, m_posicion[m_actual].y(), tecla);
    if (siguiente >= 0)
        setFilaActual(siguiente);
    // Taken even when the move leads nowhere, so the key does not pass on to the parent widget.
    event->accept();
}

void PanelLienzo::mousePressEvent(QMouseEvent *event)
{
    const int fila = filaEn(event->position().toPoint());
    if (fila >= 0)
        setFilaActual(fila);
    QAbstractScrollArea::mousePressEvent(event);
}

void PanelLienzo::focusInEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusInEvent(event);
    // The keyboard starts on the first card in view, so the view does not jump.
    if (m_actual < 0 && !m_filas.isEmpty()) {
        const QList<int> visibles = filasVisibles();
        // Set directly rather than through setFilaActual(), which would scroll to show a partly
        // visible card whole.
        m_actual = visibles.isEmpty() ? 0 : visibles.first();
    }
    if (m_actual >= 0) {
        viewport()->update(anillo(m_actual));
        anunciarTarjeta(this, m_actual);
    }
}

void PanelLienzo::focusOutEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusOutEvent(event);
    if (m_actual >= 0)
        viewport()->update(anillo(m_actual));
}

void PanelLienzo::tic()
{
    const int y = verticalScrollBar()->value();
    for (const auto &v : m_disposicion.visibles(y, y + viewport()->height())) {
        const QList<int> &filas = m_grupos[v.grupo].filas;
        for (int k = v.primera; k < v.ultima; ++k) {
            // Both the state and its start are optional, so both are checked. The small rectangles
            // join into one region, which lets pintarTarjeta() skip the avatar and the badge.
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
    setAccessibleDescription(
        QStringLiteral("%1 empleados en %2 grupos").arg(m_mostradas).arg(m_grupos.size()));
}

void PanelLienzo::paintEvent(QPaintEvent *event)
{
    QPainter p(viewport());
    const QRegion &region = event->region();
    // Qt clips painting to the region, so filling its bounding rectangle does not erase cards that
    // lie between the marked parts.
    p.fillRect(event->rect(), qcolor(paleta::pageBackground));
    p.setRenderHint(QPainter::Antialiasing);

    const int y = verticalScrollBar()->value();
    // The exposed area in content coordinates. bottom() is inclusive, hence the + 1 below: 100 px
    // exposed at the top with a scroll of 50 asks for 50 up to 150.
    const QRect zona = event->rect().translated(0, y);
    // Read once, so all the cards of one paint show times for the same instant.
    const qint64 ahora = m_reloj();
    for (const auto &v : m_disposicion.visibles(zona.top(), zona.bottom() + 1)) {
        const GrupoPanel &grupo = m_grupos[v.grupo];
        if (v.encabezado) {
            const QRect r = m_disposicion.encabezado(v.grupo).translated(0, -y);
            if (region.intersects(r))
                pintarEncabezado(p, r, grupo);
        }
        for (int k = v.primera; k < v.ultima; ++k) {
            const QRect r = m_disposicion.tarjeta(v.grupo, k).translated(0, -y);
            // The shadow reaches 3 px below the card.
            if (region.intersects(r.adjusted(0, 0, 0, 3)))
                pintarTarjeta(p, r, m_filas[grupo.filas[k]], region, ahora);
        }
    }
    // The card that has the keyboard.
    if (hasFocus() && m_actual >= 0 && m_actual < m_filas.size()) {
        // Drawn after the cards so that none covers it. The 2 px pen is inset by 1 to stay within
        // the marked rectangle; its centre line runs 3 px outside the card, hence the radius of 14
        // + 3.
        const QRect r = anillo(m_actual);
        if (region.intersects(r)) {
            p.setPen(QPen(qcolor(paleta::accent), 2));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(QRectF(r).adjusted(1, 1, -1, -1), radio + 3, radio + 3);
        }
    }
}

void PanelLienzo::pintarEncabezado(QPainter &p, const QRect &r, const GrupoPanel &grupo) const
{
    // One line whatever the server sent: line breaks would spill over the cards.
    const QString titulo = grupo.titulo.simplified().toUpper();
    const QString cuenta = QString::number(grupo.filas.size());
    p.setFont(m_fuenteCuenta);
    const QFontMetrics mc(m_fuenteCuenta);
    const int anchoCuenta = mc.horizontalAdvance(cuenta) + 16;

    p.setFont(m_fuenteEncabezado);
    p.setPen(qcolor(paleta::ink));
    const QFontMetrics mt(m_fuenteEncabezado);
    // The count keeps its room and the title gives way: with 300 px and a pill of 30, the title
    // gets 260. The lower bound of 0 covers a header narrower than the pill.
    const QString visible
        = mt.elidedText(titulo, Qt::ElideRight, std::max(0, r.width() - anchoCuenta - 10));
    const int anchoTitulo = mt.horizontalAdvance(visible);
    p.drawText(QRect(r.left(), r.top(), anchoTitulo, r.height()), Qt::AlignLeft | Qt::AlignVCenter,
        visible);

    const QRectF pildora(r.left() + anchoTitulo + 10, r.center().y() - 10, anchoCuenta, 20);
    p.setPen(Qt::NoPen);
    p.setBrush(conOpacidad(paleta::accent, 10));
    p.drawRoundedRect(pildora, 10, 10);
    p.setFont(m_fuenteCuenta);
    p.setPen(qcolor(paleta::accent));
    p.drawText(pildora, Qt::AlignCenter, cuenta);
}

void PanelLienzo::pintarTarjeta(QPainter &p, const QRect &r, const EmpleadoPanel &fila,
    const QRegion &region, qint64 ahora) const
{
    // Shadow, surface and outline.
    p.setPen(Qt::NoPen);
    p.setBrush(conOpacidad(paleta::navy, 6));
    // The same shape 3 px lower; the surface painted next covers all but its lower edge.
    p.drawRoundedRect(QRectF(r).adjusted(1, 3, -1, 3), radio, radio);
    p.setBrush(qcolor(paleta::white));
    p.setPen(QPen(qcolor(paleta::hairline), 1));
    // The half-pixel inset makes the 1 px outline fall on whole pixels instead of blurring over
    // two.
    p.drawRoundedRect(QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5), radio, radio);

    const int x = r.left() + relleno;
    const int ancho = r.width() - 2 * relleno;

    // Avatar and name.
    const QRect cabecera(x, r.top() + relleno, ancho, avatar);
    if (region.intersects(cabecera)) {
        const QRect circulo(x, cabecera.top(), avatar, avatar);
        p.setPen(Qt::NoPen);
        p.setBrush(conOpacidad(paleta::accent, 14));
        p.drawEllipse(circulo);
        p.setFont(m_fuenteIniciales);
        p.setPen(qcolor(paleta::accent));
        p.drawText(circulo, Qt::AlignCenter, iniciales(fila.name));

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
        // A missing state and a state without a name read the same, but only the missing one turns
        // slate; a nameless state keeps its own colour.
        const bool conNombre = fila.state && fila.state->name;
        const QString nombre
            = conNombre ? fila.state->name->simplified() : QStringLiteral("Sin estado");
        const Color color = fila.state ? fila.state->colorValue() : paleta::slate;
        const QFontMetrics fm(m_fuenteInsignia);
        // The 30 px are 22 before the text, for the dot and its margins, and 8 after it. With 272
        // px available the text gets at most 242, so the chip never outgrows the card's content.
        const int maxTexto = ancho - 30;
        const QString texto = fm.elidedText(nombre, Qt::ElideRight, maxTexto);
        const QRectF chip(x, zonaInsignia.top(), fm.horizontalAdvance(texto) + 30, altoInsignia);
        p.setPen(QPen(conOpacidad(color, 35), 1));
        p.setBrush(conOpacidad(color, 12));
        p.drawRoundedRect(
            chip.adjusted(0.5, 0.5, -0.5, -0.5), altoInsignia / 2.0, altoInsignia / 2.0);
        p.setPen(Qt::NoPen);
        p.setBrush(qcolor(color));
        p.drawEllipse(QRectF(chip.left() + 10, chip.center().y() - 3.5, 7, 7));
        p.setFont(m_fuenteInsignia);
        p.setPen(qcolor(paleta::ink));
        p.drawText(chip.adjusted(22, 0, -8, 0), Qt::AlignLeft | Qt::AlignVCenter, texto);
    }

    // Running time and overtime note.
    const QRect linea = lineaTiempo(r);
    if (region.intersects(linea)) {
        const int lado = 14;
        // The centre of an 18 px line rounds down to 8, so 8 - 7 + 1 = 2 leaves 2 px above and
        // below the icon.
        p.drawPixmap(linea.left(), linea.center().y() - lado / 2 + 1, m_iconoReloj);
        const auto inicio = fila.state ? fila.state->startedAt : std::nullopt;
        const QString tiempo = transcurridoPanel(inicio, ahora);
        p.setFont(m_fuenteTiempo);
        p.setPen(qcolor(paleta::ink));
        const QRect zonaTiempo = linea.adjusted(lado + 6, 0, 0, 0);
        p.drawText(zonaTiempo, Qt::AlignLeft | Qt::AlignVCenter, tiempo);
        if (fila.overtimeUntil) {
            // The note gets what the time leaves: in a 252 px area, a time 60 px wide uses 72 with
            // its gap, and the note is cut to 180.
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
