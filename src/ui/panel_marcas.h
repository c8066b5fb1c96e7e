#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QTimer>

namespace corvana {

// The employees whose cards are marked after their state changed, each until its
// mark passes. Marks are kept by the employee's id, so they outlive a reload.
class MarcasCambio : public QObject
{
    Q_OBJECT
public:
    explicit MarcasCambio(QObject *parent = nullptr);

    void setDuracion(int ms) { m_duracion = ms; }
    int duracion() const { return m_duracion; }
    void marcar(const QList<qint64> &ids);
    bool marcada(qint64 id) const;
    bool vacia() const { return m_fin.isEmpty(); }

Q_SIGNALS:
    // Some marks passed: what shows them should be repainted.
    void caducadas();

private:
    void caducar();

    QHash<qint64, qint64> m_fin; // id: end of its mark, in m_reloj's milliseconds
    QElapsedTimer m_reloj;
    QTimer m_proxima;
    int m_duracion = 4000;
};

} // namespace corvana
