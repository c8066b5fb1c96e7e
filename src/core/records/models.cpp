/*
 * Decodes the server's answers into records and computes the derived values that panel rows carry.
 * Each fromJson first requires an object, then reads its members mainly through the strict
 * helpers, so a wrong type there throws ErrorDecodificacion and no partial record is returned. A
 * panel list goes row by row through the single-row decoder, which builds the folded search key;
 * the list decoder then shares repeated texts and numbers the states.
 */
#include "models.h"

#include "miembros.h"

#include <QHash>
#include <QSet>
#include <algorithm>
#include <nlohmann/json.hpp>

namespace corvana {

using namespace miembros;

namespace {

bool esHex(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

} // namespace

QString textoJson(const Json &valor)
{
    if (const std::optional<QString> leido = soloTexto(&valor))
        return *leido;
    // Invalid UTF-8 inside a string is written as the replacement character; with the default
    // handler dump would throw.
    return QString::fromStdString(valor.dump(-1, ' ', false, Json::error_handler_t::replace));
}

std::optional<Color> parseHexColor(const std::optional<QString> &texto)
{
    if (!texto)
        return std::nullopt;
    QString digitos = texto->trimmed();
    const qsizetype almohadilla = digitos.indexOf(u'#');
    if (almohadilla >= 0)
        digitos.remove(almohadilla, 1);
    // Six digits are extended at the front: "#1E90FF" becomes "FF1E90FF" and then 0xFF1E90FF.
    // Eight digits keep their own first pair.
    if (digitos.size() == 6)
        digitos.prepend(QStringLiteral("FF"));
    // The digits are checked one by one because toUInt in base 16 also takes a "0x" prefix, so
    // "0x12AB34" would otherwise pass as eight characters.
    if (digitos.size() != 8 || !std::all_of(digitos.cbegin(), digitos.cend(), esHex))
        return std::nullopt;
    return static_cast<Color>(digitos.toUInt(nullptr, 16));
}

Color EstadoActual::colorValue() const
{
    return parseHexColor(color).value_or(colorPorDefecto);
}

std::optional<QDateTime> EstadoActual::inicio() const
{
    if (!startedAt)
        return std::nullopt;
    // Seconds far outside any calendar give an invalid time: better none than a wrong one.
    const QDateTime momento = QDateTime::fromSecsSinceEpoch(*startedAt, Qt::LocalTime);
    if (!momento.isValid())
        return std::nullopt;
    return momento;
}

EstadoActual EstadoActual::fromJson(const Json &objeto)
{
    // Without this check a list or a number would fail later as a missing state_type_id, because
    // the member lookup treats a non-object as having no members.
    exigirObjeto(objeto, "el estado");
    EstadoActual estado;
    estado.stateTypeId = enteroRequerido(objeto, "state_type_id");
    estado.name = textoOpcional(objeto, "name");
    estado.color = textoOpcional(objeto, "color");
    estado.startedAt = enteroOpcional(objeto, "started_at");
    return estado;
}

TipoEstado TipoEstado::fromJson(const Json &objeto)
{
    exigirObjeto(objeto, "el tipo de estado");
    TipoEstado tipo;
    tipo.id = enteroRequerido(objeto, "id");
    tipo.name = textoRequerido(objeto, "name");
    tipo.color = textoOpcional(objeto, "color");
    // Not kept, but a value of another type still means the answer is not what we expect.
    textoOpcional(objeto, "icon");
    enteroOpcional(objeto, "max_duration_minutes");
    return tipo;
}

EmpleadoPanel EmpleadoPanel::fromJson(const Json &objeto)
{
    exigirObjeto(objeto, "la fila del panel");
    EmpleadoPanel fila;
    fila.id = enteroRequerido(objeto, "id");
    enteroOpcional(objeto, "last_seen");
    fila.name = textoRequerido(objeto, "name");
    fila.campaign = textoOpcional(objeto, "campaign");
    fila.overtimeUntil = textoOpcional(objeto, "overtime_until");
    fila.state = registroOpcional<EstadoActual>(objeto, "state");
    fila.busqueda = claveBusqueda(fila);
    return fila;
}

QList<EmpleadoPanel> EmpleadoPanel::listaFromJson(const Json &lista)
{
    if (!lista.is_array())
        throw ErrorDecodificacion("la respuesta de /panel debe ser una lista JSON");
    // Thousands of rows name the same few campaigns and states: one copy of each.
    QSet<QString> textos;
    // For a repeated text, insert returns the element already in the set, so the assignment drops
    // the row's own buffer and shares the first one through Qt's implicit sharing.
    const auto compartir = [&textos](std::optional<QString> &texto) {
        if (texto)
            texto = *textos.insert(*texto);
    };
    // The states in order of first appearance, numbered here on the decoding worker.
    QHash<QString, int> estados;
    QList<EmpleadoPanel> filas;
    filas.reserve(qsizetype(lista.size()));
    // One bad row throws out of the loop, so the caller gets the whole list or nothing.
    for (const Json &elemento : lista) {
        EmpleadoPanel fila = fromJson(elemento);
        compartir(fila.campaign);
        compartir(fila.overtimeUntil);
        if (fila.state) {
            compartir(fila.state->name);
            compartir(fila.state->color);
        }
        const QString clave = claveEstado(fila);
        auto it = estados.find(clave);
        // The size before insertion is the next free number: states A, B, A are numbered 0, 1, 0.
        // The numbers have meaning only within this list.
        if (it == estados.end())
            it = estados.insert(clave, int(estados.size()));
        fila.indiceEstado = it.value();
        filas.append(std::move(fila));
    }
    return filas;
}

// Both separators are written even when a part is absent: "Ana" without a campaign in state
// "Activo" gives "ana", an empty line and "activo". The line breaks keep a one-line search from
// matching across two fields.
QString EmpleadoPanel::claveBusqueda(const EmpleadoPanel &fila)
{
    QString clave = plegarTexto(fila.name);
    clave += u'\n';
    if (fila.campaign)
        clave += plegarTexto(*fila.campaign);
    clave += u'\n';
    if (fila.state && fila.state->name)
        clave += plegarTexto(*fila.state->name);
    return clave;
}

QString EmpleadoPanel::claveEstado(const EmpleadoPanel &fila)
{
    if (fila.state && fila.state->name)
        return *fila.state->name;
    return QStringLiteral("Sin estado");
}

// The id and indiceEstado are left out, so rows of different employees can compare equal. busqueda
// needs no comparison, being built from the name, campaign and state.
bool EmpleadoPanel::operator==(const EmpleadoPanel &otra) const
{
    return name == otra.name && campaign == otra.campaign && overtimeUntil == otra.overtimeUntil
        && state == otra.state;
}

namespace {

// One character folded on its own: decomposed, without its marks, case-folded.
QString plegarCaracter(QChar c)
{
    QString plegado;
    // Decomposition splits é into e and a combining accent, which is then dropped. It can also
    // lengthen the text, as ĳ becomes i and j, hence the string result.
    for (const QChar d : QString(c).normalized(QString::NormalizationForm_KD)) {
        if (d.category() != QChar::Mark_NonSpacing)
            plegado += d;
    }
    return plegado.toCaseFolded();
}

// The Latin letters with accents that names are made of, folded once: decoding a
// panel folds every row, and normalising each text whole costs more than the rest
// of the decoding together.
struct TablaLatina
{
    static constexpr char16_t desde = 0x80;
    static constexpr char16_t hasta = 0x250; // end of Latin Extended-B
    QString plegados[hasta - desde];

