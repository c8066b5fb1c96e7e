#include "aviso_sesion.h"

#include "theme.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace corvana {

namespace {

// The notice is an alert for assistive technology: it appears on its own, not in
// answer to the user, and must be read out.
QAccessibleInterface *fabricaAccesible(const QString &clase, QObject *objeto)
{
    if (clase == QLatin1String(AvisoSesion::staticMetaObject.className()) && objeto
        && objeto->isWidgetType())
        return new QAccessibleWidget(static_cast<QWidget *>(objeto), QAccessible::AlertMessage);
    return nullptr;
}

} // namespace

QString AvisoSesion::texto()
{
    return QStringLiteral("No se pudo guardar la sesión en este equipo. Seguirá abierta mientras "
                          "el programa esté en marcha; al cerrarlo tendrás que volver a iniciar "
                          "sesión.");
}

AvisoSesion::AvisoSesion(QWidget *parent)
    : QFrame(parent)
{
    static const bool fabricaInstalada = [] {
        QAccessible::installFactory(fabricaAccesible);
        return true;
    }();
    Q_UNUSED(fabricaInstalada);

    setObjectName(QStringLiteral("avisoSesion"));
    setRol(this, rol::tarjeta);
    setAccessibleName(texto());
    auto *fila = new QHBoxLayout(this);
    fila->setContentsMargins(16, 10, 10, 10);
    auto *mensaje = new QLabel(texto());
    mensaje->setObjectName(QStringLiteral("avisoSesionTexto"));
    setRol(mensaje, rol::texto);
    mensaje->setWordWrap(true);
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
    QFrame::showEvent(event);
    QAccessibleEvent alerta(this, QAccessible::Alert);
    QAccessible::updateAccessibility(&alerta);
}

} // namespace corvana
