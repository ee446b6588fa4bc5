#pragma once

#include <QDateTime>
#include <QObject>
#include <QPointer>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

namespace quillory {

// A handle to a delayed task; cancel() before it runs and it never runs. Copies share the task.
class TimerHandle {
public:
    TimerHandle() = default;
    explicit TimerHandle(std::shared_ptr<std::atomic<bool>> cancelled)
        : cancelled_(std::move(cancelled)) {}
    void cancel() {
        if (cancelled_)
            cancelled_->store(true);
    }
    bool isCancelled() const { return cancelled_ && cancelled_->load(); }
    bool isValid() const { return static_cast<bool>(cancelled_); }

private:
    std::shared_ptr<std::atomic<bool>> cancelled_;
};

// Runs work on the main thread: posted tasks in first-in first-out order, delayed tasks after
// their delay. Posting is allowed from any thread. In the program a task that throws ends there:
// the log says so and the tasks after it still run (GuardedTask). The program uses the Qt event
// loop (QtScheduler); tests use a virtual clock (VirtualScheduler) so no test waits real seconds.
class Scheduler {
public:
    using Task = std::function<void()>;
    using Clock = std::chrono::steady_clock;
    using Duration = std::chrono::nanoseconds;

    virtual ~Scheduler() = default;

    virtual void post(Task task) = 0;
    virtual TimerHandle postDelayed(Duration delay, Task task) = 0;
    // Monotonic time, for measuring intervals.
    virtual Clock::time_point now() const = 0;
    // Wall-clock time, for timestamps the user sees or that are stored.
    virtual QDateTime currentDateTime() const = 0;
    // For the end of the program, once the event loop has stopped: runs the posted and delayed
    // tasks on the calling (main) thread until `done` holds or `bound` has passed on this
    // scheduler's clock. True when `done` holds.
    virtual bool runTasksUntil(const std::function<bool()>& done, Duration bound) = 0;

    // The same, skipped when `owner` has been destroyed by the time the task runs.
    void post(QObject* owner, Task task);
    TimerHandle postDelayed(Duration delay, QObject* owner, Task task);

    // Rounded to the nearest nanosecond: truncating would make 0.29 s one nanosecond short, and
    // two such steps would then fall short of a 0.58 s deadline.
    static Duration seconds(double s) {
        return std::chrono::round<Duration>(std::chrono::duration<double>(s));
    }
};

} // namespace quillory
