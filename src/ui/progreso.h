/*
 * Declares a ring widget whose size and colour are set on construction and which animates itself
 * with a timer it owns.
 */
#pragma once

#include "theme.h"

#include <QWidget>

class QTimer;

namespace corvana {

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
    // Degrees turned so far, kept from 0 to 359 by the timer's step.
    int m_angulo = 0;
    QTimer *m_timer = nullptr;
};

} // namespace corvana
