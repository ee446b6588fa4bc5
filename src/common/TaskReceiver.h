#pragma once

#include <QObject>

#include <functional>

namespace quillory {

// A QObject that runs the tasks other threads hand it on the thread it lives on, one at a time in
// the order they were posted, from that thread's event loop. A task still waiting when the
// receiver is destroyed is dropped without running.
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
    // Runs `task` on the receiver's thread and returns once it has run; the task may delete the
    // receiver. Never call it on the receiver's own thread, whose event loop must be running.
    void postAndWait(Task task);

protected:
    // Receives the tasks. Final: nothing else may post custom events to a receiver.
    void customEvent(QEvent* event) final;
};

} // namespace quillory
