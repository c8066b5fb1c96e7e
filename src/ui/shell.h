#pragma once

#include "models.h"

#include <QAbstractButton>
#include <QFrame>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

class QHBoxLayout;
class QVBoxLayout;

namespace corvana {

class AppState;

// The roles of a user for the side navigation's footer: each with its first
// character upper-cased, joined with " · ".
QString lineaRoles(const QStringList &roles);

// One navigation entry: its label, its icon (a name for icono()) and the screen
// it shows, built fresh each time the entry is selected.
struct Item
{
    QString etiqueta;
    QString icono;
    std::function<QWidget *(AppState &)> vista;
};

// The three entries for a user, in index order: "Mi estado" for an employee and
// "Panel en vivo" for everybody else, then "Acerca de" and "Esta computadora".
QList<Item> itemsPara(const Usuario &usuario);

// A navigation entry as drawn: rounded, tinted when selected, with an optional
// dot marking an available update.
class Opcion : public QAbstractButton
{
    Q_OBJECT
public:
    Opcion(const Item &item, bool seleccionada, bool punto, QWidget *parent = nullptr);

    QString etiqueta() const { return text(); }
    bool seleccionada() const { return m_seleccionada; }
    bool punto() const { return m_punto; }
    void setPunto(bool punto);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void describirPunto();

    QString m_icono;
    bool m_seleccionada;
    bool m_punto;
};

// The side navigation: header, the entries (all but "Acerca de"), the "Acerca de"
// entry at the bottom with the update dot, and the footer with the user.
class Lateral : public QFrame
{
    Q_OBJECT
public:
    Lateral(const Usuario &usuario, const QList<Item> &items, int seleccionado,
        std::function<void(int)> alElegir, std::function<void()> alSalir,
        QWidget *parent = nullptr);

    // The entries in drawing order; the last one is "Acerca de" when present.
    QList<Opcion *> opciones() const { return m_opciones; }
    Opcion *acercaDe() const { return m_acercaDe; }

private:
    QWidget *pie(const Usuario &usuario);
    void actualizarPunto();

    std::function<void()> m_alSalir;
    QList<Opcion *> m_opciones;
    QPointer<Opcion> m_acercaDe;
};

// What a signed-in user sees: the side navigation and the selected screen.
class HomeShell : public QWidget
{
    Q_OBJECT
public:
    explicit HomeShell(AppState &estado, QWidget *parent = nullptr);

    // The index shown: the selection clamped to the entries.
    int seleccionado() const;
    const QList<Item> &items() const { return m_items; }
    Lateral *lateral() const { return m_lateral; }
    QWidget *vista() const { return m_vista; }

    // What a click on the entry with this index (into items()) does.
    void elegir(int indice);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void reconstruir();
    // The current screen's top bar tells when background work cannot reach the server.
    void seguirConexion();

    AppState &m_estado;
    int m_seleccionado = 0;
    QList<Item> m_items;
    QHBoxLayout *m_fila = nullptr;
    QVBoxLayout *m_contenido = nullptr;
    QPointer<Lateral> m_lateral;
    QPointer<QWidget> m_vista;
    // What the current navigation and screen were built from, so that a
    // notification that changes none of it rebuilds nothing.
    QStringList m_firmaLateral;
    QString m_etiquetaVista;
    int m_indiceVista = -1;
};

} // namespace corvana
