#include "ui/login_page.h"

namespace corvana {

LoginPage::LoginPage(AppState &, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("loginPage"));
}

} // namespace corvana
