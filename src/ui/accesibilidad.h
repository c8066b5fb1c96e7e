#pragma once

#include <QAccessible>

class QApplication;
class QWidget;

namespace corvana {

// Keyboard and assistive-technology behaviour shared by every screen, installed
// once on the application:
// - Enter and Return activate the focused button or navigation entry, as Space does;
// - the program's own buttons get accessible interfaces whose default action is a
//   click (a checkable button's stock "Toggle" would skip what the click does), and
//   that tell a selected entry or a busy button;
// - widgets given a role with setRolAccesible are announced with it.
void instalarAccesibilidad(QApplication &app);

// Gives `w` the accessible role `rol`. For containers and plain widgets: the
// widget's accessible name and description stay what is read.
void setRolAccesible(QWidget *w, QAccessible::Role rol);

// For the program's buttons: the entry is announced as selectable, selected or not
// (navigation entries are tabs to a reader, not check boxes).
void setSeleccionAccesible(QWidget *w, bool seleccionada);

// For the program's buttons: an action started by this button is under way.
void setOcupadoAccesible(QWidget *w, bool ocupado);

// Tells assistive technology that `w`, just shown, holds a message to read at once.
void anunciarAlerta(QWidget *w);

// Whether `w` should draw its focus ring: it has the focus and the keyboard moved
// it there (a click or the window's own start focus draws none).
bool anilloDeFoco(const QWidget *w);

} // namespace corvana
