/*
 * Implements the virtual-clock scheduler. post() and postDelayed() only store tasks under one
 * mutex, and nothing runs until a test calls runPending(), advance(), runUntil() or
 * runTasksUntil(); all of them drain work through takeNext(). Posted tasks always run before due
 * delayed ones. The clock now_ moves only in advance() and runTasksUntil(). The reported wall time
 * is a starting date plus the virtual time passed since that date was set, and the condition
 * variable lets runUntil() wake early when another thread posts.
 */
#include "support/VirtualScheduler.h"

#include "common/MainThread.h"

#include <QCoreApplication>

#include <algorithm>

namespace quillory::test {

// The wall clock starts at a fixed moment, so currentDateTime() is the same in every run, and
// wallStartAt_ starts at virtual time zero.
VirtualScheduler::VirtualScheduler()
    : wallStart_(QDateTime(QDate(2026, 1, 15), QTime(10, 0), Qt::UTC)) {
    // Registering in the constructor means a fixture only needs to hold one of these as a member
    // to take over MainThread's posts.
    MainThread::setScheduler(this);
}

VirtualScheduler::~VirtualScheduler() {
    MainThread::setScheduler(nullptr);
}

void VirtualScheduler::post(Task task) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(task));
    }
    // Wakes a runUntil() that is waiting in real time, so a task posted from another thread runs
    // without waiting out the 5 ms poll.
    posted_.notify_all();
}

TimerHandle VirtualScheduler::postDelayed(Duration delay, Task task) {
    // The handle gets the same flag the entry keeps; takeNext() and delayedCount() read it to tell
    // a cancelled entry.
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    {
        std::lock_guard lock(mutex_);
        // A negative delay is clamped to now, so the task runs on the next runPending().
        // nextOrder_ breaks ties: two postDelayed(1s) calls at the same now_ get orders 0 and 1
        // and run in that order.
        delayed_.push_back(Delayed{now_ + std::max(delay, Duration::zero()), nextOrder_++,
                                   std::move(task), cancelled});
    }
    posted_.notify_all();
    return TimerHandle(cancelled);
}

Scheduler::Clock::time_point VirtualScheduler::now() const {
    std::lock_guard lock(mutex_);
    return now_;
}

QDateTime VirtualScheduler::currentDateTime() const {
    std::lock_guard lock(mutex_);
    // Elapsed virtual time since the wall start was set, in whole milliseconds; after
    // advanceSeconds(1.5) from a fresh set it adds 1500 ms.
    auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now_ - wallStartAt_);
    return wallStart_.addMSecs(elapsed.count());
}

void VirtualScheduler::setCurrentDateTime(const QDateTime& dateTime) {
    std::lock_guard lock(mutex_);
    wallStart_ = dateTime;
    // Recording the virtual time of the change makes later advances count from the new date rather
    // than from zero.
    wallStartAt_ = now_;
}

std::size_t VirtualScheduler::delayedCount() const {
    std::lock_guard lock(mutex_);
    // Cancelled entries stay in delayed_ until they come due, so they are left out of the count.
    return static_cast<std::size_t>(std::count_if(
        delayed_.begin(), delayed_.end(), [](const Delayed& d) { return !d.cancelled->load(); }));
}

bool VirtualScheduler::takeNext(Task& task) {
    std::lock_guard lock(mutex_);
    // Posted tasks win over due delayed ones, which run only once the queue is empty.
    if (!queue_.empty()) {
        task = std::move(queue_.front());
        queue_.pop_front();
        return true;
    }
    // The earliest due delayed task; ties run in the order they were scheduled.
    auto best = delayed_.end();
    for (auto it = delayed_.begin(); it != delayed_.end(); ++it) {
        if (it->due > now_)
            continue;
        if (best == delayed_.end() || it->due < best->due ||
            (it->due == best->due && it->order < best->order))
            best = it;
    }
    if (best == delayed_.end())
        return false;
    // The cancel flag is read when the wrapper runs, not here, so a cancelled due entry is still
    // removed and counted by runPending() though its body is skipped.
    auto cancelled = best->cancelled;
    auto inner = std::move(best->task);
    delayed_.erase(best);
    task = [cancelled, inner = std::move(inner)] {
        if (!cancelled->load())
            inner();
    };
    return true;
}

int VirtualScheduler::runPending() {
    int count = 0;
    Task task;
    // takeNext() holds the lock only while picking, so a running task may post or schedule more
    // and the same loop picks them up; the loop ends only when the queue and the due set are both
    // empty.
    while (takeNext(task)) {
        task();
        ++count;
    }
    return count;
}

void VirtualScheduler::advance(Duration delay) {
    Clock::time_point target;
    {
        std::lock_guard lock(mutex_);
        // The target is fixed up front, so tasks scheduled during the advance for times past it
        // wait for a later call.
        target = now_ + delay;
    }
    runPending();
    for (;;) {
        // Each step moves the clock to the earliest deadline before the target, runs what is due
        // and repeats. For example, advance(10s) with tasks due at 3s and 7s runs them with now at
        // 3s and 7s, then stops at 10s.
        Clock::time_point nextDue = target;
        {
            std::lock_guard lock(mutex_);
            for (const auto& d : delayed_)
                if (d.due < nextDue)
                    nextDue = d.due;
            // max keeps the clock from going back when an entry is already overdue.
            now_ = std::max(now_, nextDue);
        }
        runPending();
        if (nextDue >= target)
            break;
    }
}

bool VirtualScheduler::runUntil(const std::function<bool()>& done,
                                std::chrono::milliseconds realTimeout) {
    const auto deadline = std::chrono::steady_clock::now() + realTimeout;
    for (;;) {
        // Real Qt events (network replies, queued signals) may be what the test waits for.
        QCoreApplication::processEvents();
        runPending();
        if (done())
            return true;
        std::unique_lock lock(mutex_);
        // The deadline is checked only after a pass that found done() false, so a condition
        // already met returns true even with a zero timeout.
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        // Sleeps at most 5 ms. Posts from other threads wake it through posted_, but Qt events do
        // not, so those are polled.
        posted_.wait_until(lock, std::min(deadline, std::chrono::steady_clock::now() +
                                                        std::chrono::milliseconds(5)));
    }
}

bool VirtualScheduler::runTasksUntil(const std::function<bool()>& done, Duration bound) {
    Clock::time_point deadline;
    {
        std::lock_guard lock(mutex_);
        // A negative bound is clamped to zero, which leaves exactly one pass of runPending()
        // before false.
        deadline = now_ + std::max(bound, Duration::zero());
    }
    for (;;) {
        runPending();
        if (done())
            return true;
        std::lock_guard lock(mutex_);
        Clock::time_point next = deadline;
        // Unlike in advance(), cancelled entries do not stop the clock here; the jump goes to the
        // next live deadline or to the bound.
        for (const auto& d : delayed_)
            if (!d.cancelled->load() && d.due < next)
                next = d.due;
        // The deadline is checked before the clock moves, so the last step lands on the deadline
        // and one more pass runs there. With bound 5s and a task at 2s: run at 0, jump to 2 and
        // run, jump to 5 and run, then false with the clock at 5.
        if (now_ >= deadline)
            return false;
        now_ = std::max(now_, next);
    }
}

} // namespace quillory::test
