/*
 * Ties posted and delayed tasks to an owning QObject.
 */
#include "common/Scheduler.h"

namespace quillory {

void Scheduler::post(QObject* owner, Task task) {
    post([guard = QPointer<QObject>(owner), task = std::move(task)] {
        // Checked when the task runs: the QPointer turns null once the owner is destroyed.
        if (guard)
            task();
    });
}

TimerHandle Scheduler::postDelayed(Duration delay, QObject* owner, Task task) {
    return postDelayed(delay, [guard = QPointer<QObject>(owner), task = std::move(task)] {
        if (guard)
            task();
    });
}

} // namespace quillory
