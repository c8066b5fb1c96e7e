#pragma once

#include "json_fwd.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace corvana {

// The news answer ("/app/novedades") that the about screen shows: the product's
// description, the user manual and the release notes. Its shape is the server's to
// choose, so nothing in it is required: a member of the wrong type reads as absent,
// a list element that cannot be read is skipped, and scalars show in their text form.
struct Novedades
{
    struct Acerca
    {
        std::optional<QString> nombre;
        std::optional<QString> paraQueSirve;
        QStringList puntos;
        std::optional<QString> hechoPor;
        bool operator==(const Acerca &) const = default;
    };

    struct EntradaManual
    {
        std::optional<QString> icono; // a text only; any other value is no icon
        QString titulo;
        QStringList pasos;
        bool operator==(const EntradaManual &) const = default;
    };

    struct Version
    {
        std::optional<QString> v;
        QString fecha;
        QStringList cambios;
        bool operator==(const Version &) const = default;
    };

    Acerca acercaDe;
    QList<EntradaManual> manual;
    QList<Version> versiones;

    // Absent when the answer is not a JSON object.
    static std::optional<Novedades> fromJson(const Json &respuesta);
    bool operator==(const Novedades &) const = default;
};

} // namespace corvana
