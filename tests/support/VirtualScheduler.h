#pragma once

#include "common/Scheduler.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

namespace quillory::test {

// A main-thread scheduler on a virtual clock. Nothing runs until the test says so:
// runPending() runs every posted task (and those they post) plus delayed tasks that are due;
// advance(d) moves the clock forward, running each delayed task at its own deadline in order.
// Tasks may be posted from other threads; runUntil() waits (in real time, bounded) for them.
// Constructing one installs it as the main scheduler; destroying it restores the Qt one.
// Unlike the program's scheduler it lets a task's exception out of the call that ran the task,
// so that the test fails where the task threw.
class VirtualScheduler : public Scheduler {
public:
    VirtualScheduler();
    ~VirtualScheduler() override;

    void post(Task task) override;
    TimerHandle postDelayed(Duration delay, Task task) override;
    Clock::time_point now() const override;
    QDateTime currentDateTime() const override;
    using Scheduler::post;
    using Scheduler::postDelayed;

    // Runs posted and due tasks until none is left; returns how many ran.
    int runPending();
    void advance(Duration delay);
    void advanceSeconds(double seconds) { advance(Scheduler::seconds(seconds)); }
    // Runs pending tasks until `done` holds or `realTimeout` passes; true when it holds.
    bool runUntil(const std::function<bool()>& done,
                  std::chrono::milliseconds realTimeout = std::chrono::seconds(10));
    // The program's end waiting for its work, on the virtual clock: runs what is pending and
    // moves the clock on from one delayed task to the next until `done` holds or `bound` has
    // passed (the clock then stands at the bound).
    bool runTasksUntil(const std::function<bool()>& done, Duration bound) override;
    void setCurrentDateTime(const QDateTime& dateTime);
    std::size_t delayedCount() const;

private:
    struct Delayed {
        Clock::time_point due;
        std::uint64_t order;
        Task task;
        std::shared_ptr<std::atomic<bool>> cancelled;
    };
    bool takeNext(Task& task);

    mutable std::mutex mutex_;
    std::condition_variable posted_;
    std::deque<Task> queue_;
    std::vector<Delayed> delayed_;
    std::uint64_t nextOrder_ = 0;
    Clock::time_point now_{};
    QDateTime wallStart_;
    Clock::time_point wallStartAt_{};
};

} // namespace quillory::test
