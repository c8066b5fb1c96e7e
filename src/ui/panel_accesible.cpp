/*
 * Presents the painted panel to assistive technology as a tree of groups and cards, none of which
 * is a QObject. PanelAccesible makes these items on demand, registers them with Qt and remembers
 * their ids by group or row index. An item carries the generation of the rows it was made for;
 * once the canvas raises that number the item is invalid, and the next lookup deletes it. Texts,
 * geometry and focus are read from PanelLienzo when asked for. The key arithmetic that the canvas
 * uses to move between cards is here too, and needs no widget.
 */
#include "panel_accesible.h"

#include "panel_lienzo.h"

#include <QScrollBar>

namespace corvana {

// Works on indices alone and passes over groups with an empty card list. `grupo` must name an
// existing group even for Home and End, which otherwise ignore it and k.
int filaVecina(const QList<GrupoPanel> &grupos, int columnas, int grupo, int k, int tecla)
{
    // `columnas` is a divisor further down, so values below 1 have to be turned away here.
    if (grupos.isEmpty() || columnas < 1 || grupo < 0 || grupo >= grupos.size())
        return -1;
    auto fila = [&grupos](int g, int i) { return grupos[g].filas.value(i, -1); };
    const int cuantas = int(grupos[grupo].filas.size());
    switch (tecla) {
    case Qt::Key_Home:
        for (int g = 0; g < grupos.size(); ++g)
            if (!grupos[g].filas.isEmpty())
                return fila(g, 0);
        return -1;
    case Qt::Key_End:
        for (int g = int(grupos.size()) - 1; g >= 0; --g)
            if (!grupos[g].filas.isEmpty())
                return fila(g, int(grupos[g].filas.size()) - 1);
        return -1;
    case Qt::Key_Right:
        if (k + 1 < cuantas)
            return fila(grupo, k + 1);
        for (int g = grupo + 1; g < grupos.size(); ++g)
            if (!grupos[g].filas.isEmpty())
                return fila(g, 0);
        return -1;
    case Qt::Key_Left:
        if (k > 0)
            return fila(grupo, k - 1);
        for (int g = grupo - 1; g >= 0; --g)
            if (!grupos[g].filas.isEmpty())
                return fila(g, int(grupos[g].filas.size()) - 1);
        return -1;
    case Qt::Key_Down: {
        // With 3 columns and 5 cards, k = 1 goes to 4. From k = 2 nothing lies straight below, but
        // a shorter line follows, so the last card, 4, is taken. k = 4 is already on the last line
        // and leaves the group.
        if (k + columnas < cuantas)
            return fila(grupo, k + columnas);
        // The last line of its group: the same column of the next group's first line.
        if (k / columnas < (cuantas - 1) / columnas)
            return fila(grupo, cuantas - 1);
        // When the next group's first line is too short for the column, its last card is taken:
        // from column 2 into a group of 2 cards, min(2, 1) gives card 1.
        for (int g = grupo + 1; g < grupos.size(); ++g) {
            const int n = int(grupos[g].filas.size());
            if (n > 0)
                return fila(g, std::min(k % columnas, n - 1));
        }
        return -1;
    }
    case Qt::Key_Up: {
        if (k >= columnas)
            return fila(grupo, k - columnas);
        // The first line: the same column of the previous group's last line.
        for (int g = grupo - 1; g >= 0; --g) {
            const int n = int(grupos[g].filas.size());
            if (n == 0)
                continue;
            // Integer division finds the start of the last line: 5 cards in 3 columns give 4 / 3 *
            // 3 = 3. From column 2 the target would be 5, past the end, so min settles on 4.
            const int inicioUltima = (n - 1) / columnas * columnas;
            return fila(g, std::min(inicioUltima + k % columnas, n - 1));
        }
        return -1;
    }
    default:
        return -1;
    }
}

// Uses the same wording as the painted card. A row with neither state nor overtime note reads "Sin
// estado, —".
QString descripcionTarjeta(const EmpleadoPanel &fila, qint64 ahora)
{
    const bool conNombre = fila.state && fila.state->name;
    QStringList partes{conNombre ? fila.state->name->simplified() : QStringLiteral("Sin estado")};
    partes << transcurridoPanel(fila.state ? fila.state->startedAt : std::nullopt, ahora);
    if (fila.overtimeUntil)
        partes << QStringLiteral("HE ") + fila.overtimeUntil->simplified();
    return partes.join(QStringLiteral(", "));
}

namespace {

// A screen rectangle for a rectangle of the canvas's viewport.
QRect enPantalla(const PanelLienzo *lienzo, const QRect &r)
{
    return QRect(lienzo->viewport()->mapToGlobal(r.topLeft()), r.size());
}

// What the panel paints and a reader sees as an item (a group or a card): no object
// of its own, in the panel's window, read-only; it stands for the rows of one
// generation and is invalid once they change.
class ElementoPanel : public QAccessibleInterface
{
public:
    ElementoPanel(PanelAccesible *panel, int generacion)
        : m_panel(panel)
        , m_generacion(generacion)
    { }

    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_panel->window(); }
    void setText(QAccessible::Text, const QString &) override { }

protected:
    bool vigente() const { return m_panel->vigente(m_generacion); }

