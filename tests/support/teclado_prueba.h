#pragma once
// Keyboard and screen-reader checks shared by the screen tests.

#include <QAccessible>
#include <QApplication>
#include <QStringList>
#include <QTest>
#include <QWidget>

namespace corvana::test {

// What a screen reader announces for `w`: its accessible name.
inline QString nombreAccesible(QWidget *w)
{
    QAccessibleInterface *a = w ? QAccessible::queryAccessibleInterface(w) : nullptr;
    return a ? a->text(QAccessible::Name) : QString();
}

// The accessible names of the widgets that Tab visits, starting at `desde` (which
// takes the focus first), `pasos` stops in all. A stop without a name reads "<sin nombre>".
inline QStringList recorridoConTab(QWidget *desde, int pasos, bool atras = false)
{
    desde->setFocus(Qt::TabFocusReason);
    QStringList nombres;
    for (int i = 0; i < pasos; ++i) {
        QWidget *foco = QApplication::focusWidget();
        if (!foco)
            break;
        const QString nombre = nombreAccesible(foco);
        nombres << (nombre.isEmpty() ? QStringLiteral("<sin nombre>") : nombre);
        QTest::keyClick(foco, atras ? Qt::Key_Backtab : Qt::Key_Tab);
    }
    return nombres;
}

} // namespace corvana::test
