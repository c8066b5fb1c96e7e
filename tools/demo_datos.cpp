/*
 * Keeps the demo organisation in three lists and builds from them the JSON that the API sends. The
 * constructor fills them from a seed, after which no row is added or removed: state changes,
 * extensions and sightings edit employees in place, so pointers from the lookups stay valid and
 * show the new values. Accounts refer to employees, and employees to state types, by id, with an
 * empty optional for no link; the JSON builders follow those ids on each call. Times are seconds
 * since the epoch, while the end of the workday is worked out in local time.
 */
#include "demo_datos.h"

#include "corvana_version.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QTimeZone>
#include <algorithm>
#include <nlohmann/json.hpp>

namespace corvana::demo {

namespace {

std::string s(const QString &texto)
{
    return texto.toStdString();
}

// Only an absent value becomes null; an empty string stays "".
Json opcional(const std::optional<QString> &texto)
{
    return texto ? Json(s(*texto)) : Json(nullptr);
}

// The first element that matches, or nullptr.
template <typename Elemento, typename Condicion>
const Elemento *primero(const QList<Elemento> &lista, Condicion condicion)
{
    // The const iterators keep QList from detaching, so the returned pointer refers to the
    // caller's own element. It lasts until the list is resized or reassigned.
    const auto it = std::find_if(lista.cbegin(), lista.cend(), condicion);
    return it == lista.cend() ? nullptr : &*it;
}

// A JSON array of `convertir` applied to each element, in order.
template <typename Elemento, typename Convertir>
Json listaJson(const QList<Elemento> &elementos, Convertir convertir)
{
    // Starting from an explicit array makes an empty list come out as [] rather than null.
    Json lista = Json::array();
    for (const Elemento &e : elementos)
        lista.push_back(convertir(e));
    return lista;
}

// Order matters: each name takes the next id from 3 up and uses draws of the seeded generator, so
// an insertion shifts the ids and random values of those after it.
const char *const kNombres[] = {
    "Carlos Méndez",
    "Lucía Fernández",
    "Jorge Salazar",
    "Valentina Rojas",
    "Diego Castillo",
    "Camila Herrera",
    "Andrés Vargas",
    "Sofía Morales",
    "Mateo Jiménez",
    "Isabella Cruz",
    "Sebastián Ortiz",
    "Daniela Romero",
    "Tomás Aguilar",
    "Gabriela Navarro",
    "Martín Ramos",
    "Paula Medina",
    "Nicolás Guerrero",
    "Mariana Delgado",
    "Felipe Cabrera",
    "Renata Vega",
    "Emilio Paredes",
    "Antonia Campos",
    "Joaquín Fuentes",
    "Julieta Sandoval",
    "Benjamín Ríos",
    "Florencia Peña",
    "Ignacio Molina",
    "Catalina Soto",
};

// The constructor draws an index with bounded(4) and uses entries 0 and 1 directly, so a change in
// length has to be carried there.
const char *const kCampanias[] = {
    "Atención al cliente",
    "Ventas",
    "Cobranzas",
    "Soporte técnico",
};

} // namespace

DatosDemo::DatosDemo(qint64 ahora, quint32 semilla)
{
    // Each random choice below comes from this one generator in a fixed order; adding or moving a
    // draw changes the organisation a given seed produces.
    QRandomGenerator azar(semilla);

    // Ids have to run from 1 without gaps, because this constructor and simular pick a type as 1 +
    // bounded(size). The null QString in the last row is what estados turns into a null icon.
    m_tipos = {
        {1, "Trabajando", "#22C55E", "work", std::nullopt, true, true},
        {2, "Descanso", "#F59E0B", "coffee", 15, false, false},
        {3, "Almuerzo", "#F97316", "restaurant", 60, false, false},
        {4, "Reunión", "#8B5CF6", "groups", std::nullopt, true, false},
        {5, "Capacitación", "#3B82F6", "school", 120, true, false},
        {6, "Baño", "#06B6D4", QString(), 10, false, false},
    };

    // The accounts' own rows come first, then the rest of the organisation.
    m_empleados.append({1, "Ana Torres", QString(kCampanias[0]), false, 1, ahora - 47 * 60,
        ahora - 20, std::nullopt});
    // In state 2 for six minutes, under that type's limit of 15.
    m_empleados.append({2, "Luis Pérez", QString(kCampanias[1]), false, 2, ahora - 6 * 60,
        ahora - 25, std::nullopt});
    // Ids 1 and 2 belong to the rows above, which must stay at indexes 0 and 1: simular skips them
    // by position.
    int id = 3;
    for (const char *nombre : kNombres) {
        EmpleadoDemo e;
        e.id = id++;
        e.nombre = QString::fromUtf8(nombre);
        // Of the twelve values, 0 gives a null campaign, 1 leaves it out and the other ten draw a
        // real one, so the panel can show all three forms.
        const int r = azar.bounded(12);
        if (r == 0) {
            e.campaniaNula = true; // "campaign": null
        } else if (r != 1) { // r == 1: no "campaign" member at all
            e.campania = QString::fromUtf8(kCampanias[azar.bounded(4)]);
        }
        if (azar.bounded(6) != 0) { // about one in six has not started
            // Two in three of those who started are put in type 1 outright; the rest draw from ids
            // 1 to 6, which may give 1 again.
            e.tipo = azar.bounded(3) == 0 ? 1 + azar.bounded(m_tipos.size()) : 1;
            // The upper bound is exclusive: the state began between one minute and just under four
            // hours ago.
            e.inicio = ahora - azar.bounded(60, 4 * 3600);
        }
        e.ultimaVez = ahora - azar.bounded(5, 120);
        m_empleados.append(e);
    }
    // Index 5 is the employee with id 6. Setting this by hand puts overtime on the panel whatever
    // the seed.
    m_empleados[5].horasExtra = QStringLiteral("19:30");
    m_empleados[5].tipo = 1;

    // The last value links an account to its employee row, here ids 1 and 2. The third account has
    // no row, so its campaign and state come out null.
    m_cuentas = {
        {101, "ana", "Ana Torres", "ana.torres@corvana.example", {"empleado"}, true, false,
            QStringLiteral("Agente"), 1},
        {102, "luis", "Luis Pérez", "luis.perez@corvana.example", {"empleado"}, true, false,
            QStringLiteral("Ejecutivo de ventas"), 2},
        {103, "marta", "Marta Ríos", "marta.rios@corvana.example", {"supervisor", "reportes"},
            false, true, QStringLiteral("Supervisora de operaciones"), std::nullopt},
    };
}

const CuentaDemo *DatosDemo::cuenta(const QString &usuario) const
{
    // The comparison is case-sensitive: "Ana" does not find "ana".
    return primero(m_cuentas, [&](const CuentaDemo &c) { return c.usuario == usuario; });
}

const CuentaDemo *DatosDemo::cuentaPorId(int id) const
{
    return primero(m_cuentas, [id](const CuentaDemo &c) { return c.id == id; });
}

const EmpleadoDemo *DatosDemo::empleado(int id) const
{
    return primero(m_empleados, [id](const EmpleadoDemo &e) { return e.id == id; });
}

EmpleadoDemo *DatosDemo::empleadoMutable(int id)
{
    // The cast is legal because the rows themselves are not const. It writes without QList's
    // detach, so a copy sharing the list's data would change too; m_empleados must not be copied
    // while rows are being edited.
    return const_cast<EmpleadoDemo *>(std::as_const(*this).empleado(id));
}

const TipoDemo *DatosDemo::tipo(int id) const
{
    return primero(m_tipos, [id](const TipoDemo &t) { return t.id == id; });
}

Json DatosDemo::usuario(const CuentaDemo &cuenta) const
{
    // Campaign and state come from the employee row, position from the account, so both have to be
    // read to build the answer.
    const EmpleadoDemo *e = cuenta.empleadoId ? empleado(*cuenta.empleadoId) : nullptr;
    Json u = Json::object();
    u["id"] = cuenta.id;
    u["name"] = s(cuenta.nombre);
    u["username"] = s(cuenta.usuario);
    u["email"] = s(cuenta.email);
    u["roles"] = listaJson(cuenta.roles, s);
    u["is_employee"] = cuenta.esEmpleado;
    u["can_view_panel"] = cuenta.vePanel;
    u["campaign"] = e ? opcional(e->campania) : Json(nullptr);
    u["position"] = opcional(cuenta.puesto);
    u["state"] = e ? estadoDe(*e) : Json(nullptr);
    u["workday_end"]
        = cuenta.esEmpleado ? Json(finJornada(QDateTime::currentSecsSinceEpoch())) : Json(nullptr);
    // Accounts without access to the panel get no key or channel name, in line with the 403
    // autorizarCanal gives them.
    if (cuenta.vePanel)
        u["realtime"] = {{"key", claveTiempoReal}, {"channel", canalSupervision}};
    else
        u["realtime"] = nullptr;
    return u;
}

Json DatosDemo::estados() const
{
    // The return type is spelled out because a lambda cannot deduce one from a braced list.
    return listaJson(m_tipos, [](const TipoDemo &t) -> Json {
        return {{"id", t.id}, {"name", s(t.nombre)}, {"color", s(t.color)},
            {"icon", t.icono.isNull() ? Json(nullptr) : Json(s(t.icono))},
            {"max_duration_minutes", t.maxMinutos ? Json(*t.maxMinutos) : Json(nullptr)},
            {"is_productive", t.productivo}, {"is_default", t.porDefecto}};
    });
}

Json DatosDemo::estadoDe(const EmpleadoDemo &e) const
{
    const TipoDemo *t = e.tipo ? tipo(*e.tipo) : nullptr;
    // Covers both an employee with no state type and an id that is not in m_tipos.
    if (!t)
        return nullptr;
    return {{"state_type_id", t->id}, {"name", s(t->nombre)}, {"color", s(t->color)},
        {"started_at", e.inicio}};
}

Json DatosDemo::empleadoActual(const EmpleadoDemo &e) const
{
    // "overtime_until" is present here even when null, whereas panel leaves the member out.
    return {{"state", estadoDe(e)}, {"workday_end", finJornada(QDateTime::currentSecsSinceEpoch())},
        {"overtime_until", opcional(e.horasExtra)}};
}

Json DatosDemo::panel() const
{
    return listaJson(m_empleados, [this](const EmpleadoDemo &e) {
        Json fila = {{"id", e.id}, {"name", s(e.nombre)}};
        // Without a campaign: no member, or a null one where the row says so.
        if (e.campania)
            fila["campaign"] = s(*e.campania);
        else if (e.campaniaNula)
            fila["campaign"] = nullptr;
        // "state" is sent for signed-out employees too, as null.
        fila["state"] = estadoDe(e);
        fila["last_seen"] = e.ultimaVez;
        if (e.horasExtra)
            fila["overtime_until"] = s(*e.horasExtra);
        return fila;
    });
}

void DatosDemo::cambiarEstado(int empleadoId, std::optional<int> nuevo, qint64 ahora)
{
    // An unknown id is ignored, and `nuevo` is stored unchecked, so callers have to validate it.
    // Choosing the state already held restarts its start time.
    if (EmpleadoDemo *e = empleadoMutable(empleadoId)) {
        e->tipo = nuevo;
        e->inicio = ahora;
        e->ultimaVez = ahora;
    }
}

QString DatosDemo::extender(int empleadoId, int minutos, qint64 ahora)
{
    EmpleadoDemo *e = empleadoMutable(empleadoId);
    if (!e)
        return {};
    // Asking for 30 minutes at 16:00 counts from 18:00 and gives "18:30"; at 18:20 it counts from
    // now and gives "18:50". A second request replaces the first instead of adding to it, and the
    // text carries no date: 240 minutes asked at 20:00 reads "00:00".
    const qint64 desde = qMax(ahora, finJornada(ahora));
    e->horasExtra = QDateTime::fromSecsSinceEpoch(desde + qint64(minutos) * 60)
                        .toString(QStringLiteral("HH:mm"));
    return *e->horasExtra;
}

void DatosDemo::visto(int empleadoId, qint64 ahora)
{
    if (EmpleadoDemo *e = empleadoMutable(empleadoId))
        e->ultimaVez = ahora;
}

int DatosDemo::simular(QRandomGenerator &azar, qint64 ahora)
{
    // The accounts' own rows stay as their users leave them.
    const int indice = 2 + azar.bounded(m_empleados.size() - 2);
    // With 30 employees the draw is 0 to 27, which gives indexes 2 to 29.
    EmpleadoDemo &e = m_empleados[indice];
    std::optional<int> nuevo;
    // One time in ten `nuevo` stays empty and the employee signs out; one who was already out only
    // gets new times.
    if (azar.bounded(10) != 0) {
        // Repeats until the type differs from the current one, so a change is visible. This needs
        // at least two types to end; for someone signed out the first draw is accepted.
        do {
            nuevo = 1 + azar.bounded(m_tipos.size());
        } while (nuevo == e.tipo);
    }
    cambiarEstado(e.id, nuevo, ahora);
    return e.id;
}

qint64 DatosDemo::finJornada(qint64 ahora)
{
    // Keeps the local date of `ahora` and replaces the time, so after 18:00 the result lies in the
    // past. That is why extender takes the later of the two.
    QDateTime fin = QDateTime::fromSecsSinceEpoch(ahora);
    fin.setTime(QTime(18, 0));
    return fin.toSecsSinceEpoch();
}

Json DatosDemo::novedades()
{
    // nlohmann/json turns a braced list into an object when every element is a pair that starts
    // with a string, and into an array otherwise. The pairs here become members and the lists of
    // sentences stay arrays.
    Json acerca = {
        {"nombre", "Corvana Ruviroda"},
        {"para_que_sirve",
            "Registra tu jornada desde el escritorio: marca tu estado con un clic, avisa que "
            "sigues trabajando y deja que tu supervisor vea el panel en vivo."},
        {"puntos",
            {"Cambia de estado con un clic y ve cuánto llevas en él.",
                "El panel en vivo agrupa a todo el equipo por campaña.",
                "Los cambios llegan al instante, sin recargar.",
                "Vive en la bandeja del sistema: cerrar la ventana no lo detiene."}},
        {"hecho_por", "Equipo de Sistemas de Corvana"},
    };
    Json manual = Json::array();
    manual.push_back({{"icono", "estado"}, {"titulo", "Cambiar tu estado"},
        {"pasos",
            {"Abre «Mi estado» en el menú lateral.",
                "Pulsa el botón del estado en el que estás ahora.",
                "El contador vuelve a cero y tu supervisor lo ve al instante."}}});
    manual.push_back({{"icono", "trabajando"}, {"titulo", "Seguir trabajando después de hora"},
        {"pasos",
            {"Pulsa «Sigo trabajando» arriba a la derecha.",
                "Elige cuánto tiempo más vas a quedarte.",
                "Tu supervisor verá las horas extra en el panel."}}});
    manual.push_back({{"icono", "actualizar"}, {"titulo", "Actualizar el programa"},
        {"pasos",
            {"Cuando haya una versión nueva verás un aviso.",
                "Descárgala e instálala sobre la que tienes.", "Tu sesión se conserva."}}});
    manual.push_back({{"icono", "panel"}, {"titulo", "Leer el panel en vivo"},
        {"pasos",
            {"Cada tarjeta es una persona, agrupada por campaña.",
                "El color y el contador muestran su estado actual.",
                "«HE» indica hasta qué hora extiende su jornada."}}});

    // Newest first. The top entry takes its number from CORVANA_VERSION, while its date and notes
    // are fixed text to be edited along with it.
    Json versiones = Json::array();
    versiones.push_back({{"v", CORVANA_VERSION}, {"fecha", "2026-12-01"},
        {"cambios",
            {"Panel en vivo con cambios al instante.",
                "Manual de uso y novedades dentro del programa.",
                "La sesión se guarda en el llavero del sistema."}}});
    versiones.push_back({{"v", "1.1.0"}, {"fecha", "2026-09-15"},
        {"cambios",
            {"Botón «Sigo trabajando» para extender la jornada.",
                "El programa queda en la bandeja al cerrar la ventana."}}});
    versiones.push_back(
        {{"v", "1.0.0"}, {"fecha", "2026-06-02"}, {"cambios", {"Primera versión."}}});

    return {{"acerca_de", acerca}, {"manual", manual}, {"versiones", versiones}};
}

} // namespace corvana::demo
