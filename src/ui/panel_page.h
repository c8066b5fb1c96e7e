#pragma once

#include "marco_vista.h"
#include "panel_modelo.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QStackedLayout;
class QTimer;

namespace corvana {

class AppState;
class PanelLienzo;
class ResumenEstados;

// "Panel en vivo": every employee of AppState::panel() as a card, grouped by
// campaign, with the state and its running time.
class PanelVista : public MarcoVista
{
    Q_OBJECT
public:
    explicit PanelVista(AppState &estado, QWidget *parent = nullptr);
    ~PanelVista() override;

    void setReloj(Reloj reloj);
    // What the one-second timer does: repaint the visible running times.
    void tic();

    PanelLienzo *lienzo() const { return m_lienzo; }
    QLineEdit *busqueda() const { return m_busqueda; }
    ResumenEstados *resumen() const { return m_resumen; }
    QComboBox *orden() const { return m_orden; }
    // The line that tells screen readers, politely, how many states just changed.
    QLabel *avisoCambios() const { return m_avisoCambios; }
    // How long changed cards stay marked, and the notice with them.
    void setDuracionResaltado(int ms);

    // The preference that keeps the order of the cards between runs.
    static constexpr const char *prefOrden = "ordenPanel";

protected:
    bool eventFilter(QObject *objeto, QEvent *evento) override;

private:
    void reconstruir();
    void filtrar(const QString &texto);
    // Which of the empty text, the no-match text and the cards shows, and the count line.
    void mostrar();
    void anunciarCambios(int cantidad);

    AppState &m_estado;
    QStackedLayout *m_pila = nullptr;
    QLabel *m_vacio = nullptr;
    QWidget *m_filaBusqueda = nullptr;
    QLineEdit *m_busqueda = nullptr;
    QLabel *m_cuenta = nullptr;
    QComboBox *m_orden = nullptr;
    QLabel *m_avisoCambios = nullptr;
    QTimer *m_finAviso = nullptr;
    ResumenEstados *m_resumen = nullptr;
    QLabel *m_sinCoincidencias = nullptr;
    PanelLienzo *m_lienzo = nullptr;
};

} // namespace corvana
