/*
 * Turns the flat list of employees into groups and positions that can be drawn. agruparPanel
 * filters the rows by search words and chosen states, counts them, and gathers them into groups of
 * row indices; calcular then gives each group a vertical block for the width at hand. encabezado,
 * tarjeta and visibles derive their results from those blocks by arithmetic, with no position
 * stored per card, so calcular must run first and again whenever the groups change.
 * cambiosDeEstado stands apart and compares two loads of the list.
 */
#include "panel_modelo.h"

#include "theme.h"

#include <QHash>
#include <QRegularExpression>
#include <algorithm>
#include <limits>

namespace corvana {

QString transcurridoPanel(std::optional<qint64> startedAt, qint64 ahora)
{
    if (!startedAt)
        return QStringLiteral("—");
    return textoDuracion(ahora - *startedAt);
}

QString tituloGrupo(const EmpleadoPanel &fila)
{
    return fila.campaign.value_or(QStringLiteral("Sin campaña"));
}

QStringList palabrasBusqueda(const QString &texto)
{
    static const QRegularExpression blancos(QStringLiteral("\\s+"));
    return plegarTexto(texto).split(blancos, Qt::SkipEmptyParts);
}

bool coincideBusqueda(const EmpleadoPanel &fila, const QStringList &palabras)
{
    // Rows that were not decoded from an answer carry no key yet.
    const QString clave
        = fila.busqueda.isNull() ? EmpleadoPanel::claveBusqueda(fila) : fila.busqueda;
    // With no words all_of is true, so an empty search matches every row.
    return std::all_of(palabras.cbegin(), palabras.cend(),
        [&clave](const QString &palabra) { return clave.contains(palabra); });
}

QList<GrupoPanel> agruparPanel(const QList<EmpleadoPanel> &panel, const QStringList &palabras)
{
    OpcionesPanel opciones;
    opciones.palabras = palabras;
    return agruparPanel(panel, opciones).grupos;
}

QString textoCantidad(qint64 n)
{
    // The sign is taken off before grouping, or -210 would be counted as four characters and
    // become "-.210".
    QString cifras = QString::number(n < 0 ? -n : n);
    // Works from the right so that earlier insertions don't shift later ones: 1234567 gets a point
    // at 4, then at 1, giving "1.234.567". Three digits start at 0 and get none.
    for (qsizetype i = cifras.size() - 3; i > 0; i -= 3)
        cifras.insert(i, QLatin1Char('.'));
    return n < 0 ? QLatin1Char('-') + cifras : cifras;
}

namespace {

// The folded name a row sorts by: the first line of its search key.
QStringView nombrePlegado(const EmpleadoPanel &fila)
{
    const QStringView clave(fila.busqueda);
    const qsizetype fin = clave.indexOf(u'\n');
    return fin < 0 ? clave : clave.first(fin);
}

// Longest running first: the earliest start, a start in the future counting as now;
// rows without a start last; then by name, then the server's order.
void ordenarPorTiempo(QList<int> &indices, const QList<EmpleadoPanel> &panel, qint64 ahora)
{
    // Clamping to ahora makes two future starts tie, so the name decides between them. The maximum
    // value puts rows without a start behind the rest.
    const auto inicio = [&panel, ahora](int i) {
        const auto &estado = panel[i].state;
        return estado && estado->startedAt ? std::min(*estado->startedAt, ahora)
                                           : std::numeric_limits<qint64>::max();
    };
    std::stable_sort(indices.begin(), indices.end(), [&](int a, int b) {
        const qint64 ia = inicio(a);
        const qint64 ib = inicio(b);
        if (ia != ib)
            return ia < ib;
        return nombrePlegado(panel[a]).compare(nombrePlegado(panel[b])) < 0;
    });
}

} // namespace

PanelAgrupado agruparPanel(const QList<EmpleadoPanel> &panel, const OpcionesPanel &opciones)
{
    PanelAgrupado r;
    QHash<QString, int> indice;
    // Per state index of the decoded answer: its place in the summary, -1 unseen.
    QList<int> lugarEstado;
    // Rows that were not decoded from an answer carry no state index yet.
    QHash<QString, int> sinIndice;
    QList<bool> elegido;
    const bool todos = opciones.estados.isEmpty();
    for (int i = 0; i < panel.size(); ++i) {
        const EmpleadoPanel &fila = panel[i];
        if (!opciones.palabras.isEmpty() && !coincideBusqueda(fila, opciones.palabras))
            continue;
        // Counted before the state filter, so this total covers the whole search result and not
        // just the chosen states.
        ++r.coincidentes;
        // Decoded rows are counted by their index (even places); others by name (odd).
        int clave;
        // Even and odd places keep the two numberings from colliding in one list: state index 3
        // goes to place 6, while the first state known by name goes to place 1.
        if (fila.indiceEstado >= 0) {
            clave = 2 * fila.indiceEstado;
        } else {
            const QString nombre = EmpleadoPanel::claveEstado(fila);
            auto it = sinIndice.find(nombre);
            if (it == sinIndice.end())
                it = sinIndice.insert(nombre, int(sinIndice.size()));
            clave = 2 * it.value() + 1;
        }
        // New places are filled with -1, because 0 is already a valid position in the summary. The
        // resize must come before the reference below is taken, since it may move the elements.
        if (clave >= lugarEstado.size())
            lugarEstado.resize(clave + 1, -1);
        int &lugar = lugarEstado[clave];
        if (lugar < 0) {
            lugar = int(r.resumen.size());
            const QString nombre = EmpleadoPanel::claveEstado(fila);
            r.resumen.append(
                EstadoResumen{nombre, fila.state ? fila.state->colorValue() : paleta::slate, 0});
            // Decided once per summary entry, so later rows in the same state skip the set lookup.
            // elegido and r.resumen grow together and share their positions.
            elegido.append(todos || opciones.estados.contains(nombre));
        }
        // Counted even when the state is not chosen, so the summary still tells how many rows
        // choosing it would bring.
        ++r.resumen[lugar].cantidad;
        if (!elegido[lugar])
            continue;
        ++r.mostradas;
        const QString titulo = tituloGrupo(fila);
        auto it = indice.constFind(titulo);
        if (it == indice.cend()) {
            it = indice.insert(titulo, int(r.grupos.size()));
            r.grupos.append(GrupoPanel{titulo, {}});
        }
        r.grupos[*it].filas.append(i);
    }
    r.cantidades.reserve(r.grupos.size());
    for (GrupoPanel &g : r.grupos) {
        // The count is taken before a folded group loses its rows; the other order would make its
        // header show 0.
        r.cantidades.append(int(g.filas.size()));
        if (opciones.plegados.contains(g.titulo))
            g.filas.clear();
        else if (opciones.orden == OrdenPanel::tiempo)
            ordenarPorTiempo(g.filas, panel, opciones.ahora);
    }
    return r;
}

QList<qint64> cambiosDeEstado(
    const QList<EmpleadoPanel> &antes, const QList<EmpleadoPanel> &despues)
{
    const auto mismo
        = [](const std::optional<EstadoActual> &a, const std::optional<EstadoActual> &b) {
              // Two missing states are equal; gaining or losing a state is a change.
              if (!a || !b)
                  return !a && !b;
              return a->stateTypeId == b->stateTypeId && a->name == b->name
                  && a->startedAt == b->startedAt;
          };
    QList<qint64> ids;
    // Without an earlier list there is nothing to compare with, so a first load reports no
    // changes.
    if (antes.isEmpty())
        return ids;
    // Most reloads keep the server's order: compare in place, look up only the rest.
    QHash<qint64, int> lugar;
    for (int i = 0; i < despues.size(); ++i) {
        const EmpleadoPanel &fila = despues[i];
        const EmpleadoPanel *vieja = nullptr;
        if (i < antes.size() && antes[i].id == fila.id) {
            vieja = &antes[i];
        } else {
            // Built at the first row found out of place and then reused. antes is not empty here,
            // so the table can't stay empty and be rebuilt for each row.
            if (lugar.isEmpty()) {
                lugar.reserve(antes.size());
                for (int j = 0; j < antes.size(); ++j)
                    lugar.insert(antes[j].id, j);
            }
            const auto it = lugar.constFind(fila.id);
            if (it != lugar.cend())
                vieja = &antes[*it];
        }
        if (vieja && !mismo(vieja->state, fila.state))
            ids.append(fila.id);
    }
    return ids;
}

DisposicionPanel::DisposicionPanel(MedidasPanel medidas)
    : m_medidas(medidas)
{ }

void DisposicionPanel::calcular(const QList<GrupoPanel> &grupos, int ancho)
{
    const MedidasPanel &m = m_medidas;
    const int util = ancho - 2 * m.margen;
    // The last column needs no gap after it, hence the added espacio: with the default sizes a
    // width of 1000 leaves 960, and 972 / 272 gives 3 columns. A width too small for one card
    // still gets one, which keeps the divisions by m_columnas valid.
    m_columnas = std::max(1, (util + m.espacio) / (m.anchoTarjeta + m.espacio));
    m_bloques.clear();
    m_bloques.reserve(grupos.size());
    int y = m.margen;
    for (const GrupoPanel &g : grupos) {
        const int cantidad = int(g.filas.size());
        // Rounds up: 7 cards in 3 columns take 3 rows.
        const int filas = (cantidad + m_columnas - 1) / m_columnas;
        Bloque b{y, y + m.altoEncabezado, 0, cantidad};
        // The last row has no gap below: 3 rows take 3 * 136 - 12 = 396. For a folded group the
        // sum is -12, raised to 0 so that the block ends where its header does.
        b.fin = b.yCartas + std::max(0, filas * (m.altoTarjeta + m.espacio) - m.espacio);
        m_bloques.append(b);
        y = b.fin + m.entreGrupos;
    }
    m_alto = m_bloques.isEmpty() ? 0 : m_bloques.last().fin + m.margen;
}

QRect DisposicionPanel::encabezado(int grupo) const
{
    const Bloque &b = m_bloques.at(grupo);
    // Spans the columns, not the whole viewport: 3 columns give 3 * 272 - 12 = 804. The 10 taken
    // off the height stays empty between the header and the cards.
    return QRect(m_medidas.margen, b.y,
        m_columnas * (m_medidas.anchoTarjeta + m_medidas.espacio) - m_medidas.espacio,
        m_medidas.altoEncabezado - 10);
}

QRect DisposicionPanel::tarjeta(int grupo, int k) const
{
    // Cards fill row by row: with 3 columns, k = 7 lands in row 2, column 1, so its left edge is
    // 20 + 272 = 292.
    const Bloque &b = m_bloques.at(grupo);
    const int fila = k / m_columnas;
    const int columna = k % m_columnas;
    return QRect(m_medidas.margen + columna * (m_medidas.anchoTarjeta + m_medidas.espacio),
        b.yCartas + fila * (m_medidas.altoTarjeta + m_medidas.espacio), m_medidas.anchoTarjeta,
        m_medidas.altoTarjeta);
}

QList<DisposicionPanel::Visible> DisposicionPanel::visibles(int y0, int y1) const
{
    QList<Visible> resultado;
    // The first group whose bottom lies below the band's top.
    auto it = std::upper_bound(
        m_bloques.cbegin(), m_bloques.cend(), y0, [](int y, const Bloque &b) { return y < b.fin; });
    const int paso = m_medidas.altoTarjeta + m_medidas.espacio;
    for (; it != m_bloques.cend() && it->y < y1; ++it) {
        // The header counts as visible until the band starts at the first card row, so the space
        // under it is included.
        Visible v{int(it - m_bloques.cbegin()), 0, 0, y0 < it->yCartas};
        if (it->cantidad > 0 && it->yCartas < y1) {
            // A band starting above the cards gives a negative quotient, held at row 0. The band
            // excludes y1, hence y1 - 1. With cards from 54, a band of 200 to 500 covers rows 146
            // / 136 = 1 to 445 / 136 = 3, so in 3 columns cards 3 up to 12, cut to the group's
            // count.
            const int primeraFila = std::max(0, (y0 - it->yCartas) / paso);
            const int ultimaFila = (y1 - 1 - it->yCartas) / paso;
            v.primera = std::min(it->cantidad, primeraFila * m_columnas);
            v.ultima = std::min(it->cantidad, (ultimaFila + 1) * m_columnas);
        }
        resultado.append(v);
    }
    return resultado;
}

} // namespace corvana
