#pragma once

#include "common/Scheduler.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace quillory {

class TaskReceiver;

// The main scheduler of the running program: tasks run on the thread of the QCoreApplication.
// Create it once the application exists, on any thread. Delayed tasks are kept here as well as in
// Qt's timers, so that runTasksUntil() can run them without the event loop: it delivers only the
// tasks posted through this scheduler, never window system events, user input or another object's
// queued signals.
class QtScheduler : public Scheduler {
public:
    QtScheduler();
    ~QtScheduler() override;
    QtScheduler(const QtScheduler&) = delete;
    QtScheduler& operator=(const QtScheduler&) = delete;

    void post(Task task) override;
    TimerHandle postDelayed(Duration delay, Task task) override;
    Clock::time_point now() const override { return Clock::now(); }
    QDateTime currentDateTime() const override { return QDateTime::currentDateTime(); }
    bool runTasksUntil(const std::function<bool()>& done, Duration bound) override;
    using Scheduler::post;
    using Scheduler::postDelayed;

private:
    // On the application's thread.
    std::unique_ptr<TaskReceiver> receiver_;

    struct Delayed;
    // Shared with the Qt timers, which may fire after this scheduler is gone.
    struct Tasks {
        std::mutex mutex;
        std::condition_variable posted;
        std::uint64_t postCount = 0;
        std::vector<std::shared_ptr<Delayed>> delayed;

        // Takes `entry` out of the waiting ones and runs it, unless it has run or was cancelled.
        void runDelayed(const std::shared_ptr<Delayed>& entry);
        void runDueDelayed();
    };
    std::shared_ptr<Tasks> tasks_ = std::make_shared<Tasks>();
};

} // namespace quillory
