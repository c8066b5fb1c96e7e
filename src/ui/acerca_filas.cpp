/*
 * Builds rows made of a clickable header and a body that opens below it, plus two kinds filled
 * with content: manual topics with numbered steps and versions with their changes. The header's
 * checked state is the single record of whether a row is open; its toggled signal drives the
 * visibility of the body. The derived rows add their widgets to the header's and the body's
 * layouts in their constructors, and only the current-version mark of a version row changes later.
 */
#include "acerca_filas.h"

#include "iconos.h"
#include "textos.h"
#include "theme.h"

#include <QChildEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace corvana {

namespace {

QLabel *imagen(const QString &icono, Color color, int lado, QWidget *parent)
{
    auto *etiqueta = new QLabel(parent);
    etiqueta->setPixmap(iconoPixmap(icono, qcolor(color), lado));
    etiqueta->setFixedSize(lado, lado);
    return etiqueta;
}

} // namespace

// ---- CabeceraFila ----------------------------------------------------------------

CabeceraFila::CabeceraFila(QWidget *parent)
    : QAbstractButton(parent)
{
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    // Repaints on entering and leaving, which the hover background in paintEvent depends on.
    setAttribute(Qt::WA_Hover);
    // A button's default would keep the row at least as wide as its whole title; a
    // long one is cut instead.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_contenido = new QHBoxLayout(this);
    // The wide right margin is reserved for the arrow, which is painted and not part of the
    // layout: it starts 32 px from the right edge, leaving 8 px after the contents.
    m_contenido->setContentsMargins(12, 10, 40, 10);
    m_contenido->setSpacing(12);
}

QSize CabeceraFila::sizeHint() const
{
    // The height never drops below 44: contents of 300x30 give 300x44, while taller contents keep
    // their own height.
    return m_contenido->sizeHint().expandedTo(QSize(0, 44));
}

QSize CabeceraFila::minimumSizeHint() const
{
    return m_contenido->minimumSize().expandedTo(QSize(0, 44));
}

bool CabeceraFila::event(QEvent *event)
{
    // The texts and icons inside must not swallow the clicks meant for the row.
    if (event->type() == QEvent::ChildPolished) {
        // Qt sends this event once the child is fully built, so the cast sees its real class. Only
        // direct children arrive here, but the attribute covers their descendants as well.
        if (auto *hijo = qobject_cast<QWidget *>(static_cast<QChildEvent *>(event)->child()))
            hijo->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    return QAbstractButton::event(event);
}

void CabeceraFila::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (isDown() || underMouse() || hasFocus()) {
        p.setPen(hasFocus() ? QPen(conOpacidad(paleta::accent, 60), 1.5) : Qt::NoPen);
        p.setBrush(conOpacidad(paleta::accent, isDown() ? 12 : 6));
        // Inset by 1 px so that the 1.5 px focus outline is not clipped at the edges.
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 10, 10);
    }
    const QPixmap flecha = iconoPixmap(
        isChecked() ? QStringLiteral("keyboard_arrow_up") : QStringLiteral("keyboard_arrow_down"),
        qcolor(paleta::muted), 20);
    p.drawPixmap(width() - 32, (height() - 20) / 2, flecha);
}

// ---- FilaExpandible --------------------------------------------------------------

FilaExpandible::FilaExpandible(QWidget *parent)
    : QWidget(parent)
{
    auto *columna = new QVBoxLayout(this);
    columna->setContentsMargins(0, 0, 0, 0);
    columna->setSpacing(0);
    m_cabecera = new CabeceraFila(this);
    columna->addWidget(m_cabecera);
    m_zonaCuerpo = new QWidget(this);
    m_cuerpo = new QVBoxLayout(m_zonaCuerpo);
    m_cuerpo->setContentsMargins(48, 2, 16, 12);
    m_cuerpo->setSpacing(6);
    columna->addWidget(m_zonaCuerpo);
    // Hidden to match the header, which starts unchecked; toggled fires only on later changes.
    m_zonaCuerpo->setVisible(false);
    connect(m_cabecera, &QAbstractButton::toggled, m_zonaCuerpo, &QWidget::setVisible);
}

bool FilaExpandible::expandida() const
{
    return m_cabecera->isChecked();
}

void FilaExpandible::setExpandida(bool expandida)
{
    m_cabecera->setChecked(expandida);
    // setChecked emits nothing when the state stays the same, so the body is set here explicitly
    // as well.
    m_zonaCuerpo->setVisible(expandida);
}

// ---- FilaManual ------------------------------------------------------------------

QString FilaManual::iconoPara(const std::optional<QString> &palabra)
{
    // An empty optional equals none of the words and ends at "help". The comparison is exact, so
    // "Estado" gets "help" too.
    if (palabra == QLatin1String("estado"))
        return QStringLiteral("tune");
    if (palabra == QLatin1String("trabajando"))
        return QStringLiteral("more_time");
    if (palabra == QLatin1String("actualizar"))
        return QStringLiteral("system_update_alt");
    return QStringLiteral("help");
}

