#pragma once

#include "models.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class QAction;
class QMenu;

namespace corvana {

class AppState;
struct AccionFallida;

// The signed-in employee's part of the tray: the submenu "Cambiar estado" with the
// state types the server offers, in its order, the current one checked, and the
// icon's tooltip with the current state and when it began. Entries are updated in
// place, so a menu that is open while the state changes keeps every entry (and the
// click on it) working; only a new list of types builds them anew.
class MenuEstados : public QObject
{
    Q_OBJECT
public:
    explicit MenuEstados(AppState &estado, QObject *parent = nullptr);

    // Whether the tray's menu carries the submenu now: a signed-in employee.
    bool aplica() const;
    // Adds the submenu to `menu` when it applies; it becomes the one kept up to date.
    void llenar(QMenu &menu);
    // The submenu added last (absent when it did not apply or its menu is gone).
    QMenu *submenu() const;
    // "Corvana Ruviroda", and for an employee in a state a second line
    // "<state> desde las HH:MM" (local time of its start).
    QString consejo() const;

    // A state's name as a menu shows it: one line, cut, "&" not a mnemonic.
    static QString etiqueta(const QString &nombre);

Q_SIGNALS:
    // Whether the submenu applies changed: the tray's menu must be built again.
    void rehacer();
    // The tooltip's text changed (never on a mere tick of the clock).
    void consejoCambiado(const QString &consejo);
    // A change chosen here failed: the window tells it when it is on screen, the
    // desktop otherwise.
    void fallo(const AccionFallida &fallo);

private:
    void alCambiar();
    void actualizar();
    void construir();
    void elegir(qint64 id);
    QCoro::Task<> cambiar(qint64 id);

    AppState &m_estado;
    QPointer<QMenu> m_submenu;
    QList<TipoEstado> m_tipos; // what the entries show
    bool m_aplicaba = false;
    QString m_consejo;
};

} // namespace corvana
