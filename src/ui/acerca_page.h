#pragma once

#include "json_fwd.h"

#include <QCoroTask>
#include <QString>
#include <QWidget>
#include <memory>

class QLabel;
class QVBoxLayout;

namespace corvana {

class AppState;

// "Acerca de": the product description, the user manual and the release notes
// the server publishes, with the installed version marked.
class AcercaVista : public QWidget
{
    Q_OBJECT
public:
    explicit AcercaVista(AppState &estado, QWidget *parent = nullptr);
    ~AcercaVista() override;

    // What the two queries started on opening deliver; public so that tests and
    // the screen gallery can feed either one in any order.
    void setVersion(const QString &version);
    void setDatos(const Json &datos);

    const QString &version() const { return m_version; }
    bool tieneDatos() const { return m_datos != nullptr; }

private:
    QCoro::Task<> cargarVersion();
    QCoro::Task<> cargar();
    void reconstruir();
    void reconstruirProducto();
    void reconstruirManual();
    void reconstruirNovedades();

    AppState &m_estado;
    QString m_version;
    std::unique_ptr<Json> m_datos;

    QVBoxLayout *m_producto = nullptr;
    QVBoxLayout *m_manual = nullptr;
    QVBoxLayout *m_novedades = nullptr;
    QLabel *m_encabezadoProducto = nullptr;
    class FilasVersiones;
    FilasVersiones *m_versiones = nullptr;
};

} // namespace corvana
