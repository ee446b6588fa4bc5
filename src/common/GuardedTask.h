#pragma once

#include <functional>

namespace quillory {

// Runs a queued task so that an exception it throws ends that task only: the exception is logged
// with its message and the caller goes on with the next task. Every place that runs queued work
// (the event loops' task receivers, the main scheduler's timers and its end-of-program run, the
// serial queues and the background tasks) runs it through here: out of Qt's event delivery or out
// of a thread's function an exception would reach std::terminate, and the tasks queued after it
// would never run.
class GuardedTask {
public:
    GuardedTask() = delete;

    // True when `task` returned; false when it threw (and the log says what).
    static bool run(const std::function<void()>& task) noexcept;
};

} // namespace quillory
