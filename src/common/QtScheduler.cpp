/*
 * Runs tasks on the application's thread. post() hands each task to the receiver living on that
 * thread and raises a counter that wakes a waiting runTasksUntil(). postDelayed() records the
 * entry in the shared Tasks list and, from the main thread, starts a single-shot Qt timer for it.
 * The timer or runDueDelayed(), whichever comes first, runs an entry. runTasksUntil() repeats a
 * cycle: deliver the receiver's events, run due entries, check `done`, then sleep until the next
 * post, the nearest pending due time or the deadline.
 */
#include "common/QtScheduler.h"

#include "common/GuardedTask.h"
#include "common/TaskReceiver.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>

namespace quillory {

// The cancellation flag is shared with the TimerHandle given to the caller. `taken` is set by
// whichever path reaches the entry first.
struct QtScheduler::Delayed {
    Clock::time_point due;
    Task task;
    std::shared_ptr<std::atomic<bool>> cancelled;
    std::atomic<bool> taken{false};
};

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
    // Rounded up so the Qt timer does not fire before `due`; for example, 1.2 ms becomes 2 ms.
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
        // Taken out of the list before running, so runTasksUntil() stops counting it when it
        // chooses when to wake.
        std::erase(delayed, entry);
    }
    // The exchange runs the task at most once, even when the timer and runDueDelayed() both reach
    // the entry.
    if (!entry->taken.exchange(true) && !entry->cancelled->load())
        GuardedTask::run(entry->task);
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
    // A stable sort keeps entries with the same due time in the order they were posted, because
    // the list was filled in that order.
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
            // The count is read before delivering, so a post made during delivery or during done()
            // changes it and the wait below returns at once.
            seen = tasks_->postCount;
        }
        // Our tasks are the receiver's events; nothing else is delivered.
        if (QCoreApplication::instance())
            QCoreApplication::sendPostedEvents(receiver_.get());
        tasks_->runDueDelayed();
        if (done())
            return true;
        std::unique_lock lock(tasks_->mutex);
        // Checked only after one full pass, so a zero bound still delivers what was already
        // posted.
        if (Clock::now() >= deadline)
            return false;
        // Wakes for the earliest live entry. With the deadline 500 ms away and an entry due in 20
        // ms, the thread wakes after 20 ms to run that entry.
        auto wake = deadline;
        for (const auto& entry : tasks_->delayed)
            if (!entry->taken && !entry->cancelled->load())
                wake = std::min(wake, entry->due);
        tasks_->posted.wait_until(lock, wake, [&] { return tasks_->postCount != seen; });
    }
}

} // namespace quillory
