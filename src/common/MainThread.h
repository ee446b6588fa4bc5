#pragma once

#include "common/Scheduler.h"

namespace quillory {

// Access to the scheduler of the main thread. Until a test installs its own, this is the Qt
// event loop's.
class MainThread {
public:
    static Scheduler& scheduler();
    // Installs `scheduler` (not owned); nullptr restores the Qt one.
    static void setScheduler(Scheduler* scheduler);

    static void post(Scheduler::Task task) { scheduler().post(std::move(task)); }
    static TimerHandle after(double seconds, Scheduler::Task task) {
        return scheduler().postDelayed(Scheduler::seconds(seconds), std::move(task));
    }
    static TimerHandle after(double seconds, QObject* owner, Scheduler::Task task) {
        return scheduler().postDelayed(Scheduler::seconds(seconds), owner, std::move(task));
    }
    // True on the thread that runs the main scheduler's tasks.
    static bool isCurrent();
};

} // namespace quillory
