#include "common/QtScheduler.h"

#include <QCoreApplication>
#include <QTimer>

namespace quillory {

void QtScheduler::post(Task task) {
    auto* app = QCoreApplication::instance();
    if (!app)
        return; // no event loop any more: the process is ending
    QMetaObject::invokeMethod(app, std::move(task), Qt::QueuedConnection);
}

TimerHandle QtScheduler::postDelayed(Duration delay, Task task) {
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(delay);
    // Start the timer on the main thread, whichever thread asked.
    post([ms, cancelled, task = std::move(task)]() mutable {
        QTimer::singleShot(ms, QCoreApplication::instance(), [cancelled, task = std::move(task)] {
            if (!cancelled->load())
                task();
        });
    });
    return TimerHandle(cancelled);
}

} // namespace quillory
