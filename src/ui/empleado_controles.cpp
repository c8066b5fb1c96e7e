/*
 * Builds and paints the widgets for choosing a work state: a card with the current state and its
 * running time, a button per state type, and a sheet that asks for extra minutes. The card and the
 * buttons decide nothing about the server: their owner pushes names, colours and flags in through
 * setters, and a button reports a choice with elegido. They paint from their members, so a setter
 * that changes what is drawn has to call update(). The sheet is a child widget laid over its
 * window, and its QDialog result code carries the chosen minutes, 0 when it is dismissed.
 */
#include "empleado_controles.h"

#include "accesibilidad.h"
#include "capas.h"
#include "textos.h"
#include "theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QTimer>
#include <QVBoxLayout>

namespace corvana {

// ---- TarjetaEstado ---------------------------------------------------------------

TarjetaEstado::TarjetaEstado(QWidget *parent)
    : QWidget(parent)
    , m_color(paleta::accent)
{
    auto *fila = new QHBoxLayout(this);
    // The wide left margin clears the dot that paintEvent draws straight onto the card: centred at
    // x 30 with radius 7 it ends at 37, and the text starts at 52.
    fila->setContentsMargins(52, 24, 28, 24);
    fila->setSpacing(16);
    auto *columna = new QVBoxLayout;
    columna->setSpacing(2);
    auto *estasEn = textoPlano(QStringLiteral("Estás en"), nullptr, this);
    estasEn->setObjectName(QStringLiteral("estadoEstasEn"));
    m_nombre = new TextoRecortado(QStringLiteral("Sin estado"), nullptr, this);
    m_nombre->setObjectName(QStringLiteral("estadoNombre"));
    columna->addWidget(estasEn);
    columna->addWidget(m_nombre);
    fila->addLayout(columna, 1);
    // Figures of one width: the clock does not shift as its digits change.
    m_tiempo = new TextoTabular(QStringLiteral("00:00:00"), this);
    m_tiempo->setObjectName(QStringLiteral("estadoTiempo"));
    m_tiempo->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    fila->addWidget(m_tiempo);
    // Needed here because setEstado skips the tint when the colour is unchanged, and m_color
    // already is the accent passed below.
    pintarTiempo();
    setEstado(std::nullopt, paleta::accent);
}

void TarjetaEstado::pintarTiempo()
{
    // The state's colour comes from the server, so it cannot live in the
    // application sheet; the sheet's rule for the time sets no colour and leaves
    // the label's palette alone.
    QPalette p = m_tiempo->palette();
    p.setColor(QPalette::WindowText, qcolor(m_color));
    m_tiempo->setPalette(p);
}

void TarjetaEstado::setEstado(const std::optional<QString> &nombre, Color color)
{
    m_nombre->setTexto(nombre.value_or(QStringLiteral("Sin estado")));
    if (color != m_color) {
        m_color = color;
        pintarTiempo();
        update();
    }
    // Read back from the label, so this must follow setTexto; without a state it includes the "Sin
    // estado" fallback.
    setAccessibleName(QStringLiteral("Estás en ") + m_nombre->texto());
}

void TarjetaEstado::setTiempo(const QString &tiempo)
{
    m_tiempo->setText(tiempo);
}

QString TarjetaEstado::nombre() const
{
    return m_nombre->texto();
}

QString TarjetaEstado::tiempo() const
{
    return m_tiempo->text();
}

void TarjetaEstado::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(conOpacidad(m_color, 35), 1.2));
    p.setBrush(conOpacidad(m_color, 8));
    // Inset by half the 1.2 pen width, so that the outline is not clipped at the widget's edge.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.6, 0.6, -0.6, -0.6), 16, 16);
    p.setPen(Qt::NoPen);
    p.setBrush(qcolor(m_color));
    p.drawEllipse(QPointF(30, height() / 2.0), 7, 7);
}

// ---- BotonEstado -----------------------------------------------------------------

