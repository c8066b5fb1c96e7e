/*
 * Runs a coroutine detached: vigilar's frame owns the task after lanzar returns.
 */
#include "tarea.h"

#include <exception>

namespace corvana {

Q_LOGGING_CATEGORY(lcTarea, "corvana.tarea")

namespace {

// que is kept as a plain pointer and must outlive the task, as a literal does.
QCoro::Task<> vigilar(QCoro::Task<> tarea, const char *que)
{
    try {
        co_await std::move(tarea);
    } catch (const std::exception &e) {
        qCWarning(lcTarea) << que << "failed:" << e.what();
    } catch (...) {
        qCWarning(lcTarea) << que << "failed";
    }
}

} // namespace

void lanzar(QCoro::Task<> tarea, const char *que)
{
    vigilar(std::move(tarea), que);
}

} // namespace corvana
