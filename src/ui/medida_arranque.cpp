#include "medida_arranque.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>

namespace corvana {

namespace {

// Watches every paint of the application until the first one of `ventana` in
// which `listo` holds; each line is written once its frame has been flushed.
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
        if (evento->type() != QEvent::Paint || !m_ventana || !objeto->isWidgetType()
            || static_cast<QWidget *>(objeto)->window() != m_ventana)
            return false;
        // Queued: painting and flushing the frame end before these run.
        if (!m_cuadro) {
            m_cuadro = true;
            QMetaObject::invokeMethod(
                this, [] { escribirCuadro("primer cuadro"); }, Qt::QueuedConnection);
        }
        if (!m_pantalla && m_listo()) {
            m_pantalla = true;
            QMetaObject::invokeMethod(
                this,
                [this] {
                    escribirCuadro("pantalla de inicio");
                    qApp->removeEventFilter(this);
                    deleteLater();
                },
                Qt::QueuedConnection);
        }
        return false;
    }

private:
    QPointer<QWidget> m_ventana;
    std::function<bool()> m_listo;
    bool m_cuadro = false;
    bool m_pantalla = false;
};

} // namespace

void medirPrimerCuadro(QWidget *ventana, std::function<bool()> listo)
{
    if (qEnvironmentVariableIsSet("CORVANA_MEDIR_ARRANQUE") && ventana)
        new PrimerCuadro(ventana, std::move(listo));
}

} // namespace corvana
