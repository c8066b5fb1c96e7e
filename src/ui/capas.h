#pragma once

#include <QFrame>
#include <QLayout>
#include <QList>

namespace corvana {

// A white card (hairline outline, radius 14) to put rows into.
QFrame *tarjeta(QWidget *parent = nullptr);

// A 1 px hairline divider (horizontal unless told otherwise).
QFrame *separador(Qt::Orientation orientacion = Qt::Horizontal, QWidget *parent = nullptr);

// Shows `w`, just put in a layout, now rather than on the layout's next turn of the
// event loop, so that it can take the focus, and so that the updates its widgets post
// on showing join the paint that is due instead of asking for a second one.
void mostrarAhora(QWidget *w);

// Puts `nueva` in the place of `vieja` in `capa` and shows it now (mostrarAhora).
// `vieja` is hidden now and deleted later: it may be the sender of the signal being
// handled. The window is painted once for the change, even when a paint was due
// before it.
void reemplazar(QLayout &capa, QWidget *vieja, QWidget *nueva);

// A layout that places its items left to right and wraps them onto further rows
// when the width runs out.
class CapaFlujo : public QLayout
{
public:
    explicit CapaFlujo(QWidget *parent = nullptr, int espacio = 12);
    ~CapaFlujo() override;

    void addItem(QLayoutItem *elemento) override;
    int count() const override { return int(m_elementos.size()); }
    QLayoutItem *itemAt(int indice) const override;
    QLayoutItem *takeAt(int indice) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int ancho) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect &area) override;

private:
    int colocar(const QRect &area, bool aplicar) const;

    QList<QLayoutItem *> m_elementos;
    int m_espacio;
};

} // namespace corvana
