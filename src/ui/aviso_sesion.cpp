/*
 * Builds the notice that the session could not be saved on this device: a card with a wrapping
 * message and one button. The sentence from texto() serves the label and both accessible strings,
 * so they cannot drift apart. The button only emits descartado(); nothing here hides the card, so
 * the receiver has to.
 */
#include "aviso_sesion.h"

#include "accesibilidad.h"
#include "theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace corvana {

QString AvisoSesion::texto()
{
    return QStringLiteral("No se pudo guardar la sesión en este equipo. Seguirá abierta mientras "
                          "el programa esté en marcha; al cerrarlo tendrás que volver a iniciar "
                          "sesión.");
}

AvisoSesion::AvisoSesion(QWidget *parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("avisoSesion"));
    setRol(this, rol::tarjeta);
    // An alert for assistive technology: it appears on its own, not in answer to the
    // user, and must be read out.
    setRolAccesible(this, QAccessible::AlertMessage);
    setAccessibleName(texto());
    auto *fila = new QHBoxLayout(this);
    fila->setContentsMargins(16, 10, 10, 10);
    auto *mensaje = new QLabel(texto());
    mensaje->setObjectName(QStringLiteral("avisoSesionTexto"));
    setRol(mensaje, rol::texto);
    mensaje->setWordWrap(true);
    // The stretch of 1 gives the message the spare width to wrap in; the button, with 0, keeps its
    // own.
    fila->addWidget(mensaje, 1);
    auto *entendido = new QPushButton(QStringLiteral("Entendido"));
    entendido->setObjectName(QStringLiteral("avisoSesionEntendido"));
    setRol(entendido, rol::botonTexto);
    entendido->setAccessibleDescription(texto());
    fila->addWidget(entendido, 0, Qt::AlignVCenter);
    connect(entendido, &QPushButton::clicked, this, &AvisoSesion::descartado);
}

void AvisoSesion::showEvent(QShowEvent *event)
{
    // The base class goes first, and each later show announces the alert again.
    QFrame::showEvent(event);
    anunciarAlerta(this);
}

} // namespace corvana
