#pragma once

// What assistive technology reads of a program over the AT-SPI bus of the session: the
// names and descriptions of the accessible objects of its windows, as a screen reader
// walks them. Needs the session's accessibility bus (package at-spi2-core; the session
// bus starts it on demand) and a program whose Qt bridge is on.
#include <QDBusConnection>
#include <QList>
#include <QString>
#include <optional>

namespace corvana::test {

struct NodoAccesible
{
    QString nombre; // Name
    QString descripcion; // Description
};

class ArbolAtspi
{
public:
    ArbolAtspi();
    ~ArbolAtspi();
    ArbolAtspi(const ArbolAtspi &) = delete;
    ArbolAtspi &operator=(const ArbolAtspi &) = delete;

    // Whether the accessibility bus was reached.
    bool conectado() const { return m_bus.has_value() && m_bus->isConnected(); }

    // Every accessible object of the process's application, depth first; empty while
    // the process has not registered with the bus.
    QList<NodoAccesible> nodosDe(qint64 pid) const;

private:
    std::optional<QDBusConnection> m_bus;
};

} // namespace corvana::test
