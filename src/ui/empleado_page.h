#pragma once

#include "models.h"
#include "ui/marco_vista.h"
#include "ui/reloj.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <optional>

namespace corvana {

class AppState;
class BotonEstado;
class TarjetaEstado;
class CapaFlujo;

// "Mi estado": the employee's current state with its running time, one button
// per state type to switch to it, and "Sigo trabajando" to extend the workday.
class EmpleadoVista : public MarcoVista
{
    Q_OBJECT
public:
    explicit EmpleadoVista(AppState &estado, QWidget *parent = nullptr);
    ~EmpleadoVista() override;

    // "HH:MM:SS" from the start to `ahora`; "00:00:00" without a start, and a
    // start in the future counts as zero. Hours are never wrapped.
    static QString transcurrido(std::optional<qint64> inicio, qint64 ahora);

    void setReloj(Reloj reloj);
    // Recomputes the running time now (what the one-second timer does).
    void tic();

    // Runs the "Sigo trabajando" dialog and, when an option is chosen, the extension.
    QCoro::Task<> extender();

private:
    void reconstruir();
    void reconstruirBotones();
    // A state change from a button: that button looks busy until the server answers.
    QCoro::Task<> cambiar(qint64 id);
    void marcarOcupados();
    qint64 ahora() const;

    AppState &m_estado;
    Reloj m_reloj;
    TarjetaEstado *m_tarjeta = nullptr;
    QWidget *m_zonaBotones = nullptr;
    CapaFlujo *m_flujo = nullptr;
    QList<BotonEstado *> m_botones;
    QList<TipoEstado> m_tipos; // what the buttons show
    std::optional<qint64> m_inicio;
    QHash<qint64, int> m_cambiosEnCurso; // per state type id
};

} // namespace corvana
