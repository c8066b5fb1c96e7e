/*
 * Reads the accessibility tree of a running process over D-Bus and flattens it into a list of
 * names and descriptions. The constructor asks the session bus where the accessibility bus is and
 * connects to it. nodosDe then finds the application by process id and walks down from it, using
 * one blocking call for a node's children and one for each property. Failed calls give empty
 * results instead of errors, so an empty list can also mean that there was no connection or no
 * match.
 */
#include "arbol_atspi.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QSet>
#include <QVariant>

namespace corvana::test {

namespace {

// An accessible object as AT-SPI names it: the bus name of its application and its path.
struct RefAccesible
{
    QString servicio;
    QDBusObjectPath ruta;
};

// Writes a structure of a string and an object path. The reading operator below must take the same
// fields in the same order.
QDBusArgument &operator<<(QDBusArgument &a, const RefAccesible &r)
{
    a.beginStructure();
    a << r.servicio << r.ruta;
    a.endStructure();
    return a;
}

const QDBusArgument &operator>>(const QDBusArgument &a, RefAccesible &r)
{
    a.beginStructure();
    a >> r.servicio >> r.ruta;
    a.endStructure();
    return a;
}

const QString nombreConexion = QStringLiteral("corvana-atspi");
const QString interfazAccesible = QStringLiteral("org.a11y.atspi.Accessible");
// Calls are bounded: an application that stopped answering ends the walk, not the test.
constexpr int limiteLlamada = 5000;

// A failed or timed-out call gives an empty list, so the walk treats that node as a leaf.
QList<RefAccesible> hijos(const QDBusConnection &bus, const RefAccesible &nodo)
{
    QDBusMessage llamada = QDBusMessage::createMethodCall(
        nodo.servicio, nodo.ruta.path(), interfazAccesible, QStringLiteral("GetChildren"));
    const QDBusMessage respuesta = bus.call(llamada, QDBus::Block, limiteLlamada);
    QList<RefAccesible> lista;
    if (respuesta.type() == QDBusMessage::ReplyMessage && !respuesta.arguments().isEmpty())
        respuesta.arguments().constFirst().value<QDBusArgument>() >> lista;
    return lista;
}

// The reply wraps the value in a D-Bus variant, which is unwrapped here. A failed call reads the
// same as an empty property.
QString propiedad(const QDBusConnection &bus, const RefAccesible &nodo, const QString &nombre)
{
    QDBusMessage llamada = QDBusMessage::createMethodCall(nodo.servicio, nodo.ruta.path(),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    llamada << interfazAccesible << nombre;
    const QDBusMessage respuesta = bus.call(llamada, QDBus::Block, limiteLlamada);
    if (respuesta.type() != QDBusMessage::ReplyMessage || respuesta.arguments().isEmpty())
        return {};
    return respuesta.arguments().constFirst().value<QDBusVariant>().variant().toString();
}

} // namespace

} // namespace corvana::test

// The macro has to stand at global scope, hence the closed and reopened namespace, and before the
// constructor registers the type.
Q_DECLARE_METATYPE(corvana::test::RefAccesible)

namespace corvana::test {

ArbolAtspi::ArbolAtspi()
{
    qDBusRegisterMetaType<RefAccesible>();
    qDBusRegisterMetaType<QList<RefAccesible>>();
    const QDBusMessage direccion = QDBusConnection::sessionBus().call(
        QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"),
            QStringLiteral("/org/a11y/bus"), QStringLiteral("org.a11y.Bus"),
            QStringLiteral("GetAddress")),
        QDBus::Block, limiteLlamada);
    // Without an address m_bus stays unset.
    if (direccion.type() != QDBusMessage::ReplyMessage || direccion.arguments().isEmpty())
        return;
    m_bus = QDBusConnection::connectToBus(
        direccion.arguments().constFirst().toString(), nombreConexion);
}

ArbolAtspi::~ArbolAtspi()
{
    // Our own handle goes first, then the named connection is dropped from Qt's list.
    m_bus.reset();
    QDBusConnection::disconnectFromBus(nombreConexion);
}

QList<NodoAccesible> ArbolAtspi::nodosDe(qint64 pid) const
{
    QList<NodoAccesible> nodos;
    if (!conectado())
        return nodos;
    const QDBusConnection &bus = *m_bus;
    // The children of the registry's root are the running applications.
    const RefAccesible escritorio{QStringLiteral("org.a11y.atspi.Registry"),
        QDBusObjectPath(QStringLiteral("/org/a11y/atspi/accessible/root"))};
    for (const RefAccesible &aplicacion : hijos(bus, escritorio)) {
        // The bus itself tells which process owns a connection. An application that has already
        // left gives an invalid reply and is skipped.
        const QDBusReply<uint> suyo = bus.interface()->call(
            QStringLiteral("GetConnectionUnixProcessID"), aplicacion.servicio);
        if (!suyo.isValid() || qint64(suyo.value()) != pid)
            continue;
        // Depth first, each object once: a broken tree must not loop.
        QList<RefAccesible> pendientes{aplicacion};
        QSet<QString> vistos;
        while (!pendientes.isEmpty()) {
            const RefAccesible nodo = pendientes.takeLast();
            if (vistos.contains(nodo.ruta.path()))
                continue;
            vistos.insert(nodo.ruta.path());
            nodos.append({propiedad(bus, nodo, QStringLiteral("Name")),
                propiedad(bus, nodo, QStringLiteral("Description"))});
            const QList<RefAccesible> suyos = hijos(bus, nodo);
            // Pushed in reverse because takeLast pops the end: children A, B, C go in as C, B, A,
            // so A and its whole subtree come out before B.
            for (auto it = suyos.crbegin(); it != suyos.crend(); ++it)
                pendientes.append(*it);
        }
    }
    return nodos;
}

} // namespace corvana::test
