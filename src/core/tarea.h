#pragma once

#include <QCoroTask>
#include <QLoggingCategory>

namespace corvana {

Q_DECLARE_LOGGING_CATEGORY(lcTarea)

// Starts a task nobody waits for. A failure that escapes it must not end the
// program: it is reported on the console (never in the user's log) and goes no further.
void lanzar(QCoro::Task<> tarea, const char *que);

} // namespace corvana
