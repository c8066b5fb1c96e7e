#pragma once

#include "marco_vista.h"

#include <QCoroTask>
#include <QString>

class QLabel;

namespace corvana {

class AppState;
class TextoRecortado;

// "Esta computadora": the installed version and the server in use. Read only.
class ComputadoraVista : public MarcoVista
{
    Q_OBJECT
public:
    explicit ComputadoraVista(AppState &estado, QWidget *parent = nullptr);

    const QString &version() const { return m_version; }
    // Shows a version as if the version query had answered.
    void setVersion(const QString &version);

private:
    QCoro::Task<> cargarVersion();
    void reconstruir();

    AppState &m_estado;
    QString m_version;
    TextoRecortado *m_textoVersion = nullptr;
    TextoRecortado *m_textoServidor = nullptr;
};

} // namespace corvana
