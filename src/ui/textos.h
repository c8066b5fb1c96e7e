#pragma once

#include <QLabel>
#include <QStringList>

namespace corvana {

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

} // namespace corvana
