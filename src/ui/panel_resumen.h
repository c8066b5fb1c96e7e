#pragma once

#include "panel_modelo.h"

#include <QAbstractButton>
#include <QScrollArea>
#include <QSet>

namespace corvana {

class CapaFlujo;

// One count of the panel's summary row: a chip with the state's colour, its name
// (cut with "…") and how many employees are in it. Checked, it is a chosen filter:
// a check mark replaces the dot and the outline is stronger, so the choice does not
// rest on colour alone.
class ChipEstado : public QAbstractButton
{
    Q_OBJECT
public:
    explicit ChipEstado(QWidget *parent = nullptr);

    // `nombre` null: the "Todos" chip, with the total.
    void setDatos(const QString &nombre, Color color, int cantidad);
    const QString &nombre() const { return m_nombre; }
    int cantidad() const { return m_cantidad; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_nombre;
    QString m_visible; // the name as painted
    Color m_color = 0;
    int m_cantidad = 0;
};

// The summary row above the cards: "Todos" with the total, then one chip per state
// in order of first appearance. Chips wrap onto further lines; past three lines the
// row scrolls, so no answer can push the cards out of reach. One Tab stop: the
// arrow keys, Home and End move between the chips.
class ResumenEstados : public QScrollArea
{
    Q_OBJECT
public:
    explicit ResumenEstados(QWidget *parent = nullptr);

    // Chosen states missing from `resumen` keep a chip with 0, so they can be undone.
    void setResumen(const QList<EstadoResumen> &resumen, int total, const QSet<QString> &elegidos);
    const QSet<QString> &elegidos() const { return m_elegidos; }
    // "Todos" first, then the states, as shown.
    QList<ChipEstado *> botones() const;

Q_SIGNALS:
    void elegidosCambiados(const QSet<QString> &elegidos);

protected:
    bool eventFilter(QObject *objeto, QEvent *evento) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void pulsado(ChipEstado *boton);
    void ajustarAlto();
    void setActual(ChipEstado *boton);

    QWidget *m_contenido = nullptr;
    CapaFlujo *m_capa = nullptr;
    ChipEstado *m_todos = nullptr;
    QList<ChipEstado *> m_estados; // in use first, then spare ones (hidden)
    int m_usados = 0;
    QSet<QString> m_elegidos;
    ChipEstado *m_actual = nullptr;
};

} // namespace corvana
