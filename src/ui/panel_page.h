#pragma once

#include "ui/marco_vista.h"
#include "ui/panel_modelo.h"

class QLabel;
class QLineEdit;
class QStackedLayout;

namespace corvana {

class AppState;
class PanelLienzo;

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

protected:
    bool eventFilter(QObject *objeto, QEvent *evento) override;

private:
    void reconstruir();
    void filtrar(const QString &texto);
    // Which of the empty text, the no-match text and the cards shows, and the count line.
    void mostrar();

    AppState &m_estado;
    QStackedLayout *m_pila = nullptr;
    QLabel *m_vacio = nullptr;
    QWidget *m_filaBusqueda = nullptr;
    QLineEdit *m_busqueda = nullptr;
    QLabel *m_cuenta = nullptr;
    QLabel *m_sinCoincidencias = nullptr;
    PanelLienzo *m_lienzo = nullptr;
};

} // namespace corvana
