#pragma once

#include "theme.h"

#include <QAbstractButton>
#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

class QLayout;
class QTimer;

namespace corvana {

// A Material Symbols glyph from the resources (":/assets/icons/<nombre>.svg"),
// tinted with `color` at run time, `lado` logical pixels square. An unknown name
// gives a null icon / pixmap (and a console warning), never a crash.
QIcon icono(const QString &nombre, Color color, int lado = 20);
QIcon icono(const QString &nombre, const QColor &color, int lado = 20);
QPixmap iconoPixmap(const QString &nombre, const QColor &color, int lado = 20, qreal escala = 0);

// A PNG image, null when it cannot be read. Read as PNG only: a reader left to guess
// the format loads every image plugin to ask it, which costs start-up time and memory.
QPixmap imagenPng(const QString &ruta);

// The program's own icon for its windows, drawn from its vector source
// ("assets/icono.svg") at each size asked for: the 256-pixel picture a decoded PNG
// would keep for the whole run is made only while one is asked for. On macOS, where
// it is the Dock's icon, it is the PNG.
QIcon iconoPrograma();

// The brand mark ("assets/brand/isotipo.png") scaled to `lado` logical pixels.
QPixmap marcaDeLaCasa(int lado, qreal escala = 0);

// Avatar text: at most two upper-case initials of the trimmed name, "?" when blank.
QString iniciales(const QString &nombre);

// Whether `w` should draw its focus ring: it has the focus and the keyboard moved
// it there (a click or the window's own start focus draws none).
bool anilloDeFoco(const QWidget *w);

// A tool tip that shows `texto` exactly as written (a tool tip that looks like
// markup would otherwise be read as rich text).
QString textoDeAyuda(const QString &texto);

// A server text fit for one line of a notice or a menu: control characters and line
// breaks become blanks, runs of blanks one, and past `maximo` characters it is cut
// with "…" (never inside a surrogate pair).
QString textoDeUnaLinea(const QString &texto, int maximo);

// `texto` broken into at most two lines of `ancho` pixels in `fuente` (at word
// boundaries where it can), the second cut with "…" when the rest does not fit.
QStringList dosLineas(const QString &texto, const QFont &fuente, int ancho);

// A QLabel that shows `texto` as plain text only (server and user texts are never
// interpreted as markup), with the given style role.
QLabel *textoPlano(const QString &texto, const char *rol = nullptr, QWidget *parent = nullptr);

// One line of plain text, cut with an ellipsis when it does not fit. Styled like
// any QLabel (roles, colours); the full text stays its accessible name and tooltip.
class TextoRecortado : public QLabel
{
    Q_OBJECT
public:
    explicit TextoRecortado(
        const QString &texto, const char *rol = nullptr, QWidget *parent = nullptr);

    QString texto() const { return m_texto; }
    void setTexto(const QString &texto);
    // The text as painted at the current width.
    QString textoVisible() const;

    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void actualizarAyuda();

    QString m_texto;
};

// One line of plain text whose digits all take the same width (tabular figures), so
// that a running clock does not shift as its digits change. Styled like any QLabel.
class TextoTabular : public QLabel
{
    Q_OBJECT
public:
    explicit TextoTabular(const QString &texto, QWidget *parent = nullptr);

    // Width of `texto` as this label draws it.
    int anchoDe(const QString &texto) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // The widest digit's advance in the current font, measured once per font.
    int anchoDigito() const;

    mutable int m_anchoDigito = -1;
};

// A white card (hairline outline, radius 14) to put rows into.
QFrame *tarjeta(QWidget *parent = nullptr);

// A 1 px hairline divider (horizontal unless told otherwise).
QFrame *separador(Qt::Orientation orientacion = Qt::Horizontal, QWidget *parent = nullptr);

// Shows `w`, just put in a layout, now rather than on the layout's next turn of the
// event loop, so that it can take the focus, and so that the updates its widgets post
// on showing join the paint that is due instead of asking for a second one.
void mostrarAhora(QWidget *w);

// Puts `nueva` in the place of `vieja` in `capa` and shows it now (mostrarAhora).
// `vieja` is hidden now and deleted later: it may be the sender of the signal being
// handled. The window is painted once for the change, even when a paint was due
// before it.
void reemplazar(QLayout &capa, QWidget *vieja, QWidget *nueva);

// A rounded, tinted action button: `color` at 8 % as fill, icon and semi-bold
// label in `color`. Clicking anywhere on the pill emits pulsado (alPulsar).
class PillButton : public QAbstractButton
{
    Q_OBJECT
public:
    PillButton(const QString &icono, const QString &texto, Color color = paleta::accent,
        QWidget *parent = nullptr);

    QString nombreIcono() const { return m_icono; }
    Color color() const { return m_color; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

Q_SIGNALS:
    void pulsado();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_icono;
    Color m_color;
};

// The bar across the top of every signed-in screen: brand mark, title over
// subtitle, and the optional action at the right end. Takes ownership of `accion`.
class AppTopBar : public QFrame
{
    Q_OBJECT
public:
    AppTopBar(const QString &titulo, const QString &subtitulo, PillButton *accion = nullptr,
        QWidget *parent = nullptr);

    QString titulo() const;
    QString subtitulo() const;
    PillButton *accion() const { return m_accion; }

    // A discreet "Sin conexión" note before the action while background work cannot
    // reach the server. Not an error: nothing else changes.
    void setSinConexion(bool sinConexion);
    bool sinConexion() const;
    // A short note just before the action, about it (the workday's end beside
    // "Sigo trabajando"); empty hides it.
    void setNota(const QString &nota);
    QString nota() const;

private:
    TextoRecortado *m_titulo = nullptr;
    TextoRecortado *m_subtitulo = nullptr;
    QLabel *m_sinConexion = nullptr;
    QLabel *m_nota = nullptr;
    QPointer<PillButton> m_accion;
};

// A chip naming a work state: `color` at 12 % fill, 35 % outline, a dot in `color`
// and the name in semi-bold ink. As wide as its content.
class EstadoBadge : public QWidget
{
    Q_OBJECT
public:
    EstadoBadge(const QString &nombre, Color color, QWidget *parent = nullptr);

    QString nombre() const { return m_nombre; }
    Color color() const { return m_color; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_nombre;
    Color m_color;
};

// A round avatar with initials, tinted with `color`.
class Avatar : public QWidget
{
    Q_OBJECT
public:
    explicit Avatar(const QString &texto, int diametro = 38, Color color = paleta::accent,
        QWidget *parent = nullptr);

    QString texto() const { return m_texto; }

    QSize sizeHint() const override { return {m_diametro, m_diametro}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_texto;
    int m_diametro;
    Color m_color;
};

// An indeterminate circular progress indicator. It turns only while visible.
class Progreso : public QWidget
{
    Q_OBJECT
public:
    explicit Progreso(int diametro = 32, Color color = paleta::accent, QWidget *parent = nullptr);

    QSize sizeHint() const override { return {m_diametro, m_diametro}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    int m_diametro;
    Color m_color;
    int m_angulo = 0;
    QTimer *m_timer = nullptr;
};

} // namespace corvana
