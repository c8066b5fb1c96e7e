#pragma once

#include "models.h"

#include <QAbstractButton>
#include <QDialog>
#include <QList>
#include <QWidget>

class QLabel;
class QTimer;

namespace corvana {

class TextoRecortado;
class TextoTabular;

// The current-state card: a dot, "Estás en" over the state name, and the running
// time in large display digits, all tinted with the state colour.
class TarjetaEstado : public QWidget
{
    Q_OBJECT
public:
    explicit TarjetaEstado(QWidget *parent = nullptr);

    void setEstado(const std::optional<QString> &nombre, Color color);
    void setTiempo(const QString &tiempo);

    QString nombre() const;
    QString tiempo() const;
    Color color() const { return m_color; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // Gives the running time the state's colour.
    void pintarTiempo();

    TextoRecortado *m_nombre = nullptr;
    TextoTabular *m_tiempo = nullptr;
    Color m_color;
};

// One state type as a 200 x 78 button. The current state's button is filled with
// its colour, shown as checked, and does nothing when clicked. The name takes at
// most two lines, then is cut with "…" (the whole name in the tool tip). While a
// change to this state is under way the button looks busy: its dot turns.
class BotonEstado : public QAbstractButton
{
    Q_OBJECT
public:
    BotonEstado(qint64 id, const QString &nombre, Color color, QWidget *parent = nullptr);

    qint64 id() const { return m_id; }
    const QString &nombre() const { return m_nombre; }
    Color color() const { return m_color; }
    bool esActual() const { return m_esActual; }
    void setEsActual(bool actual);
    bool ocupado() const { return m_ocupado; }
    void setOcupado(bool ocupado);
    // The name as drawn, line by line.
    const QStringList &lineas() const { return m_lineas; }

    QSize sizeHint() const override { return {200, 78}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

Q_SIGNALS:
    // A click on a button that is not the current state's.
    void elegido(qint64 id);

protected:
    void paintEvent(QPaintEvent *event) override;
    void nextCheckState() override { }
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QRect zonaTexto() const;

    qint64 m_id;
    Color m_color;
    QString m_nombre;
    QStringList m_lineas;
    bool m_esActual = false;
    bool m_encima = false;
    bool m_ocupado = false;
    int m_angulo = 0;
    QTimer *m_giro = nullptr;
};

// "¿Cuánto más vas a trabajar?": a modal sheet over the whole window with one
// option per line. Choosing an option finishes it with that number of minutes;
// Escape or a click outside the sheet finishes it with 0 (nothing chosen).
class DialogoMinutos : public QDialog
{
    Q_OBJECT
public:
    static constexpr int opciones[] = {30, 60, 90, 120};

    explicit DialogoMinutos(QWidget *ventana);

    // The option buttons, in order.
    QList<QAbstractButton *> botones() const { return m_botones; }
    // The sheet in the dialog's coordinates; clicks outside it dismiss.
    QRect hoja() const;

    // Shows the dialog over its window and focuses the first option.
    void abrir();

protected:
    bool eventFilter(QObject *objeto, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool focusNextPrevChild(bool siguiente) override;

private:
    QWidget *m_hoja = nullptr;
    QList<QAbstractButton *> m_botones;
};

} // namespace corvana
