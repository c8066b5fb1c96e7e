#pragma once

#include <QWidget>

namespace corvana {

class AppState;

// TODO: the real login screen.
class LoginPage : public QWidget
{
    Q_OBJECT
public:
    explicit LoginPage(AppState &estado, QWidget *parent = nullptr);
};

} // namespace corvana
