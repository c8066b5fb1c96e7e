#include "ui/shell.h"

namespace corvana {

HomeShell::HomeShell(AppState &, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("homeShell"));
}

} // namespace corvana
