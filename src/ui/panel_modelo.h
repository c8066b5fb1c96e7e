#pragma once

#include "models.h"
#include "reloj.h"

#include <QList>
#include <QRect>
#include <QSet>
#include <QString>
#include <functional>
#include <optional>

namespace corvana {

// A card's running time: "—" without a start, else textoDuracion(ahora - inicio).
QString transcurridoPanel(std::optional<qint64> startedAt, qint64 ahora);

// The group title of a row: its campaign, or "Sin campaña" when it has none.
QString tituloGrupo(const EmpleadoPanel &fila);

// One campaign of the panel: its title and the indices of its rows in the panel list.
struct GrupoPanel
{
    QString titulo;
    QList<int> filas;
    bool operator==(const GrupoPanel &) const = default;
};

// The words of what the user typed in the panel's search, folded like the rows'
// search keys. No words: no filter.
QStringList palabrasBusqueda(const QString &texto);

// True when every word occurs in the row's name, campaign or state name.
bool coincideBusqueda(const EmpleadoPanel &fila, const QStringList &palabras);

// Groups in the order their titles first occur, rows in the server's order. With
// search words, only the rows that match them; a group left without rows is not made.
QList<GrupoPanel> agruparPanel(const QList<EmpleadoPanel> &panel, const QStringList &palabras = {});

// "4.210": a count with a point between thousands, as Spanish writes it (Qt's
// Spanish locale leaves four-digit numbers ungrouped).
QString textoCantidad(qint64 n);

// How the cards of a campaign are ordered: as the server sent them, or the longest
// running state first (equal times, and rows without a start at the end, by name).
enum class OrdenPanel { nombre, tiempo };

// What the user chose to see: the search words, the states to show (none: all), the
// order, and the campaigns folded (by group title).
struct OpcionesPanel
{
    QStringList palabras;
    QSet<QString> estados;
    OrdenPanel orden = OrdenPanel::nombre;
    QSet<QString> plegados;
    qint64 ahora = 0; // for the order by time
};

// One state of the summary row: its name (EmpleadoPanel::claveEstado), its colour
// and how many of the rows the search leaves are in it.
struct EstadoResumen
{
    QString nombre;
    Color color = 0;
    int cantidad = 0;
    bool operator==(const EstadoResumen &) const = default;
};

// The panel as the options show it. A folded group keeps its title and count but
// lists no rows.
struct PanelAgrupado
{
    QList<GrupoPanel> grupos;
    QList<int> cantidades; // per group: the rows it shows, or would show unfolded
    QList<EstadoResumen> resumen; // states in order of first appearance
    int coincidentes = 0; // rows the search leaves
    int mostradas = 0; // of those, the rows in a chosen state
};

PanelAgrupado agruparPanel(const QList<EmpleadoPanel> &panel, const OpcionesPanel &opciones);

// The ids of the employees of `despues` whose state (type, name or start) differs
// from the one they had in `antes`; employees new to the panel are not counted.
QList<qint64> cambiosDeEstado(
    const QList<EmpleadoPanel> &antes, const QList<EmpleadoPanel> &despues);

// Sizes of the panel's painted content, in logical pixels.
struct MedidasPanel
{
    int margen = 20; // around the content
    int anchoTarjeta = 260;
    int altoTarjeta = 124;
    int espacio = 12; // between cards, both ways
    int altoEncabezado = 34; // group header line, including its space below
    int entreGrupos = 22; // empty space before the next group
};

// Where every group header and card sits for a given width. Computed once per
// data change or resize; the visible part is then found without touching the
// cards outside it, so painting cost depends on the window, not on the panel.
class DisposicionPanel
{
public:
    explicit DisposicionPanel(MedidasPanel medidas = {});

    void calcular(const QList<GrupoPanel> &grupos, int ancho);

    const MedidasPanel &medidas() const { return m_medidas; }
    int alto() const { return m_alto; }
    int columnas() const { return m_columnas; }
    int grupos() const { return int(m_bloques.size()); }

    QRect encabezado(int grupo) const;
    // Card k (0-based) of a group.
    QRect tarjeta(int grupo, int k) const;

    struct Visible
    {
        int grupo;
        int primera; // first visible card of the group
        int ultima; // one past the last
        bool encabezado;
    };
    // Groups, headers and cards that intersect the band y0 <= y < y1 of the content.
    QList<Visible> visibles(int y0, int y1) const;

private:
    struct Bloque
    {
        int y; // top of the header
        int yCartas; // top of the first card row
        int fin; // bottom of the last card row
        int cantidad;
    };

    MedidasPanel m_medidas;
    QList<Bloque> m_bloques;
    int m_columnas = 1;
    int m_alto = 0;
};

} // namespace corvana
