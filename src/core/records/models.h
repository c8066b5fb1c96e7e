#pragma once

#include "json_fwd.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <stdexcept>

namespace corvana {

using Color = std::uint32_t; // 0xAARRGGBB

// A server answer of the wrong shape (a member missing or of the wrong type, a list
// where an object is expected) or body bytes invalid in their character set. Not an
// ApiException: it carries no message for the user.
class ErrorDecodificacion : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// "#RRGGBB", "RRGGBB" or "#AARRGGBB" (surrounding blanks allowed) to a colour.
std::optional<Color> parseHexColor(const std::optional<QString> &texto);

constexpr Color colorPorDefecto = 0xFF0089FF;

// The text form of a JSON value as users see it: a text unchanged, anything else as
// compact JSON (a number in decimal, an empty list "[]").
QString textoJson(const Json &valor);

struct EstadoActual
{
    qint64 stateTypeId = 0;
    std::optional<QString> name;
    std::optional<QString> color;
    std::optional<qint64> startedAt;

    Color colorValue() const;
    // startedAt as a local time, absent without startedAt.
    std::optional<QDateTime> inicio() const;

    static EstadoActual fromJson(const Json &objeto);
    bool operator==(const EstadoActual &) const = default;
};

struct TipoEstado
{
    qint64 id = 0;
    QString name;
    std::optional<QString> color;

    static TipoEstado fromJson(const Json &objeto);
    bool operator==(const TipoEstado &) const = default;
};

// Lower case without accents ("Núñez" and "NUNEZ" both give "nunez"), so that a
// search matches however the user or the server wrote a word.
QString plegarTexto(const QString &texto);

struct EmpleadoPanel
{
    // The server's id of the employee: what tells the same person across reloads.
    qint64 id = 0;
    QString name;
    std::optional<QString> campaign;
    std::optional<QString> overtimeUntil;
    std::optional<EstadoActual> state;
    // Name, campaign and state name folded by plegarTexto, one per line: what a
    // search of the panel looks in. Derived when decoding, so typing costs no folding.
    QString busqueda;
    // Set by listaFromJson: the place of the row's state (claveEstado) among the
    // answer's states in order of first appearance, so that counting rows per state
    // is integer work on the GUI thread. -1 for rows not decoded from a list.
    int indiceEstado = -1;

    static EmpleadoPanel fromJson(const Json &objeto);
    // A whole panel answer, a JSON list of rows. Texts that many rows repeat
    // (campaigns, state names, colours) share one copy between them.
    static QList<EmpleadoPanel> listaFromJson(const Json &lista);
    // The search key of a row built from its members.
    static QString claveBusqueda(const EmpleadoPanel &fila);
    // The state a row is counted under: its state's name, or "Sin estado" for a row
    // without a state or whose state has no name (as its card reads).
    static QString claveEstado(const EmpleadoPanel &fila);
    // The server's fields only (not the id): the search key follows from them.
    bool operator==(const EmpleadoPanel &otra) const;
};

struct Usuario
{
    qint64 id = 0;
    QString name;
    QString username;
    std::optional<QString> email;
    QStringList roles;
    bool isEmployee = false;
    bool canViewPanel = false;
    std::optional<QString> campaign;
    std::optional<QString> position;
    std::optional<EstadoActual> state;
    std::optional<qint64> workdayEnd;
    std::optional<QString> realtimeKey;
    std::optional<QString> realtimeChannel;

    static Usuario fromJson(const Json &objeto);
    bool operator==(const Usuario &) const = default;
};

} // namespace corvana