    // Not owned. The panel deletes its items in its own destructor, so they do not outlive this
    // pointer.
    PanelAccesible *m_panel;

private:
    // Fixed at creation, so an item that has become outdated does not become valid again.
    int m_generacion;
};

// One campaign: its cards are its children.
class GrupoAccesible : public ElementoPanel, public QAccessibleActionInterface
{
public:
    GrupoAccesible(PanelAccesible *panel, int grupo, int generacion)
        : ElementoPanel(panel, generacion)
        , m_grupo(grupo)
    { }

    bool isValid() const override
    {
        // The generation is tested first: after a regrouping the index may name another campaign.
        // vigente also establishes that the canvas exists, which the second test dereferences.
        return vigente() && m_grupo < m_panel->lienzo()->grupos().size();
    }
    QAccessibleInterface *parent() const override { return m_panel; }
    int childCount() const override { return isValid() ? int(grupo().filas.size()) : 0; }
    QAccessibleInterface *child(int k) const override
    {
        // An index outside the list becomes row -1, for which tarjeta returns nullptr.
        return isValid() ? m_panel->tarjeta(grupo().filas.value(k, -1)) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface *hijo) const override
    {
        // Comparing pointers works because the panel hands out one registered object per row
        // within a generation. Cards not yet made are made along the way.
        for (int k = 0; k < childCount(); ++k)
            if (child(k) == hijo)
                return k;
        return -1;
    }
    QAccessibleInterface *childAt(int x, int y) const override
    {
        if (!isValid())
            return nullptr;
        const PanelLienzo *l = m_panel->lienzo();
        const int fila = l->filaEn(l->viewport()->mapFromGlobal(QPoint(x, y)));
        // filaEn searches the whole canvas, so the card under the point may belong to another
        // group; this test keeps it from being returned as a child of this one.
        return grupo().filas.contains(fila) ? m_panel->tarjeta(fila) : nullptr;
    }
    QString text(QAccessible::Text t) const override
    {
        if (!isValid())
            return {};
        if (t == QAccessible::Name)
            return grupo().titulo.simplified();
        // The number comes from cantidadGrupo, not from the card list, which is empty while the
        // group is folded.
        if (t == QAccessible::Description)
            return QStringLiteral("%1 empleados")
                .arg(textoCantidad(m_panel->lienzo()->cantidadGrupo(m_grupo)));
        return {};
    }
    QRect rect() const override
    {
        if (!isValid())
            return {};
        const PanelLienzo *l = m_panel->lienzo();
        const int y = l->verticalScrollBar()->value();
        // Joins the header with the last card to span what lies between. Both are in content
        // coordinates, so the scroll value is subtracted afterwards: a header at 900 with the bar
        // at 700 lands at 200 in the viewport.
        QRect r = l->disposicion().encabezado(m_grupo);
        if (!grupo().filas.isEmpty())
            r |= l->disposicion().tarjeta(m_grupo, int(grupo().filas.size()) - 1);
        return enPantalla(l, r.translated(0, -y));
    }
    QAccessible::Role role() const override { return QAccessible::Grouping; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        const PanelLienzo *l = m_panel->lienzo();
        // Its header folds and unfolds the cards.
        s.expandable = true;
        s.collapsed = l->plegado(m_grupo);
        s.expanded = !s.collapsed;
        s.focusable = true;
        // The widget focus stays on the canvas; a group counts as focused while its header is the
        // canvas's current one.
        s.focused = l->hasFocus() && l->encabezadoActual() == m_grupo;
        return s;
    }
    QStringList actionNames() const override
    {
        return isValid() ? QStringList{QAccessibleActionInterface::toggleAction()} : QStringList();
    }
    void doAction(const QString &accion) override
    {
        if (isValid() && accion == QAccessibleActionInterface::toggleAction()) {
            PanelLienzo *l = m_panel->lienzo();
            // Folding regroups the rows and starts a new generation, which makes this item invalid
            // and open to deletion. Nothing of it may be used after this call.
            l->setPlegado(grupo().titulo, !l->plegado(m_grupo));
        }
    }
    QStringList keyBindingsForAction(const QString &accion) const override
    {
        if (accion == QAccessibleActionInterface::toggleAction())
            return {QStringLiteral("Space"), QStringLiteral("Return")};
        return {};
    }
    void *interface_cast(QAccessible::InterfaceType tipo) override
    {
        // The action interface is a second base class, so the cast adjusts the pointer. Qt finds
        // the toggle action through this answer.
        return tipo == QAccessible::ActionInterface
            ? static_cast<QAccessibleActionInterface *>(this)
            : nullptr;
    }

private:
    const GrupoPanel &grupo() const { return m_panel->lienzo()->grupos().at(m_grupo); }

