#include "ui/panel_modelo.h"

#include <QHash>
#include <QRegularExpression>
#include <algorithm>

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
    return std::all_of(palabras.cbegin(), palabras.cend(),
        [&clave](const QString &palabra) { return clave.contains(palabra); });
}

QList<GrupoPanel> agruparPanel(const QList<EmpleadoPanel> &panel, const QStringList &palabras)
{
    QList<GrupoPanel> grupos;
    QHash<QString, int> indice;
    for (int i = 0; i < panel.size(); ++i) {
        if (!palabras.isEmpty() && !coincideBusqueda(panel[i], palabras))
            continue;
        const QString titulo = tituloGrupo(panel[i]);
        auto it = indice.constFind(titulo);
        if (it == indice.cend()) {
            it = indice.insert(titulo, int(grupos.size()));
            grupos.append(GrupoPanel{titulo, {}});
        }
        grupos[*it].filas.append(i);
    }
    return grupos;
}

DisposicionPanel::DisposicionPanel(MedidasPanel medidas)
    : m_medidas(medidas)
{ }

void DisposicionPanel::calcular(const QList<GrupoPanel> &grupos, int ancho)
{
    const MedidasPanel &m = m_medidas;
    const int util = ancho - 2 * m.margen;
    m_columnas = std::max(1, (util + m.espacio) / (m.anchoTarjeta + m.espacio));
    m_bloques.clear();
    m_bloques.reserve(grupos.size());
    int y = m.margen;
    for (const GrupoPanel &g : grupos) {
        const int cantidad = int(g.filas.size());
        const int filas = (cantidad + m_columnas - 1) / m_columnas;
        Bloque b{y, y + m.altoEncabezado, 0, cantidad};
        b.fin = b.yCartas + std::max(0, filas * (m.altoTarjeta + m.espacio) - m.espacio);
        m_bloques.append(b);
        y = b.fin + m.entreGrupos;
    }
    m_alto = m_bloques.isEmpty() ? 0 : m_bloques.last().fin + m.margen;
}

QRect DisposicionPanel::encabezado(int grupo) const
{
    const Bloque &b = m_bloques.at(grupo);
    return QRect(m_medidas.margen, b.y,
        m_columnas * (m_medidas.anchoTarjeta + m_medidas.espacio) - m_medidas.espacio,
        m_medidas.altoEncabezado - 10);
}

QRect DisposicionPanel::tarjeta(int grupo, int k) const
{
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
        Visible v{int(it - m_bloques.cbegin()), 0, 0, y0 < it->yCartas};
        if (it->cantidad > 0 && it->yCartas < y1) {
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
