/*
 * Supplies card and divider frames, an in-place widget swap and a wrapping layout. CapaFlujo
 * measures and places through the same routine, colocar(), so the height it reports matches the
 * rows it then lays out.
 */
#include "capas.h"

#include "theme.h"

#include <QCoreApplication>
#include <QWidget>

namespace corvana {

QFrame *tarjeta(QWidget *parent)
{
    auto *marco = new QFrame(parent);
    setRol(marco, rol::tarjeta);
    return marco;
}

QFrame *separador(Qt::Orientation orientacion, QWidget *parent)
{
    auto *linea = new QFrame(parent);
    setRol(linea, rol::separador);
    if (orientacion == Qt::Horizontal)
        linea->setFixedHeight(1);
    else
        linea->setFixedWidth(1);
    return linea;
}

void mostrarAhora(QWidget *w)
{
    w->show();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateLater);
}

void reemplazar(QLayout &capa, QWidget *vieja, QWidget *nueva)
{
    // The layout hands back the old widget's item: ours to delete.
    delete capa.replaceWidget(vieja, nueva);
    // Hidden now, so that the keyboard focus leaves it; and without area, as
    // deleting a widget repaints its parent where it was, which `nueva` paints anyway.
    vieja->hide();
    vieja->setGeometry({});
    vieja->deleteLater();
    mostrarAhora(nueva);
}

CapaFlujo::CapaFlujo(QWidget *parent, int espacio)
    : QLayout(parent)
    , m_espacio(espacio)
{
    setContentsMargins(0, 0, 0, 0);
}

CapaFlujo::~CapaFlujo()
{
    // Deletes the layout items; the widgets they refer to belong to their parent.
    qDeleteAll(m_elementos);
}

void CapaFlujo::addItem(QLayoutItem *elemento)
{
    m_elementos.append(elemento);
}

QLayoutItem *CapaFlujo::itemAt(int indice) const
{
    // value() gives null outside the range, which is how code walking a QLayout finds its end.
    return m_elementos.value(indice);
}

QLayoutItem *CapaFlujo::takeAt(int indice)
{
    if (indice < 0 || indice >= m_elementos.size())
        return nullptr;
    return m_elementos.takeAt(indice);
}

int CapaFlujo::heightForWidth(int ancho) const
{
    return colocar(QRect(0, 0, ancho, 0), false);
}

QSize CapaFlujo::minimumSize() const
{
    QSize tam;
    // The widest and the tallest minimum are enough, since in the worst case each item has a row
    // to itself.
    for (const QLayoutItem *elemento : m_elementos)
        tam = tam.expandedTo(elemento->minimumSize());
    const QMargins m = contentsMargins();
    return tam + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize CapaFlujo::sizeHint() const
{
    return minimumSize();
}

void CapaFlujo::setGeometry(const QRect &area)
{
    QLayout::setGeometry(area);
    colocar(area, true);
}

int CapaFlujo::colocar(const QRect &area, bool aplicar) const
{
    const QRect zona = area.marginsRemoved(contentsMargins());
    int x = zona.x();
    int y = zona.y();
    int altoFila = 0;
    for (QLayoutItem *elemento : m_elementos) {
        // Hidden widgets take neither a place nor a gap.
        if (elemento->isEmpty())
            continue;
        const QSize tam = elemento->sizeHint();
        // right() is x + width - 1, hence the + 1. With width 100, gap 12 and items 40 wide, the
        // second sits at 52 and ends at 92; the third would run from 104 to 144 and wraps. The
        // first test keeps an item wider than the row from leaving an empty row above it.
        if (x > zona.x() && x + tam.width() > zona.right() + 1) {
            x = zona.x();
            y += altoFila + m_espacio;
            altoFila = 0;
        }
        if (aplicar)
            elemento->setGeometry(QRect(QPoint(x, y), tam));
        x += tam.width() + m_espacio;
        altoFila = std::max(altoFila, tam.height());
    }
    // y already includes the top margin, so only the bottom one is added: two rows of 30 with a
    // gap of 12 and no margins give 72.
    return y + altoFila - area.y() + contentsMargins().bottom();
}

} // namespace corvana
