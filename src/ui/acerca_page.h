#pragma once

#include "marco_vista.h"
#include "novedades.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <optional>

class QLabel;
class QVBoxLayout;

namespace corvana {

class AppState;
class FilaManual;
class TextoRecortado;
class FilaVersion;

// "Acerca de": the product description, the user manual and the release notes
// the server publishes, with the installed version marked. The answer is asked
// for once per opening of the screen.
class AcercaVista : public MarcoVista
{
    Q_OBJECT
public:
    explicit AcercaVista(AppState &estado, QWidget *parent = nullptr);
    ~AcercaVista() override;

    // What the two queries started on opening deliver; public so that tests and
    // the screen gallery can feed either one in any order.
    void setVersion(const QString &version);
    void setDatos(const Novedades &datos);
    // What a failed news call leaves: no progress indicator, and no empty cards
    // for the manual and the news.
    void sinRespuesta();

    const QString &version() const { return m_version; }
    bool tieneDatos() const { return m_datos.has_value(); }

    QList<FilaManual *> filasManual() const { return m_filasManual; }
    QList<FilaVersion *> filasVersion() const { return m_filasVersion; }

private:
    QCoro::Task<> cargarVersion();
    QCoro::Task<> cargar();
    void reconstruirProducto();
    void reconstruirManual();
    void reconstruirNovedades();
    void marcarVersiones();
    bool esActual(const std::optional<QString> &v) const;

    AppState &m_estado;
    QString m_version;
    std::optional<Novedades> m_datos;

    QVBoxLayout *m_producto = nullptr;
    QVBoxLayout *m_manual = nullptr;
    QVBoxLayout *m_novedades = nullptr;
    TextoRecortado *m_encabezadoProducto = nullptr;
    QList<FilaManual *> m_filasManual;
    QList<FilaVersion *> m_filasVersion;
    QList<std::optional<QString>> m_versiones; // the "v" of each version row
};

} // namespace corvana
