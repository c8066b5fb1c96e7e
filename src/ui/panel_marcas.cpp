/*
 * Keeps a table of employee ids with the moment each mark ends, measured on one clock started in
 * the constructor. A single one-shot timer serves the whole table: marcar arms it, and caducar
 * drops what has ended and re-arms it for the nearest end left.
 */
#include "panel_marcas.h"

#include <algorithm>

namespace corvana {

MarcasCambio::MarcasCambio(QObject *parent)
    : QObject(parent)
{
    m_reloj.start();
    m_proxima.setSingleShot(true);
    connect(&m_proxima, &QTimer::timeout, this, &MarcasCambio::caducar);
}

void MarcasCambio::marcar(const QList<qint64> &ids)
{
    const qint64 fin = m_reloj.elapsed() + m_duracion;
    for (qint64 id : ids)
        m_fin.insert(id, fin);
    // A running timer is left alone; when it fires, caducar re-arms it for whatever ends next.
    if (!m_proxima.isActive())
        m_proxima.start(m_duracion);
}

bool MarcasCambio::marcada(qint64 id) const
{
    const auto it = m_fin.constFind(id);
    return it != m_fin.cend() && *it > m_reloj.elapsed();
}

void MarcasCambio::caducar()
{
    const qint64 ahora = m_reloj.elapsed();
    qint64 proxima = -1;
    for (auto it = m_fin.begin(); it != m_fin.end();) {
        if (*it <= ahora) {
            it = m_fin.erase(it);
        } else {
            proxima = proxima < 0 ? *it : std::min(proxima, *it);
            ++it;
        }
    }
    if (proxima >= 0)
        m_proxima.start(int(proxima - ahora));
    Q_EMIT caducadas();
}

} // namespace corvana
