#include "common/QtScheduler.h"

#include "common/TaskReceiver.h"

#include <QCoreApplication>
#include <QTimer>

namespace quillory {

QtScheduler::QtScheduler()
    : receiver_(std::make_unique<TaskReceiver>()) {
    // The first thread to ask for the main scheduler may be a worker.
    if (auto* app = QCoreApplication::instance())
        receiver_->moveToThread(app->thread());
}

QtScheduler::~QtScheduler() = default;

void QtScheduler::post(Task task) {
    if (!QCoreApplication::instance())
        return; // no event loop any more: the process is ending
    receiver_->post(std::move(task));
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
