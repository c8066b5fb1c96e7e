#pragma once
// Look checks shared by the screen tests.

#include <QStringList>
#include <QWidget>

namespace corvana::test {

// The widgets from `raiz` down that carry a style sheet of their own, as
// "Class#objectName". The application sheet styles every screen, so this is empty.
inline QStringList conHojaPropia(const QWidget *raiz)
{
    QList<const QWidget *> widgets{raiz};
    for (const QWidget *w : raiz->findChildren<QWidget *>())
        widgets.append(w);
    QStringList resultado;
    for (const QWidget *w : widgets) {
        if (!w->styleSheet().isEmpty())
            resultado.append(QString::fromLatin1(w->metaObject()->className()) + QLatin1Char('#')
                + w->objectName());
    }
    return resultado;
}

} // namespace corvana::test