FilaManual::FilaManual(const std::optional<QString> &palabra, const QString &titulo,
    const QStringList &pasos, QWidget *parent)
    : FilaExpandible(parent)
    , m_icono(iconoPara(palabra))
    , m_titulo(titulo)
{
    cabecera()->contenido()->addWidget(imagen(m_icono, paleta::accent, 22, cabecera()));
    auto *texto = textoPlano(titulo, rol::fuerte, cabecera());
    texto->setWordWrap(true);
    cabecera()->contenido()->addWidget(texto, 1);
    cabecera()->setAccessibleName(titulo);

    for (int i = 0; i < pasos.size(); ++i) {
        auto *fila = new QHBoxLayout;
        fila->setSpacing(8);
        // Numbers start at 1. Right alignment within a minimum width makes "9." and "10." end at
        // the same edge.
        auto *numero = textoPlano(QStringLiteral("%1.").arg(i + 1), rol::fuerte);
        numero->setAlignment(Qt::AlignRight | Qt::AlignTop);
        numero->setMinimumWidth(22);
        auto *paso = textoPlano(pasos[i], rol::texto);
        paso->setWordWrap(true);
        fila->addWidget(numero, 0, Qt::AlignTop);
        fila->addWidget(paso, 1);
        // The labels were created without a parent; joining the body's layout is what gives them
        // their owner.
        cuerpo()->addLayout(fila);
    }
}

// ---- FilaVersion -----------------------------------------------------------------

QString FilaVersion::subtituloPara(const QString &fecha, qsizetype cambios)
{
    // Only exactly one is singular: 0 gives "0 novedades", 1 gives "1 novedad".
    return fecha + QStringLiteral("  ·  ") + QString::number(cambios)
        + (cambios == 1 ? QStringLiteral(" novedad") : QStringLiteral(" novedades"));
}

FilaVersion::FilaVersion(const QString &version, const QString &fecha, const QStringList &cambios,
    bool actual, QWidget *parent)
    : FilaExpandible(parent)
{
    auto *columna = new QVBoxLayout;
    columna->setSpacing(2);
    auto *arriba = new QHBoxLayout;
    arriba->setSpacing(10);
    // Cut with "…" when long; the marker stays right after the title.
    m_titulo = new TextoRecortado(QStringLiteral("Versión ") + version, nullptr, cabecera());
    m_titulo->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    m_marca = textoPlano(QStringLiteral("La que tienes"), nullptr, cabecera());
    setRol(m_marca, rol::marca);
    arriba->addWidget(m_titulo);
    arriba->addWidget(m_marca);
    arriba->addStretch(1);
    m_subtitulo
        = new TextoRecortado(subtituloPara(fecha, cambios.size()), rol::secundario, cabecera());
    columna->addLayout(arriba);
    columna->addWidget(m_subtitulo);
    cabecera()->contenido()->addLayout(columna, 1);

    for (const QString &cambio : cambios) {
        auto *fila = new QHBoxLayout;
        fila->setSpacing(10);
        // An empty label of fixed size; its role is what gives it the look of a bullet.
        auto *punto = textoPlano(QString(), rol::punto);
        punto->setFixedSize(6, 6);
        auto *texto = textoPlano(cambio, rol::texto);
        texto->setWordWrap(true);
        fila->addWidget(punto, 0, Qt::AlignVCenter);
        fila->addWidget(texto, 1);
        cuerpo()->addLayout(fila);
    }
    // With actual false, m_actual would already be equal and setActual would return early, leaving
    // the title without a role, the marker showing and the header without an accessible name.
    m_actual = !actual; // force the first styling
    setActual(actual);
}

// May be called again when the installed version becomes known later. It changes the styling, the
// marker and the accessible texts, but never opens or closes the row.
void FilaVersion::setActual(bool actual)
{
    if (actual == m_actual)
        return;
    m_actual = actual;
    setRol(m_titulo, actual ? rol::tituloFilaActual : rol::tituloFila);
    m_marca->setVisible(actual);
    cabecera()->setAccessibleName(
        actual ? m_titulo->text() + QStringLiteral(", La que tienes") : m_titulo->text());
    cabecera()->setAccessibleDescription(m_subtitulo->text());
}

QString FilaVersion::titulo() const
{
    return m_titulo->text();
}

QString FilaVersion::subtitulo() const
{
    return m_subtitulo->text();
}

bool FilaVersion::marcada() const
{
    // isVisible would be false while the row or its page is not on screen; isHidden looks only at
    // the marker's own setting.
    return !m_marca->isHidden();
}

} // namespace corvana
