#pragma once

#include "models.h"
#include "panel_modelo.h"

#include <QAbstractScrollArea>
#include <QCoroTask>
#include <QFont>
#include <QList>
#include <QPixmap>
#include <functional>

namespace corvana {

// The live panel's cards, painted rather than built from widgets: the layout is
// computed once per data change or resize, and a paint touches only the cards in
// view, so ten thousand rows cost no more to show than forty.
class MarcasCambio;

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
    // Only the rows in these states (EmpleadoPanel::claveEstado); none: every state.
    // Kept across setFilas, like the search.
    void setEstados(const QSet<QString> &estados);
    const QSet<QString> &estados() const { return m_opciones.estados; }
    void setOrden(OrdenPanel orden);
    OrdenPanel orden() const { return m_opciones.orden; }
    // Folds or unfolds a campaign (by group title); kept across setFilas.
    void setPlegado(const QString &titulo, bool plegado);
    const QSet<QString> &plegados() const { return m_opciones.plegados; }
    // Whether the search holds a word to look for (blanks alone show every row) or
    // states are chosen.
    bool filtrando() const
    {
        return !m_opciones.palabras.isEmpty() || !m_opciones.estados.isEmpty();
    }
    // Rows that have a card under the search and the chosen states (folded or not).
    int filasMostradas() const { return m_agrupado.mostradas; }
    // The states of the rows the search leaves, with their counts.
    const QList<EstadoResumen> &resumen() const { return m_agrupado.resumen; }
    int filasCoincidentes() const { return m_agrupado.coincidentes; }
    // What a group's header counts (its rows shown, or that it would show unfolded).
    int cantidadGrupo(int grupo) const { return m_agrupado.cantidades.value(grupo); }
    bool plegado(int grupo) const;
    void setReloj(Reloj reloj);

    // How long a card stays marked after its state changed on a reload.
    void setDuracionResaltado(int ms);
    // Whether row `fila`'s card is marked as just changed.
    bool resaltada(int fila) const;

    // Marks for repaint the running-time line of every visible card with a start.
    void tic();

    const QList<EmpleadoPanel> &filas() const { return m_filas; }
    const QList<GrupoPanel> &grupos() const { return m_agrupado.grupos; }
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
    // The group whose header is under a viewport point, -1 for none.
    int encabezadoEn(const QPoint &punto) const;
    // Viewport rectangle of a group's header.
    QRect rectEncabezado(int grupo) const;
    // The group of a row, -1 for none.
    int grupoDe(int fila) const;

    // The card that has the keyboard (a row index; -1 before the canvas first has the
    // focus). It is drawn with a focus ring while the canvas has the focus.
    int filaActual() const { return m_actual; }
    void setFilaActual(int fila);
    // The group whose header has the keyboard instead of a card, -1 for none.
    int encabezadoActual() const;
    void setEncabezadoActual(int grupo);
    // Counts the changes of the rows, so that what was built on the old ones is dropped.
    int generacion() const { return m_generacion; }
    qint64 ahora() const { return m_reloj(); }

Q_SIGNALS:
    // The cards shown, the counts or the folding changed.
    void reagrupado();
    // States changed on a reload: `cantidad` cards are marked (once per reload).
    void cambiosResaltados(int cantidad);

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
    void pintarEncabezado(QPainter &p, const QRect &r, int grupo) const;
    void pintarTarjeta(QPainter &p, const QRect &r, const EmpleadoPanel &fila,
        const QRegion &region, qint64 ahora, bool resaltada) const;
    void actualizarAccesible();
    QRect anillo(int fila) const;
    QRect anilloActual() const;
    // Moves the keyboard with an arrow key; false when the key leads nowhere.
    bool mover(int tecla);
    QCoro::Task<> marcarCambios(QList<EmpleadoPanel> viejas);
    void resaltar(const QList<qint64> &ids);

    QList<EmpleadoPanel> m_filas;
    QString m_filtro;
    OpcionesPanel m_opciones;
    PanelAgrupado m_agrupado;
    QList<QPoint> m_posicion; // per row: group and index within it
    DisposicionPanel m_disposicion;
    Reloj m_reloj;
    int m_actual = -1;
    QString m_encabezado; // title of the header with the keyboard; null for a card
    int m_generacion = 0;
    MarcasCambio *m_marcas = nullptr; // cards marked after their state changed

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