BotonEstado::BotonEstado(qint64 id, const QString &nombre, Color color, QWidget *parent)
    : QAbstractButton(parent)
    , m_id(id)
    , m_color(color)
    , m_nombre(nombre)
{
    // Doubled so that a "&" in a server name is shown, not taken as a shortcut key.
    setText(QString(nombre).replace(QLatin1Char('&'), QStringLiteral("&&")));
    // Checkable so that the current state is exposed as checked; nextCheckState is empty, so a
    // click does not toggle it and setEsActual decides.
    setCheckable(true);
    // A mouse click does not take the focus, so the ring that paintEvent draws on hasFocus() does
    // not follow the mouse.
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    // Must come before zonaTexto() is used below, which depends on width(): 200 - 38 - 14 leaves
    // 148 pixels for the name.
    setFixedSize(sizeHint());
    setAccessibleName(nombre.simplified());
    m_lineas
        = dosLineas(nombre.simplified(), fuentePoppins(15, peso::seminegrita), zonaTexto().width());
    // The drawn lines differ from the name when it was cut, or when a word was split between them;
    // then the tool tip gives it whole.
    if (m_lineas.join(QLatin1Char(' ')) != nombre.simplified())
        setToolTip(textoDeAyuda(nombre.simplified()));
    m_giro = new QTimer(this);
    m_giro->setInterval(16);
    connect(m_giro, &QTimer::timeout, this, [this] {
        // 6 degrees every 16 ms is 60 steps a turn, a little under a second.
        m_angulo = (m_angulo + 6) % 360;
        update();
    });
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (!m_esActual)
            Q_EMIT elegido(m_id);
    });
}

// The area right of the dot. The constructor breaks the name to this width and paintEvent draws in
// it, so both stay in step.
QRect BotonEstado::zonaTexto() const
{
    return QRect(38, 0, width() - 38 - 14, height());
}

void BotonEstado::setOcupado(bool ocupado)
{
    // The owner may repeat the same value; returning here keeps a running timer from being
    // restarted.
    if (ocupado == m_ocupado)
        return;
    m_ocupado = ocupado;
    setOcupadoAccesible(this, ocupado);
    // A hidden button only remembers that it is busy; showEvent starts the timer when it appears.
    if (m_ocupado && isVisible())
        m_giro->start();
    else
        m_giro->stop();
    update();
}

void BotonEstado::showEvent(QShowEvent *event)
{
    QAbstractButton::showEvent(event);
    if (m_ocupado)
        m_giro->start();
}

void BotonEstado::hideEvent(QHideEvent *event)
{
    // m_ocupado is left as it is, so a button that is still busy resumes turning when shown again.
    m_giro->stop();
    QAbstractButton::hideEvent(event);
}

void BotonEstado::setEsActual(bool actual)
{
    m_esActual = actual;
    setChecked(actual);
    setCursor(actual ? Qt::ArrowCursor : Qt::PointingHandCursor);
    setAccessibleDescription(actual ? QStringLiteral("Estado actual") : QString());
    update();
}

void BotonEstado::enterEvent(QEnterEvent *event)
{
    m_encima = true;
    update();
    QAbstractButton::enterEvent(event);
}

