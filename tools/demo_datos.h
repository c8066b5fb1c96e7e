#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <nlohmann/json_fwd.hpp>
#include <optional>

class QRandomGenerator;

namespace corvana::demo {

using Json = nlohmann::ordered_json;

// A state type the demo offers.
struct TipoDemo
{
    int id = 0;
    QString nombre;
    QString color;
    QString icono;
    std::optional<int> maxMinutos;
    bool productivo = false;
    bool porDefecto = false;
};

// One employee of the organisation as the panel shows it.
struct EmpleadoDemo
{
    int id = 0;
    QString nombre;
    std::optional<QString> campania;
    bool campaniaNula = false; // without campaign: null member instead of no member
    std::optional<int> tipo; // current state type, none when not signed in to work
    qint64 inicio = 0; // seconds since the epoch
    qint64 ultimaVez = 0;
    std::optional<QString> horasExtra; // "HH:mm", as the server writes it
};

// An account that can sign in.
struct CuentaDemo
{
    int id = 0;
    QString usuario;
    QString nombre;
    QString email;
    QStringList roles;
    bool esEmpleado = false;
    bool vePanel = false;
    std::optional<QString> puesto;
    std::optional<int> empleadoId; // its row in the panel, for employees
};

// The seeded data of the demo server and the few changes it allows.
class DatosDemo
{
public:
    // Seeds accounts, state types and a few dozen employees; times relative to `ahora`
    // (seconds since the epoch). The same seed gives the same organisation.
    DatosDemo(qint64 ahora, quint32 semilla);

    static constexpr auto claveTiempoReal = "corvana-demo";
    static constexpr auto canalSupervision = "private-panel.supervision";

    const QList<CuentaDemo> &cuentas() const { return m_cuentas; }
    const CuentaDemo *cuenta(const QString &usuario) const;
    const CuentaDemo *cuentaPorId(int id) const;
    const EmpleadoDemo *empleado(int id) const;
    const TipoDemo *tipo(int id) const;

    Json usuario(const CuentaDemo &cuenta) const; // the answer of "/yo"
    Json estados() const;
    Json panel() const;
    Json estadoDe(const EmpleadoDemo &empleado) const; // object or null
    Json empleadoActual(const EmpleadoDemo &empleado) const; // the answer of "/empleado"
    static Json novedades();

    // Puts the employee in that state type from `ahora`, or in none.
    void cambiarEstado(int empleadoId, std::optional<int> tipo, qint64 ahora);
    // Extends the workday by `minutos` past its end (or past now, when later).
    QString extender(int empleadoId, int minutos, qint64 ahora);
    void visto(int empleadoId, qint64 ahora);
    // A random employee without an account changes state; returns its id.
    int simular(QRandomGenerator &azar, qint64 ahora);
    // End of today's workday (18:00 local time), seconds since the epoch.
    static qint64 finJornada(qint64 ahora);

private:
    EmpleadoDemo *empleadoMutable(int id);

    QList<TipoDemo> m_tipos;
    QList<EmpleadoDemo> m_empleados;
    QList<CuentaDemo> m_cuentas;
};

} // namespace corvana::demo