    int m_grupo;
};

// One employee's card.
class TarjetaAccesible : public ElementoPanel
{
public:
    TarjetaAccesible(PanelAccesible *panel, int grupo, int fila, int generacion)
        : ElementoPanel(panel, generacion)
        , m_grupo(grupo)
        , m_fila(fila)
    { }

    bool isValid() const override
    {
        return vigente() && m_fila < m_panel->lienzo()->filas().size();
    }
    QAccessibleInterface *parent() const override { return m_panel->grupo(m_grupo); }
    int childCount() const override { return 0; }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override
    {
        if (!isValid())
            return {};
        const PanelLienzo *l = m_panel->lienzo();
        const EmpleadoPanel &fila = l->filas().at(m_fila);
        if (t == QAccessible::Name)
            return fila.name.simplified();
        if (t == QAccessible::Description)
            return descripcionTarjeta(fila, l->ahora());
        return {};
    }
    QRect rect() const override
    {
        return isValid() ? enPantalla(m_panel->lienzo(), m_panel->lienzo()->rectTarjeta(m_fila))
                         : QRect();
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        const PanelLienzo *l = m_panel->lienzo();
        s.focusable = true;
        s.focused = l->hasFocus() && l->filaActual() == m_fila;
        // Both rectangles are in viewport coordinates. A partly visible card still overlaps and is
        // not reported as offscreen.
        s.offscreen = !l->viewport()->rect().intersects(l->rectTarjeta(m_fila));
        return s;
    }

private:
    int m_grupo;
    int m_fila;
};

// Qt calls this with a class name, which must match the meta-object's, namespace included. If the
// class is renamed the text has to follow, or the panel gets no interface from here. Returning
// nullptr leaves the object to other factories.
QAccessibleInterface *fabrica(const QString &clase, QObject *objeto)
{
    if (clase == QLatin1String("corvana::PanelLienzo"))
        if (auto *lienzo = qobject_cast<PanelLienzo *>(objeto))
            return new PanelAccesible(lienzo);
    return nullptr;
}

// Registration hands the interface over to Qt's cache. From then on it is reached by its id and
// freed with deleteAccessibleInterface, not with delete.
QAccessibleInterface *registrado(
    QAccessibleInterface *nuevo, QHash<int, QAccessible::Id> &ids, int clave)
{
    const QAccessible::Id id = QAccessible::registerAccessibleInterface(nuevo);
    ids.insert(clave, id);
    return nuevo;
}

} // namespace

PanelAccesible::PanelAccesible(PanelLienzo *lienzo)
    : QAccessibleWidget(lienzo, QAccessible::List)
{ }

PanelAccesible::~PanelAccesible()
{
    // Forces the clean-up below and, being tested first there, keeps it from asking the widget,
    // which may be in the middle of its own destruction. The items point back at this panel, so
    // they must go before it does.
    m_generacion = -2;
    olvidarSiCambio();
}

PanelLienzo *PanelAccesible::lienzo() const
{
    return static_cast<PanelLienzo *>(widget());
}

bool PanelAccesible::vigente(int generacion) const
{
    return lienzo() && lienzo()->generacion() == generacion;
}

// Both lookups run this before anything else. With items of generation 4 and the canvas at 5, the
// two tables are emptied and 5 is adopted, so new items can be stamped with m_generacion.
void PanelAccesible::olvidarSiCambio() const
{
    // -2 stands for a canvas that is gone or a panel being destroyed. It does not count as up to
    // date, and once adopted it stays.
    const int actual = m_generacion == -2 || !lienzo() ? -2 : lienzo()->generacion();
    if (actual == m_generacion && actual != -2)
        return;
    for (QAccessible::Id id : std::as_const(m_tarjetas))
        QAccessible::deleteAccessibleInterface(id);
    for (QAccessible::Id id : std::as_const(m_grupos))
        QAccessible::deleteAccessibleInterface(id);
    m_tarjetas.clear();
    m_grupos.clear();
    if (m_generacion != -2)
        m_generacion = actual;
}