void BotonEstado::leaveEvent(QEvent *event)
{
    m_encima = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void BotonEstado::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF caja = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
    const QColor color = qcolor(m_color);
    if (m_esActual) {
        p.setPen(QPen(color, 1));
        p.setBrush(color);
    } else {
        p.setPen(QPen(qcolor(paleta::fieldBorder), 1));
        p.setBrush(isDown() ? conOpacidad(m_color, 14)
                : m_encima  ? conOpacidad(m_color, 6)
                            : qcolor(paleta::white));
    }
    p.drawRoundedRect(caja, 14, 14);
    if (hasFocus()) {
        p.setPen(QPen(qcolor(paleta::accent), 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 15, 15);
    }

    const QColor frente = m_esActual ? qcolor(paleta::white) : color;
    const QPointF centro(22, height() / 2.0);
    if (m_ocupado) {
        // Busy: the dot becomes a turning arc until the server answers.
        QPen arco(frente, 2.2);
        arco.setCapStyle(Qt::RoundCap);
        p.setPen(arco);
        p.setBrush(Qt::NoBrush);
        // Qt counts arc angles in sixteenths of a degree, anticlockwise. The negated start makes
        // the arc turn clockwise as m_angulo grows: 90 gives -1440. The span is three quarters of
        // a circle.
        p.drawArc(QRectF(centro.x() - 7, centro.y() - 7, 14, 14), -m_angulo * 16, 270 * 16);
    } else {
        p.setPen(Qt::NoPen);
        p.setBrush(frente);
        p.drawEllipse(centro, 6, 6);
    }

    // Must stay the font given to dosLineas in the constructor, or the stored lines no longer
    // match the width they were broken for.
    const QFont fuente = fuentePoppins(15, peso::seminegrita);
    p.setFont(fuente);
    p.setPen(m_esActual ? qcolor(paleta::white) : qcolor(paleta::ink));
    const QRect zona = zonaTexto();
    const int alto = QFontMetrics(fuente).lineSpacing();
    // Centres the block of lines: at height 78 the centre is 38, so with a line height of 22 one
    // line starts at 27 and two at 16.
    int y = zona.center().y() - int(m_lineas.size()) * alto / 2;
    for (const QString &linea : m_lineas) {
        p.drawText(
            QRect(zona.left(), y, zona.width(), alto), Qt::AlignLeft | Qt::AlignVCenter, linea);
        y += alto;
    }
}

// ---- DialogoMinutos --------------------------------------------------------------

namespace {

// One line of the minutes dialog.
class OpcionMinutos : public QAbstractButton
{
public:
    OpcionMinutos(const QString &texto, QWidget *parent)
        : QAbstractButton(parent)
    {
        setText(texto);
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        // Makes Qt repaint on entering and leaving, which the underMouse() highlight in paintEvent
        // relies on.
        setAttribute(Qt::WA_Hover);
    }

    QSize sizeHint() const override { return {260, 44}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (isDown() || hasFocus() || underMouse()) {
            p.setPen(Qt::NoPen);
            p.setBrush(conOpacidad(paleta::accent, isDown() ? 16 : 8));
            p.drawRoundedRect(QRectF(rect()), 10, 10);
        }
        p.setFont(fuentePoppins(15, peso::medio));
        p.setPen(qcolor(paleta::ink));
        p.drawText(rect().adjusted(16, 0, -16, 0), Qt::AlignLeft | Qt::AlignVCenter, text());
    }
};

} // namespace

DialogoMinutos::DialogoMinutos(QWidget *ventana)
    : QDialog(ventana)
{
    // A sheet inside the window rather than a window of its own, so that the
    // whole window dims behind it and a click beside the sheet can dismiss it.
    setWindowFlags(Qt::Widget);
    // The theme gives dialogs a white background; this one (by its name) only dims
    // the window.
    setObjectName(QStringLiteral("dialogoMinutos"));
    // Closing does not delete the dialog; whoever opens it decides when it goes.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setFocusPolicy(Qt::NoFocus);
    setWindowTitle(QStringLiteral("¿Cuánto más vas a trabajar?"));
    setAccessibleName(windowTitle());

    m_hoja = tarjeta(this);
    auto *columna = new QVBoxLayout(m_hoja);
    columna->setContentsMargins(16, 20, 16, 14);
    columna->setSpacing(2);
    auto *titulo = textoPlano(windowTitle(), rol::titulo, m_hoja);
    titulo->setContentsMargins(8, 0, 8, 10);
    columna->addWidget(titulo);
    // The minutes double as the result code: "60 minutos" calls done(60), so finished carries 60.
    // An option of 0 could not be told from QDialog::Rejected.
    for (int minutos : opciones) {
        auto *boton = new OpcionMinutos(QStringLiteral("%1 minutos").arg(minutos), m_hoja);
        connect(boton, &QAbstractButton::clicked, this, [this, minutos] { done(minutos); });
        columna->addWidget(boton);
        m_botones.append(boton);
    }
    m_hoja->adjustSize();
    // A child widget does not follow its parent's size by itself; eventFilter does that. `ventana`
    // is used unchecked, so it must not be null.
    ventana->installEventFilter(this);
}

QRect DialogoMinutos::hoja() const
{
    return m_hoja->geometry();
}

void DialogoMinutos::abrir()
{
    // Set before show(), since a QDialog with no geometry of its own picks its size and position
    // when first shown.
    setGeometry(parentWidget()->rect());
    raise();
    show();
    m_botones.first()->setFocus(Qt::TabFocusReason);
}

bool DialogoMinutos::eventFilter(QObject *objeto, QEvent *event)
{
    if (objeto == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QDialog::eventFilter(objeto, event);
}

void DialogoMinutos::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    // The sheet keeps its own height but is at least 320 wide: a hint of 292 x 250 becomes 320 x
    // 250.
    QRect r(QPoint(), m_hoja->sizeHint().expandedTo(QSize(320, 0)));
    r.moveCenter(rect().center());
    m_hoja->setGeometry(r);
}

void DialogoMinutos::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), conOpacidad(paleta::navy, 40));
}

void DialogoMinutos::mousePressEvent(QMouseEvent *event)
{
    if (!m_hoja->geometry().contains(event->position().toPoint()))
        reject();
    // Accepted inside and outside the sheet, so that the press does not travel on to the window
    // below.
    event->accept();
}

bool DialogoMinutos::focusNextPrevChild(bool siguiente)
{
    // Keep the keyboard inside the sheet while it is open.
    const int n = int(m_botones.size());
    int i = 0;
    while (i < n && !m_botones[i]->hasFocus())
        ++i;
    // Wraps around at both ends: with 4 options, forward from 3 gives 0 and back from 0 gives (0 +
    // 3) % 4 = 3. When no option has the focus, the first takes it in either direction.
    i = i == n ? 0 : (i + (siguiente ? 1 : n - 1)) % n;
    m_botones[i]->setFocus(siguiente ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

} // namespace corvana
