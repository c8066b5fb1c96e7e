/*
 * Shows one failed action with its reason and two buttons, and has it read out once. The buttons
 * only emit signals; retrying, hiding or discarding is up to whoever is connected. A failure is
 * recognised by its number: m_numero is the one shown and m_anunciado the last one read out. The
 * announcement is made by mostrarFallo when the notice is visible and by showEvent otherwise, so
 * the two calls may come in either order.
 */
#include "aviso_fallo.h"

#include "accesibilidad.h"
#include "app_state.h"
#include "textos.h"
#include "theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace corvana {

namespace {

// A state's name and the server's message may be anything: they are cut so that the
// notice stays a few lines long whatever arrives.
constexpr int maximoNombre = 60;
constexpr int maximoMensaje = 240;

} // namespace

QString AvisoFallo::texto(const AccionFallida &fallo)
{
    QString que;
    if (fallo.tipo == AccionFallida::Tipo::Extension) {
        // A value of 15 with the message "Sin red" gives "No se pudo extender la jornada 15
        // minutos: Sin red".
        que = QStringLiteral("No se pudo extender la jornada %1 minutos").arg(fallo.valor);
    } else {
        const QString nombre = textoDeUnaLinea(fallo.nombre, maximoNombre);
        que = nombre.isEmpty() ? QStringLiteral("No se pudo cambiar el estado")
                               : QStringLiteral("No se pudo cambiar a «%1»").arg(nombre);
    }
    return que + QStringLiteral(": ") + textoDeUnaLinea(fallo.mensaje, maximoMensaje);
}

AvisoFallo::AvisoFallo(QWidget *parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("avisoFallo"));
    setRol(this, rol::tarjeta);
    // Read out on its own: it appears after the click, not as the click's answer.
    setRolAccesible(this, QAccessible::AlertMessage);
    auto *fila = new QHBoxLayout(this);
    fila->setContentsMargins(16, 10, 10, 10);
    fila->setSpacing(8);
    m_mensaje = textoPlano(QString(), rol::texto);
    m_mensaje->setObjectName(QStringLiteral("avisoFalloTexto"));
    m_mensaje->setWordWrap(true);
    m_mensaje->setMinimumWidth(0);
    // The label asks for no width of its own, so a long message wraps in the space left by the
    // buttons instead of widening the screen.
    m_mensaje->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    fila->addWidget(m_mensaje, 1);
    m_reintentar = new QPushButton(QStringLiteral("Reintentar"));
    m_reintentar->setObjectName(QStringLiteral("avisoFalloReintentar"));
    setRol(m_reintentar, rol::botonTexto);
    fila->addWidget(m_reintentar, 0, Qt::AlignVCenter);
    m_descartar = new QPushButton(QStringLiteral("Descartar"));
    m_descartar->setObjectName(QStringLiteral("avisoFalloDescartar"));
    setRol(m_descartar, rol::botonTexto);
    fila->addWidget(m_descartar, 0, Qt::AlignVCenter);
    connect(m_reintentar, &QPushButton::clicked, this, &AvisoFallo::reintentar);
    connect(m_descartar, &QPushButton::clicked, this, &AvisoFallo::descartado);
}

void AvisoFallo::mostrarFallo(const AccionFallida &fallo)
{
    const QString t = texto(fallo);
    m_mensaje->setText(t);
    setAccessibleName(t);
    // A reader landing directly on a button also hears which failure it refers to.
    m_reintentar->setAccessibleDescription(t);
    m_descartar->setAccessibleDescription(t);
    m_numero = fallo.numero;
    // The texts are set by now, so the alert reads the new ones. While hidden, the announcement
    // waits for showEvent. Both numbers start at 0, so a failure needs another number to be
    // announced.
    if (isVisible() && m_anunciado != m_numero) {
        m_anunciado = m_numero;
        anunciarAlerta(this);
    }
}

void AvisoFallo::setOcupado(bool ocupado)
{
    // Changes only what assistive technology is told; the button stays enabled.
    setOcupadoAccesible(m_reintentar, ocupado);
}

QString AvisoFallo::textoActual() const
{
    return m_mensaje->text();
}

void AvisoFallo::showEvent(QShowEvent *event)
{
    QFrame::showEvent(event);
    // Hiding and showing the same failure again, or restoring the window, does not repeat the
    // alert.
    if (m_anunciado != m_numero) {
        m_anunciado = m_numero;
        anunciarAlerta(this);
    }
}

} // namespace corvana
