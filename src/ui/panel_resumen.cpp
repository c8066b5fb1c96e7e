/*
 * Shows a row of filter chips that wraps, scrolls and has one Tab stop. setResumen() maps the
 * counts onto chips, reusing the buttons it already has; a click goes to pulsado(), which works
 * out the new set of chosen states, redoes the checked marks from it and emits elegidosCambiados
 * if the set differs. setResumen() emits nothing itself, so a listener may call it in answer to
 * that signal without a loop. setActual() decides which chip Tab reaches, and eventFilter() moves
 * it with the focus and the keys.
 */
#include "panel_resumen.h"

#include "accesibilidad.h"
#include "capas.h"
#include "empleado_controles.h"
#include "theme.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

namespace corvana {

namespace {

constexpr int margen = 3; // room for the focus ring around the chip
constexpr int alto = 30;
constexpr int maxNombre = 200; // a name wider than this is cut with "…"
constexpr int maxLineas = 3;
// The gap as seen between two chips. The layout gets 8 - 2 * 3 = 2, because each chip already
// brings 3 empty pixels on either side.
constexpr int espacio = 8;

QString empleados(int n)
{
    return n == 1 ? QStringLiteral("1 empleado") : textoCantidad(n) + QStringLiteral(" empleados");
}

} // namespace

// ---- ChipEstado --------------------------------------------------------------

ChipEstado::ChipEstado(QWidget *parent)
    : QAbstractButton(parent)
{
    setCheckable(true);
    setFont(fuentePoppins(12, peso::seminegrita));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ChipEstado::setDatos(const QString &nombre, Color color, int cantidad)
{
    if (nombre == m_nombre && nombre.isNull() == m_nombre.isNull() && color == m_color
        && cantidad == m_cantidad && !m_visible.isNull())
        return;
    // Taken before the fields change, since sizeHint() measures m_visible and m_cantidad; the
    // layout is only disturbed when the size really differs.
    const QSize antes = sizeHint();
    m_nombre = nombre;
    m_color = nombre.isNull() ? paleta::accent : color;
    m_cantidad = cantidad;
    const QString texto = nombre.isNull() ? QStringLiteral("Todos") : nombre.simplified();
    m_visible = fontMetrics().elidedText(texto, Qt::ElideRight, maxNombre);
    setText(m_visible);
    // The whole name goes in the tooltip only when the painted one was cut.
    setToolTip(m_visible != texto ? texto : QString());
    // What a reader says; whether it is chosen comes from the checked state.
    setAccessibleName(texto + QStringLiteral(", ") + empleados(cantidad));
    if (sizeHint() != antes)
        updateGeometry();
    update();
}

QSize ChipEstado::sizeHint() const
{
    const QFontMetrics fm = fontMetrics();
    // Left padding, dot, gap, name, gap, count, right padding. A name of 60 pixels and a count of
    // 14 give 122, and 128 with the margins. The leading 28 must match the text offset in
    // paintEvent().
    const int ancho = 12 + 8 + 8 + fm.horizontalAdvance(m_visible) + 8
        + fm.horizontalAdvance(textoCantidad(m_cantidad)) + 12;
    return QSize(ancho + 2 * margen, alto + 2 * margen);
}

void ChipEstado::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool elegido = isChecked();
    const QRectF chip = QRectF(rect()).adjusted(margen, margen, -margen, -margen);
    const qreal curva = chip.height() / 2;
    p.setBrush(conOpacidad(m_color, elegido ? 20 : 8));
    p.setPen(elegido ? QPen(qcolor(m_color), 2) : QPen(conOpacidad(m_color, 35), 1));
    p.drawRoundedRect(chip.adjusted(0.5, 0.5, -0.5, -0.5), curva, curva);

    // 16 is the 12 of padding plus half of the 8-pixel slot, so dot and check mark share one
    // centre and the text does not shift when the chip is checked.
    const QPointF c(chip.left() + 16, chip.center().y());
    if (elegido) {
        QPainterPath marca;
        marca.moveTo(c + QPointF(-4, 0));
        marca.lineTo(c + QPointF(-1, 3));
        marca.lineTo(c + QPointF(4, -3));
        p.setPen(QPen(qcolor(m_color), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPath(marca);
    } else {
        p.setPen(Qt::NoPen);
        p.setBrush(qcolor(m_color));
        p.drawEllipse(c, 3.5, 3.5);
    }

    const QFontMetrics fm = fontMetrics();
    QRectF texto = chip.adjusted(28, 0, -12, 0);
    p.setPen(qcolor(paleta::ink));
    p.drawText(texto, Qt::AlignLeft | Qt::AlignVCenter, m_visible);
    texto.setLeft(texto.left() + fm.horizontalAdvance(m_visible) + 8);
    p.setPen(qcolor(elegido ? paleta::ink : paleta::muted));
    p.drawText(texto, Qt::AlignLeft | Qt::AlignVCenter, textoCantidad(m_cantidad));

    if (hasFocus()) {
        p.setPen(QPen(qcolor(paleta::accent), 2));
        p.setBrush(Qt::NoBrush);
        // A 2-pixel pen centred 1 pixel in covers pixels 0 to 2, which leaves one clear before the
        // chip begins at 3.
        const QRectF anillo = QRectF(rect()).adjusted(1, 1, -1, -1);
        p.drawRoundedRect(anillo, anillo.height() / 2, anillo.height() / 2);
    }
}

// ---- ResumenEstados -----------------------------------------------------------

ResumenEstados::ResumenEstados(QWidget *parent)
    : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setRol(this, rol::transparente);
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(QStringLiteral("Empleados por estado"));
    m_contenido = new QWidget(this);
    setRol(m_contenido, rol::transparente);
    setRolAccesible(m_contenido, QAccessible::ToolBar);
    m_contenido->setAccessibleName(QStringLiteral("Filtrar por estado"));
    m_capa = new CapaFlujo(m_contenido, espacio - 2 * margen);
    m_capa->setContentsMargins(0, 0, 0, 0);
    m_todos = new ChipEstado(m_contenido);
    m_todos->setDatos(QString(), paleta::accent, 0);
    m_todos->installEventFilter(this);
    // clicked, not toggled: setChecked() from code does not emit clicked, so redoing the marks
    // cannot come back into pulsado().
    connect(m_todos, &QAbstractButton::clicked, this, [this] { pulsado(m_todos); });
    m_capa->addWidget(m_todos);
    setWidget(m_contenido);
    setActual(m_todos);
    setResumen({}, 0, {});
}

QList<ChipEstado *> ResumenEstados::botones() const
{
    // The hidden spare buttons are left out, so the keys cannot land on one.
    return QList<ChipEstado *>{m_todos} + m_estados.first(m_usados);
}

void ResumenEstados::setResumen(
    const QList<EstadoResumen> &resumen, int total, const QSet<QString> &elegidos)
{
    m_elegidos = elegidos;
    QList<EstadoResumen> chips = resumen;
    // A chosen state no row is in now still shows, with 0, so it can be undone.
    QSet<QString> faltan = elegidos;
    for (const EstadoResumen &e : resumen)
        faltan.remove(e.nombre);
    // A QSet has no stable order; sorting keeps these chips from changing places between updates.
    QStringList restantes(faltan.cbegin(), faltan.cend());
    restantes.sort();
    for (const QString &nombre : std::as_const(restantes))
        chips.append(EstadoResumen{nombre, paleta::slate, 0});

    // Buttons are added but not removed: after five states, an answer with three leaves two hidden
    // for later use.
    while (m_estados.size() < chips.size()) {
        auto *boton = new ChipEstado(m_contenido);
        // Out of the Tab chain until setActual() picks it.
        boton->setFocusPolicy(Qt::ClickFocus);
        boton->installEventFilter(this);
        connect(boton, &QAbstractButton::clicked, this, [this, boton] { pulsado(boton); });
        m_capa->addWidget(boton);
        // In the focus chain right after the chips before it, not at the window's end.
        QWidget::setTabOrder(m_estados.isEmpty() ? m_todos : m_estados.last(), boton);
        m_estados.append(boton);
    }
    m_usados = int(chips.size());
    m_todos->setDatos(QString(), paleta::accent, total);
    m_todos->setChecked(elegidos.isEmpty());
    for (int i = 0; i < m_estados.size(); ++i) {
        ChipEstado *boton = m_estados[i];
        if (i < chips.size()) {
            boton->setDatos(chips[i].nombre, chips[i].color, chips[i].cantidad);
            boton->setChecked(elegidos.contains(chips[i].nombre));
        }
        boton->setVisible(i < chips.size());
    }
    if (m_actual != m_todos && (!m_actual || m_estados.indexOf(m_actual) >= m_usados))
        setActual(m_todos);

    QStringList nombres(elegidos.cbegin(), elegidos.cend());
    nombres.sort();
    m_contenido->setAccessibleDescription(elegidos.isEmpty()
            ? QStringLiteral("Todos los estados")
            : QStringLiteral("Solo: ") + nombres.join(QStringLiteral(", ")));
    ajustarAlto();
}

void ResumenEstados::pulsado(ChipEstado *boton)
{
    setActual(boton);
    QSet<QString> elegidos;
    // "Todos" clears; a state chip adds or removes its state.
    if (boton != m_todos) {
        elegidos = m_elegidos;
        if (elegidos.contains(boton->nombre()))
            elegidos.remove(boton->nombre());
        else
            elegidos.insert(boton->nombre());
    }
    // The checked marks follow the choice, not the click's own toggle.
    m_todos->setChecked(elegidos.isEmpty());
    for (ChipEstado *b : botones())
        if (b != m_todos)
            b->setChecked(elegidos.contains(b->nombre()));
    if (elegidos == m_elegidos)
        return;
    m_elegidos = elegidos;
    Q_EMIT elegidosCambiados(m_elegidos);
}

void ResumenEstados::setActual(ChipEstado *boton)
{
    // The old Tab stop is demoted first, so two chips are not Tab stops at once.
    if (m_actual && m_actual != boton)
        m_actual->setFocusPolicy(Qt::ClickFocus);
    m_actual = boton;
    boton->setFocusPolicy(Qt::StrongFocus);
}

bool ResumenEstados::eventFilter(QObject *objeto, QEvent *evento)
{
    // Focus gained by a click moves the Tab stop too; the event still goes on to the base class.
    if (evento->type() == QEvent::FocusIn) {
        if (auto *boton = qobject_cast<ChipEstado *>(objeto))
            setActual(boton);
    } else if (evento->type() == QEvent::KeyPress) {
        const int tecla = static_cast<QKeyEvent *>(evento)->key();
        const QList<ChipEstado *> todos = botones();
        // -1 for anything that is not a chip in use. QScrollArea also filters its content widget
        // through this method, so such events must fall through to the base call below.
        const int i = int(todos.indexOf(qobject_cast<ChipEstado *>(objeto)));
        int destino = -1;
        // The ends do not wrap: Right on the last chip stays there.
        if (tecla == Qt::Key_Right || tecla == Qt::Key_Down)
            destino = std::min(i + 1, int(todos.size()) - 1);
        else if (tecla == Qt::Key_Left || tecla == Qt::Key_Up)
            destino = std::max(i - 1, 0);
        else if (tecla == Qt::Key_Home)
            destino = 0;
        else if (tecla == Qt::Key_End)
            destino = int(todos.size()) - 1;
        if (i >= 0 && destino >= 0) {
            setActual(todos[destino]);
            todos[destino]->setFocus(Qt::TabFocusReason);
            ensureWidgetVisible(todos[destino], 0, 0);
            // Swallowed, so that QAbstractButton's own arrow handling does not move the focus a
            // second time.
            return true;
        }
    }
    return QScrollArea::eventFilter(objeto, evento);
}

void ResumenEstados::resizeEvent(QResizeEvent *event)
{
    // A new width can change the number of lines. Setting the height brings another resize event,
    // and the comparison in ajustarAlto() stops the chain once the height fits.
    QScrollArea::resizeEvent(event);
    ajustarAlto();
}

void ResumenEstados::ajustarAlto()
{
    // As tall as the chips' lines, at most three of them; more scroll.
    const int linea = alto + 2 * margen;
    // Three lines of 36 and two gaps of 2 make 112 pixels.
    const int maximo = maxLineas * linea + (maxLineas - 1) * (espacio - 2 * margen);
    const int ancho = std::max(1, viewport()->width());
    const int deseado = std::min(m_capa->heightForWidth(ancho), maximo);
    if (height() != deseado)
        setFixedHeight(deseado);
}

} // namespace corvana
