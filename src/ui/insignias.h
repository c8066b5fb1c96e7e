#pragma once

#include "theme.h"

#include <QAbstractButton>
#include <QWidget>

class QPainter;

namespace corvana {

// Avatar text: at most two upper-case initials of the trimmed name, "?" when blank.
QString iniciales(const QString &nombre);

// A round avatar: `color` at 14 % filling `circulo`, and `texto` centred in it in
// `color` and `fuente`. The avatar widget and the panel's cards both paint with it.
void pintarAvatar(
    QPainter &p, const QRectF &circulo, const QString &texto, Color color, const QFont &fuente);

// The state chip, as the badge widget and the panel's cards both paint it.
constexpr int altoInsignia = 24;
// Its text's face: semi-bold Poppins.
QFont fuenteInsignia();
// Width of the chip holding `texto` in the face `fm` measures.
int anchoInsignia(const QFontMetrics &fm, const QString &texto);
// `texto` cut with "…" so that its chip is at most `anchoMaximo` wide.
QString textoInsignia(const QFontMetrics &fm, const QString &texto, int anchoMaximo);
// A chip in `caja` (altoInsignia high, anchoInsignia wide): `color` at 12 % fill and
// 35 % outline, a dot in `color` and `texto` in semi-bold ink.
void pintarInsignia(
    QPainter &p, const QRectF &caja, const QString &texto, Color color, const QFont &fuente);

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

// A chip naming a work state (pintarInsignia). As wide as its content.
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

// A round avatar with initials, tinted with `color` (pintarAvatar).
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

} // namespace corvana
