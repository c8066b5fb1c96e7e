#pragma once

#include "demo_datos.h"
#include "local_server.h"

#include <QHash>
#include <QObject>
#include <QRandomGenerator>

namespace corvana::test {
class PusherServer;
}

namespace corvana::demo {

// The organisation server's REST interface on a LocalServer, over the seeded data:
// sign-in with bearer tokens, the employee's calls, the live panel, the news and
// the real-time authorisation. Every state change is pushed as "state.changed" on
// the supervisors' channel.
class ApiDemo : public QObject
{
    Q_OBJECT
public:
    ApiDemo(test::LocalServer &servidor, DatosDemo &datos, QString clave,
        test::PusherServer *tiempoReal, QObject *parent = nullptr);

    // One simulated change of state by someone in the organisation.
    void simular();

private:
    using Protegida = std::function<test::Reply(const CuentaDemo &, const test::Request &)>;
    // A route that answers only with a valid bearer token.
    void protegida(const QByteArray &metodo, const QByteArray &ruta, Protegida manejador);
    // Same, for the employee's own calls (403 for other accounts).
    void deEmpleado(const QByteArray &metodo, const QByteArray &ruta,
        std::function<test::Reply(const EmpleadoDemo &, const test::Request &)> f);

    const CuentaDemo *sesion(const test::Request &peticion) const;
    test::Reply login(const test::Request &peticion);
    test::Reply cambiarEstado(const EmpleadoDemo &empleado, const test::Request &peticion);
    test::Reply extender(const EmpleadoDemo &empleado, const test::Request &peticion);
    test::Reply autorizarCanal(const CuentaDemo &cuenta, const test::Request &peticion);
    void avisar(int empleadoId);

    test::LocalServer &m_servidor;
    DatosDemo &m_datos;
    QString m_clave;
    test::PusherServer *m_tiempoReal;
    QHash<QByteArray, int> m_sesiones; // token -> account id
    QRandomGenerator m_azar;
};

} // namespace corvana::demo
