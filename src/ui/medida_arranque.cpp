#include "ui/medida_arranque.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>

namespace corvana {

namespace {

// Watches every paint of the application until the first one of `ventana` in
// which `listo` holds; the line is written once that frame has been flushed.
class PrimerCuadro : public QObject
{
public:
    PrimerCuadro(QWidget *ventana, std::function<bool()> listo)
        : QObject(qApp)
        , m_ventana(ventana)
        , m_listo(std::move(listo))
    {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *objeto, QEvent *evento) override
    {
        if (evento->type() == QEvent::Paint && !m_visto && m_ventana && objeto->isWidgetType()
            && static_cast<QWidget *>(objeto)->window() == m_ventana && m_listo()) {
            m_visto = true;
            // Queued: painting and flushing the frame end before this runs.
            QMetaObject::invokeMethod(this, &PrimerCuadro::anotar, Qt::QueuedConnection);
        }
        return false;
    }

private:
    void anotar()
    {
        escribirPrimerCuadro();
        qApp->removeEventFilter(this);
        deleteLater();
    }

    QPointer<QWidget> m_ventana;
    std::function<bool()> m_listo;
    bool m_visto = false;
};

} // namespace

void medirPrimerCuadro(QWidget *ventana, std::function<bool()> listo)
{
    if (qEnvironmentVariableIsSet("CORVANA_MEDIR_ARRANQUE") && ventana)
        new PrimerCuadro(ventana, std::move(listo));
}

} // namespace corvana
