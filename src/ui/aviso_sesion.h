#pragma once

#include <QFrame>

namespace corvana {

// A quiet notice above the home shell: the credential store did not keep this
// session, so it ends when the program closes. Not a sign-in error and never in the
// way; screen readers get it as an alert when it appears.
class AvisoSesion : public QFrame
{
    Q_OBJECT
public:
    explicit AvisoSesion(QWidget *parent = nullptr);

    static QString texto();

Q_SIGNALS:
    void descartado();

protected:
    void showEvent(QShowEvent *event) override;
};

} // namespace corvana
