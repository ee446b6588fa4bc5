#pragma once

#include "common/Scheduler.h"

#include <memory>

namespace quillory {

class TaskReceiver;

// The main scheduler of the running program: tasks run on the thread of the QCoreApplication.
// Create it once the application exists, on any thread.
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
    using Scheduler::post;
    using Scheduler::postDelayed;

private:
    // On the application's thread.
    std::unique_ptr<TaskReceiver> receiver_;
};

} // namespace quillory