int PanelAccesible::childCount() const
{
    return lienzo() ? int(lienzo()->grupos().size()) : 0;
}

QAccessibleInterface *PanelAccesible::grupo(int g) const
{
    // Has to come before the table is read, since an id stored under the same index may belong to
    // the previous rows.
    olvidarSiCambio();
    if (g < 0 || g >= childCount())
        return nullptr;
    if (const auto it = m_grupos.constFind(g); it != m_grupos.cend())
        return QAccessible::accessibleInterface(*it);
    return registrado(
        new GrupoAccesible(const_cast<PanelAccesible *>(this), g, m_generacion), m_grupos, g);
}

QAccessibleInterface *PanelAccesible::tarjeta(int fila) const
{
    olvidarSiCambio();
    if (!lienzo() || fila < 0 || fila >= lienzo()->filas().size())
        return nullptr;
    if (const auto it = m_tarjetas.constFind(fila); it != m_tarjetas.cend())
        return QAccessible::accessibleInterface(*it);
    // A row left out by the filter or by a folded group has no place on the canvas, and so no
    // item.
    const int g = lienzo()->grupoDe(fila);
    if (g < 0)
        return nullptr;
    return registrado(
        new TarjetaAccesible(const_cast<PanelAccesible *>(this), g, fila, m_generacion), m_tarjetas,
        fila);
}

QAccessibleInterface *PanelAccesible::child(int indice) const
{
    return grupo(indice);
}

int PanelAccesible::indexOfChild(const QAccessibleInterface *hijo) const
{
    // Looks among the groups already made; one that was not made cannot have been handed to the
    // caller.
    for (auto it = m_grupos.cbegin(); it != m_grupos.cend(); ++it)
        if (QAccessible::accessibleInterface(it.value()) == hijo)
            return it.key();
    return -1;
}

QAccessibleInterface *PanelAccesible::childAt(int x, int y) const
{
    if (!lienzo())
        return nullptr;
    const int fila = lienzo()->filaEn(lienzo()->viewport()->mapFromGlobal(QPoint(x, y)));
    // Answers with the group, the panel's direct child. The card is reached by asking that group's
    // childAt in turn.
    return fila >= 0 ? grupo(lienzo()->grupoDe(fila)) : nullptr;
}

QAccessibleInterface *PanelAccesible::focusChild() const
{
    if (!lienzo() || !lienzo()->hasFocus())
        return nullptr;
    // A current header wins over the current row, as it does for the painted ring. With no current
    // row, tarjeta gets -1 and returns nullptr.
    if (const int g = lienzo()->encabezadoActual(); g >= 0)
        return grupo(g);
    return tarjeta(lienzo()->filaActual());
}

void registrarPanelAccesible()
{
    // Each canvas calls this from its constructor; the flag keeps the factory from being installed
    // more than once.
    static bool hecho = false;
    if (hecho)
        return;
    hecho = true;
    QAccessible::installFactory(fabrica);
}

void anunciarTarjeta(PanelLienzo *lienzo, int fila)
{
    // The query makes the interface if there is none yet. The cast yields null when Qt returns
    // nothing or an interface of another type, and then there is nothing to announce.
    auto *panel = dynamic_cast<PanelAccesible *>(QAccessible::queryAccessibleInterface(lienzo));
    if (!panel)
        return;
    if (QAccessibleInterface *tarjeta = panel->tarjeta(fila)) {
        // The event names the card instead of the canvas, because the widget focus does not move
        // when the arrows go from card to card.
        QAccessibleEvent ev(tarjeta, QAccessible::Focus);
        QAccessible::updateAccessibility(&ev);
    }
}

} // namespace corvana

namespace corvana {

// The canvas calls this while it has the focus, from setEncabezadoActual and on focus in. An index
// outside the groups gives no item and sends no event.
void anunciarEncabezado(PanelLienzo *lienzo, int g)
{
    auto *panel = dynamic_cast<PanelAccesible *>(QAccessible::queryAccessibleInterface(lienzo));
    if (!panel)
        return;
    if (QAccessibleInterface *grupo = panel->grupo(g)) {
        QAccessibleEvent ev(grupo, QAccessible::Focus);
        QAccessible::updateAccessibility(&ev);
    }
}

} // namespace corvana