    TablaLatina()
    {
        for (char16_t c = desde; c < hasta; ++c)
            plegados[c - desde] = plegarCaracter(QChar(c));
    }
};

} // namespace

QString plegarTexto(const QString &texto)
{
    // Built on the first call and only read afterwards; C++ guarantees that concurrent first calls
    // construct it once.
    static const TablaLatina tabla;
    QString plegado;
    plegado.reserve(texto.size());
    for (const QChar c : texto) {
        // For example Á is U+00C1, so it reads slot 0x41 of the table and yields "a".
        const char16_t u = c.unicode();
        if (u < 0x80)
            plegado += QLatin1Char(u >= 'A' && u <= 'Z' ? char(u + ('a' - 'A')) : char(u));
        else if (u < TablaLatina::hasta)
            plegado += tabla.plegados[u - TablaLatina::desde];
        else if (!c.isSurrogate())
            plegado += plegarCaracter(c);
        else
            plegado += c; // halves of a pair pass unchanged: never accented letters
    }
    return plegado;
}

Usuario Usuario::fromJson(const Json &objeto)
{
    exigirObjeto(objeto, "el usuario");
    const Json *realtime = presente(&objeto, "realtime");
    if (realtime)
        exigirObjeto(*realtime, "\"realtime\"");

    Usuario usuario;
    usuario.id = enteroRequerido(objeto, "id");
    usuario.name = textoRequerido(objeto, "name");
    usuario.username = textoOpcional(objeto, "username").value_or(QString());
    usuario.email = textoOpcional(objeto, "email");
    usuario.roles = textos(listaOpcional(objeto, "roles"));
    // Here 1 or "true" reads as false without an exception, unlike the strict members around it.
    usuario.isEmployee = verdadero(presente(&objeto, "is_employee"));
    usuario.canViewPanel = verdadero(presente(&objeto, "can_view_panel"));
    usuario.campaign = textoOpcional(objeto, "campaign");
    usuario.position = textoOpcional(objeto, "position");
    usuario.state = registroOpcional<EstadoActual>(objeto, "state");
    usuario.workdayEnd = enteroOpcional(objeto, "workday_end");
    if (realtime) {
        usuario.realtimeKey = textoOpcional(*realtime, "key");
        usuario.realtimeChannel = textoOpcional(*realtime, "channel");
    }
    return usuario;
}

} // namespace corvana
