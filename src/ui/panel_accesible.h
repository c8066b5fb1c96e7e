#pragma once

#include "models.h"
#include "panel_modelo.h"

#include <QAccessibleWidget>
#include <QHash>
#include <QPointer>

namespace corvana {

class PanelLienzo;

// Where a key takes the keyboard from card k of group `grupo`, as a panel row index;
// -1 when it leads nowhere. Left and Right step through the cards in reading order
// (on into the neighbouring group), Up and Down keep the column and cross into the
// group above or below, Home and End reach the first and the last card.
int filaVecina(const QList<GrupoPanel> &grupos, int columnas, int grupo, int k, int tecla);

// What a screen reader says of a card after the name: the state, the running time
// and, when there is one, the overtime note.
QString descripcionTarjeta(const EmpleadoPanel &fila, qint64 ahora);

// The painted panel as assistive technology sees it: a list of campaign groups,
// each a list of cards named after the employee. The items are made on demand and
// dropped when the rows change.
class PanelAccesible : public QAccessibleWidget
{
public:
    explicit PanelAccesible(PanelLienzo *lienzo);
    ~PanelAccesible() override;

    int childCount() const override;
    QAccessibleInterface *child(int indice) const override;
    int indexOfChild(const QAccessibleInterface *hijo) const override;
    QAccessibleInterface *childAt(int x, int y) const override;
    QAccessibleInterface *focusChild() const override;

    // Group `grupo` and the card of panel row `fila`; nullptr when out of range.
    QAccessibleInterface *grupo(int grupo) const;
    QAccessibleInterface *tarjeta(int fila) const;

    PanelLienzo *lienzo() const;
    // Whether items made for generation `g` of the rows still stand for them.
    bool vigente(int generacion) const;

private:
    void olvidarSiCambio() const;

    mutable int m_generacion = -1;
    mutable QHash<int, QAccessible::Id> m_grupos;
    mutable QHash<int, QAccessible::Id> m_tarjetas;
};

// Installs the interface above for every PanelLienzo (once per program).
void registrarPanelAccesible();

// Tells assistive technology that the keyboard is on row `fila`'s card.
void anunciarTarjeta(PanelLienzo *lienzo, int fila);
// Tells assistive technology that the keyboard is on a campaign's header.
void anunciarEncabezado(PanelLienzo *lienzo, int grupo);

} // namespace corvana
