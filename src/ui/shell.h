#pragma once

#include <QWidget>

namespace corvana {

class AppState;

// TODO: the real home shell.
class HomeShell : public QWidget
{
    Q_OBJECT
public:
    explicit HomeShell(AppState &estado, QWidget *parent = nullptr);
};

} // namespace corvana
