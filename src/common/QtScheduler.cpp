#include "common/QtScheduler.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>

namespace quillory {

struct QtScheduler::Delayed {
    Clock::time_point due;
    Task task;
    std::shared_ptr<std::atomic<bool>> cancelled;
    std::atomic<bool> taken{false};
};

void QtScheduler::post(Task task) {
    auto* app = QCoreApplication::instance();
    if (!app)
        return; // no event loop any more: the process is ending
    QMetaObject::invokeMethod(app, std::move(task), Qt::QueuedConnection);
    {
        std::lock_guard lock(tasks_->mutex);
        ++tasks_->postCount;
    }
    tasks_->posted.notify_all();
}

TimerHandle QtScheduler::postDelayed(Duration delay, Task task) {
    auto entry = std::make_shared<Delayed>();
    entry->due = Clock::now() + std::max(delay, Duration::zero());
    entry->task = std::move(task);
    entry->cancelled = std::make_shared<std::atomic<bool>>(false);
    {
        std::lock_guard lock(tasks_->mutex);
        tasks_->delayed.push_back(entry);
    }
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(delay);
    // Start the timer on the main thread, whichever thread asked.
    post([tasks = tasks_, ms, entry] {
        QTimer::singleShot(ms, QCoreApplication::instance(),
                           [tasks, entry] { tasks->runDelayed(entry); });
    });
    return TimerHandle(entry->cancelled);
}

void QtScheduler::Tasks::runDelayed(const std::shared_ptr<Delayed>& entry) {
    {
        std::lock_guard lock(mutex);
        std::erase(delayed, entry);
    }
    if (!entry->taken.exchange(true) && !entry->cancelled->load())
        entry->task();
}

void QtScheduler::Tasks::runDueDelayed() {
    std::vector<std::shared_ptr<Delayed>> due;
    {
        std::lock_guard lock(mutex);
        const auto now = Clock::now();
        for (const auto& entry : delayed)
            if (entry->due <= now)
                due.push_back(entry);
    }
    std::stable_sort(due.begin(), due.end(),
                     [](const auto& a, const auto& b) { return a->due < b->due; });
    for (const auto& entry : due)
        runDelayed(entry);
}

bool QtScheduler::runTasksUntil(const std::function<bool()>& done, Duration bound) {
    const auto deadline = Clock::now() + std::max(bound, Duration::zero());
    for (;;) {
        std::uint64_t seen = 0;
        {
            std::lock_guard lock(tasks_->mutex);
            seen = tasks_->postCount;
        }
        // Our tasks are the application object's posted calls; nothing else is delivered.
        if (auto* app = QCoreApplication::instance())
            QCoreApplication::sendPostedEvents(app, QEvent::MetaCall);
        tasks_->runDueDelayed();
        if (done())
            return true;
        std::unique_lock lock(tasks_->mutex);
        if (Clock::now() >= deadline)
            return false;
        auto wake = deadline;
        for (const auto& entry : tasks_->delayed)
            if (!entry->taken && !entry->cancelled->load())
                wake = std::min(wake, entry->due);
        tasks_->posted.wait_until(lock, wake, [&] { return tasks_->postCount != seen; });
    }
}

} // namespace quillory
