#pragma once

#include "marco_vista.h"
#include "models.h"
#include "reloj.h"

#include <QCoroTask>
#include <QList>
#include <optional>

namespace corvana {

class AppState;
class AvisoFallo;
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
    // Buttons (and the notice's retry) look busy while their action waits for the
    // server, whoever started it (this screen or the tray).
    void marcarOcupados();
    // The notice of the last failed action, shown while AppState keeps one.
    void mostrarFallo();
    // The workday's end, told beside "Sigo trabajando" while it is news.
    void mostrarJornada();
    qint64 ahora() const;

    AppState &m_estado;
    Reloj m_reloj;
    QWidget *m_zonaAviso = nullptr;
    AvisoFallo *m_aviso = nullptr;
    TarjetaEstado *m_tarjeta = nullptr;
    QWidget *m_zonaBotones = nullptr;
    CapaFlujo *m_flujo = nullptr;
    QList<BotonEstado *> m_botones;
    QList<TipoEstado> m_tipos; // what the buttons show
    std::optional<qint64> m_inicio;
};

} // namespace corvana
