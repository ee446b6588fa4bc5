#pragma once

#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace quillory {

// A private serial queue: tasks run one at a time, in order, on one background thread.
// Destroying the queue runs what is already queued, then joins the thread.
// A task that throws ends there; the log says so and the next task runs (GuardedTask).
class SerialQueue {
public:
    using Task = std::function<void()>;

    explicit SerialQueue(QString label);
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const QString& label() const { return label_; }
    void async(Task task);
    // Runs `task` on the queue and waits for it. Never call from a task of the same queue.
    void sync(const Task& task);
    // Waits until every task queued so far has run.
    void waitUntilIdle();
    bool isCurrent() const { return std::this_thread::get_id() == thread_.get_id(); }

private:
    void run();

    QString label_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<Task> tasks_;
    bool running_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace quillory
