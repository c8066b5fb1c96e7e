#pragma once

#include "models.h"

#include <QWidget>
#include <functional>
#include <optional>

class QVBoxLayout;

namespace corvana {

class AppTopBar;

// The frame the signed-in screens share: the page background, the top bar across
// the top and, under it, the screen's body (most often a vertically scrolling
// column of cards).
class MarcoVista : public QWidget
{
    Q_OBJECT
public:
    explicit MarcoVista(QWidget *parent = nullptr);
    // A screen whose top bar always shows `titulo` over `subtitulo`, with no action.
    MarcoVista(const QString &titulo, const QString &subtitulo, QWidget *parent = nullptr);

    AppTopBar *barra() const { return m_barra; }

    // Shows or hides the top bar's "Sin conexión" note (kept across new bars).
    void setSinConexion(bool sinConexion);

protected:
    // Puts `barra` across the top; a bar that was there before goes.
    void setBarra(AppTopBar *barra);
    // A vertically scrolling column under the bar, with the screens' usual
    // margins, to be filled by the screen.
    QVBoxLayout *columnaDesplazable(int espacio = 0);
    // A body of the screen's own under the bar, taking the rest of the height.
    void setCuerpo(QWidget *cuerpo);
    // Calls `tic` once a second for as long as the screen lives (its running times).
    void cadaSegundo(std::function<void()> tic);

private:
    QVBoxLayout *m_columna = nullptr;
    AppTopBar *m_barra = nullptr;
    bool m_sinConexion = false;
};

// The user's name followed, when the user's `detalle` member is present, by
// " · " and its text: the subtitle of the employee and panel screens.
QString subtituloUsuario(
    const std::optional<Usuario> &usuario, std::optional<QString> Usuario::*detalle);

} // namespace corvana
