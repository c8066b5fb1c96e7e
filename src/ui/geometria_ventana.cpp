#include "geometria_ventana.h"

#include <QtGlobal>

namespace corvana {

GeometriaVentana geometriaInicial(
    const QRect &disponible, const QMargins &marco, QSize preferido, QSize minimo)
{
    // Room for the window's own area once the frame is drawn around it.
    const QSize espacio = QSize(disponible.width() - marco.left() - marco.right(),
        disponible.height() - marco.top() - marco.bottom())
                              .expandedTo({1, 1});

    GeometriaVentana geometria;
    geometria.minimo = minimo.boundedTo(espacio);
    const QSize tamano = preferido.boundedTo(espacio).expandedTo(geometria.minimo);

    // Centred as the user sees it: the window's own area in the middle of the screen.
    QRect ventana(QPoint(), tamano);
    ventana.moveCenter(disponible.center());
    // A frame that would leave the area is brought back in; the left and top edges
    // last, so that the title bar stays reachable whatever happens.
    const QRect area = disponible.marginsRemoved(marco);
    ventana.moveRight(qMin(ventana.right(), area.right()));
    ventana.moveBottom(qMin(ventana.bottom(), area.bottom()));
    ventana.moveLeft(qMax(ventana.left(), area.left()));
    ventana.moveTop(qMax(ventana.top(), area.top()));
    geometria.ventana = ventana;
    return geometria;
}

} // namespace corvana
