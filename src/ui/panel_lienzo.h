#pragma once

#include "models.h"
#include "ui/panel_modelo.h"

#include <QAbstractScrollArea>
#include <QFont>
#include <QList>
#include <QPixmap>
#include <functional>

namespace corvana {

// The live panel's cards, painted rather than built from widgets: the layout is
// computed once per data change or resize, and a paint touches only the cards in
// view, so ten thousand rows cost no more to show than forty.
class PanelLienzo : public QAbstractScrollArea
{
    Q_OBJECT
public:
    explicit PanelLienzo(QWidget *parent = nullptr);

    // Regroups and lays out the rows; the view keeps its scroll position.
    void setFilas(const QList<EmpleadoPanel> &filas);
    // Shows only the rows that match every word of `texto` (see palabrasBusqueda);
    // kept across setFilas. An empty text shows every row.
    void setFiltro(const QString &texto);
    const QString &filtro() const { return m_filtro; }
    // Whether the filter holds a word to look for (blanks alone show every row).
    bool filtrando() const { return !m_palabras.isEmpty(); }
    // Rows that have a card under the current filter.
    int filasMostradas() const { return m_mostradas; }
    void setReloj(Reloj reloj);

    // Marks for repaint the running-time line of every visible card with a start.
    void tic();

    const QList<EmpleadoPanel> &filas() const { return m_filas; }
    const QList<GrupoPanel> &grupos() const { return m_grupos; }
    const DisposicionPanel &disposicion() const { return m_disposicion; }

    // The rows whose cards are in view now, in painting order (panel indices).
    QList<int> filasVisibles() const;
    // Viewport rectangle of a visible card's running-time line.
    QRect lineaTiempo(const QRect &tarjetaEnVista) const;
    // Viewport rectangle of row `fila`'s card, or a null rectangle when it has none
    // (out of range, or hidden by the filter).
    QRect rectTarjeta(int fila) const;
    // The row whose card is under a viewport point, -1 for none.
    int filaEn(const QPoint &punto) const;
    // The group of a row, -1 for none.
    int grupoDe(int fila) const;

    // The card that has the keyboard (a row index; -1 before the canvas first has the
    // focus). It is drawn with a focus ring while the canvas has the focus.
    int filaActual() const { return m_actual; }
    void setFilaActual(int fila);
    // Counts the changes of the rows, so that what was built on the old ones is dropped.
    int generacion() const { return m_generacion; }
    qint64 ahora() const { return m_reloj(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void reagrupar();
    void disponer();
    void pintarEncabezado(QPainter &p, const QRect &r, const GrupoPanel &grupo) const;
    void pintarTarjeta(QPainter &p, const QRect &r, const EmpleadoPanel &fila,
        const QRegion &region, qint64 ahora) const;
    void actualizarAccesible();
    QRect anillo(int fila) const;

    QList<EmpleadoPanel> m_filas;
    QString m_filtro;
    QStringList m_palabras;
    int m_mostradas = 0;
    QList<GrupoPanel> m_grupos;
    QList<QPoint> m_posicion; // per row: group and index within it
    DisposicionPanel m_disposicion;
    Reloj m_reloj;
    int m_actual = -1;
    int m_generacion = 0;

    QFont m_fuenteNombre;
    QFont m_fuenteIniciales;
    QFont m_fuenteInsignia;
    QFont m_fuenteTiempo;
    QFont m_fuenteExtra;
    QFont m_fuenteEncabezado;
    QFont m_fuenteCuenta;
    QPixmap m_iconoReloj;
};

} // namespace corvana
