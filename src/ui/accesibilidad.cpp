/*
 * Keeps accessible roles, selection and busy flags as dynamic properties on the widgets, written
 * by the setters and read back by the interface classes whenever Qt asks, so neither side stores a
 * copy. The factory chooses which interface a widget gets, and an application-wide event filter
 * turns Enter into a click. Both take effect only once instalarAccesibilidad has run.
 */
#include "accesibilidad.h"

#include <QAbstractButton>
#include <QAccessibleWidget>
#include <QApplication>
#include <QKeyEvent>

namespace corvana {

namespace {

constexpr const char *kRol = "corvanaRolAccesible";
constexpr const char *kSeleccion = "corvanaSeleccion";
constexpr const char *kOcupado = "corvanaOcupado";

// Enter and Return on a focused button do what Space does. Qt gives them to push
// buttons only inside dialogs; every other button of ours would ignore them.
class TeclaEnter : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *objeto, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        // The cast is valid only because the type was checked just above.
        const auto *tecla = static_cast<QKeyEvent *>(event);
        if (tecla->key() != Qt::Key_Return && tecla->key() != Qt::Key_Enter)
            return false;
        // Enter on the numeric keypad carries KeypadModifier, so that one is allowed; Shift+Enter
        // or Ctrl+Enter pass through untouched.
        if (tecla->modifiers() & ~Qt::KeyboardModifiers(Qt::KeypadModifier))
            return false;
        // An application filter sees the events of every object, the native window included, so
        // the target may well not be a button.
        auto *boton = qobject_cast<QAbstractButton *>(objeto);
        if (!boton || !boton->isEnabled())
            return false;
        // A held key clicks once, like Space.
        if (!tecla->isAutoRepeat())
            boton->click();
        // Repeats are consumed too, or they would travel on to the button and its parents. The
        // button is not touched after the click, whose handlers may have deleted it.
        return true;
    }
};

// One of the program's own buttons: its default action is the click itself.
class BotonAccesible : public QAccessibleWidget
{
public:
    explicit BotonAccesible(QAbstractButton *boton)
        : QAccessibleWidget(boton, QAccessible::Button)
    { }

    // Read each time: the interface may exist before the role is given.
    QAccessible::Role role() const override { return rolDe(widget(), QAccessible::Button); }

    QString text(QAccessible::Text t) const override
    {
        QString texto = QAccessibleWidget::text(t);
        // An explicit accessible name wins; otherwise the caption is used without its mnemonic
        // mark, so "&Guardar" is read as "Guardar".
        if (t == QAccessible::Name && texto.isEmpty())
            texto = boton()->text().remove(QLatin1Char('&'));
        return texto;
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        const QVariant seleccion = boton()->property(kSeleccion);
        // A button that ever got a selection is described as selectable, even when it is also
        // checkable; the two descriptions exclude each other.
        if (seleccion.isValid()) {
            s.selectable = true;
            s.selected = seleccion.toBool();
        } else if (boton()->isCheckable()) {
            s.checkable = true;
            s.checked = boton()->isChecked();
        }
        s.busy = boton()->property(kOcupado).toBool();
        if (boton()->isDown())
            s.pressed = true;
        return s;
    }

    QStringList actionNames() const override
    {
        // The press action goes first, which makes it the default one. A disabled button does not
        // offer it.
        QStringList nombres;
        if (boton()->isEnabled())
            nombres << pressAction();
        return nombres + QAccessibleWidget::actionNames();
    }

    void doAction(const QString &accion) override
    {
        if (accion == pressAction()) {
            if (boton()->isEnabled())
                boton()->click();
            // A press on a disabled button ends here instead of falling through to the base class.
            return;
        }
        QAccessibleWidget::doAction(accion);
    }

    QStringList keyBindingsForAction(const QString &accion) const override
    {
        if (accion == pressAction())
            return {QStringLiteral("Space"), QStringLiteral("Return")};
        return QAccessibleWidget::keyBindingsForAction(accion);
    }

    static QAccessible::Role rolDe(const QObject *o, QAccessible::Role otro)
    {
        const QVariant rol = o->property(kRol);
        return rol.isValid() ? QAccessible::Role(rol.toInt()) : otro;
    }

private:
    QAbstractButton *boton() const { return static_cast<QAbstractButton *>(widget()); }
};

// A plain widget with the role given by setRolAccesible.
class WidgetConRol : public QAccessibleWidget
{
public:
    using QAccessibleWidget::QAccessibleWidget;

    QAccessible::Role role() const override
    {
        return BotonAccesible::rolDe(widget(), QAccessibleWidget::role());
    }
};

QAccessibleInterface *fabrica(const QString &clase, QObject *objeto)
{
    auto *w = qobject_cast<QWidget *>(objeto);
    if (!w)
        return nullptr;
    // Only the program's own buttons: Qt's own classes keep their interfaces.
    if (clase.startsWith(QLatin1String("corvana::"))) {
        if (auto *boton = qobject_cast<QAbstractButton *>(w))
            return new BotonAccesible(boton);
    }
    // Checked when the interface is created, which Qt then caches: a plain widget needs its role
    // before its first accessible query.
    const QVariant rol = w->property(kRol);
    if (rol.isValid() && !qobject_cast<QAbstractButton *>(w))
        return new WidgetConRol(w, QAccessible::Role(rol.toInt()));
    // Null makes Qt go on looking, with its own interfaces among the candidates.
    return nullptr;
}

} // namespace

void instalarAccesibilidad(QApplication &app)
{
    static bool instalada = false;
    if (instalada)
        return;
    instalada = true;
    QAccessible::installFactory(fabrica);
    app.installEventFilter(new TeclaEnter(&app));
}

void setRolAccesible(QWidget *w, QAccessible::Role rol)
{
    w->setProperty(kRol, int(rol));
}

void setSeleccionAccesible(QWidget *w, bool seleccionada)
{
    // A property never set differs from false, so the first call is announced even when it says
    // not selected: the entry has just become selectable.
    const bool cambia = w->property(kSeleccion) != QVariant(seleccionada);
    w->setProperty(kSeleccion, seleccionada);
    if (cambia) {
        // The event names the flags that changed, not their new values, hence true also when
        // deselecting. The reader then asks state(), so the property must already be written.
        QAccessible::State s;
        s.selected = true;
        QAccessibleStateChangeEvent ev(w, s);
        QAccessible::updateAccessibility(&ev);
    }
}

void setOcupadoAccesible(QWidget *w, bool ocupado)
{
    // A missing property reads as false, so clearing a button that was never busy does nothing.
    if (w->property(kOcupado).toBool() == ocupado)
        return;
    w->setProperty(kOcupado, ocupado);
    QAccessible::State s;
    s.busy = true;
    QAccessibleStateChangeEvent ev(w, s);
    QAccessible::updateAccessibility(&ev);
}

void anunciarAlerta(QWidget *w)
{
    QAccessibleEvent ev(w, QAccessible::Alert);
    QAccessible::updateAccessibility(&ev);
}

bool anilloDeFoco(const QWidget *w)
{
    // Qt keeps the keyboard mark on the top-level window, not on the focused widget.
    return w->hasFocus() && w->window()->testAttribute(Qt::WA_KeyboardFocusChange);
}

} // namespace corvana
