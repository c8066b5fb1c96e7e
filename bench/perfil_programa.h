#pragma once
// The environment of a run of the program with a profile of its own (home,
// preferences, data and cache in one folder), for the benchmarks that start it.

#include <QProcessEnvironment>
#include <QTemporaryDir>

namespace corvana::bench {

inline QProcessEnvironment entornoDePerfil(const QTemporaryDir &perfil)
{
    QProcessEnvironment entorno = QProcessEnvironment::systemEnvironment();
    entorno.insert(QStringLiteral("HOME"), perfil.path());
    entorno.insert(QStringLiteral("XDG_CONFIG_HOME"), perfil.filePath(QStringLiteral("config")));
    entorno.insert(QStringLiteral("XDG_DATA_HOME"), perfil.filePath(QStringLiteral("data")));
    entorno.insert(QStringLiteral("XDG_CACHE_HOME"), perfil.filePath(QStringLiteral("cache")));
    return entorno;
}

} // namespace corvana::bench
