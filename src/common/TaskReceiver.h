#pragma once

#include <QObject>

#include <chrono>
#include <functional>

namespace quillory {

// A QObject that runs the tasks other threads hand it on the thread it lives on, one at a time in
// the order they were posted, from that thread's event loop. A task still waiting when the
// receiver is destroyed is dropped without running. A task that throws ends there; the log says
// so and the next task runs (GuardedTask).
//
// Why not a queued QMetaObject::invokeMethod: Qt passes a posted event to the receiving thread
// under a lock inside its own library, where ThreadSanitizer cannot see it, so every task's
// captures would be reported as racing with the thread that made them, or would need a
// suppression broad enough to hide real races too. Here each task is published with a release
// store that the receiving thread acquires before it touches the task: the sanitizer sees the
// hand-over, and still reports whatever the posting thread changes after posting.
class TaskReceiver : public QObject {
public:
    using Task = std::function<void()>;

    explicit TaskReceiver(QObject* parent = nullptr);

    // Callable from any thread.
    void post(Task task);
    // Runs `task` on the receiver's thread and waits until it has run, at most `bound`; the task
    // may delete the receiver. True once it has run (a task that threw included). False, with an
    // error in the log, when it was dropped unrun (the receiver or its thread went first) or had
    // not run within `bound` (it may still run later: what it uses must outlive it). Never call it
    // on the receiver's own thread.
    bool postAndWait(Task task, std::chrono::milliseconds bound);

protected:
    // Receives the tasks. Final: nothing else may post custom events to a receiver.
    void customEvent(QEvent* event) final;
};

} // namespace quillory
