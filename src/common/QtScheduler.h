#pragma once

#include "common/Scheduler.h"

namespace quillory {

// The main scheduler of the running program: tasks run on the thread of the QCoreApplication.
class QtScheduler : public Scheduler {
public:
    void post(Task task) override;
    TimerHandle postDelayed(Duration delay, Task task) override;
    Clock::time_point now() const override { return Clock::now(); }
    QDateTime currentDateTime() const override { return QDateTime::currentDateTime(); }
    using Scheduler::post;
    using Scheduler::postDelayed;
};

} // namespace quillory
