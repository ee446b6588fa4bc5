#include "common/TaskReceiver.h"

#include "common/GuardedTask.h"
#include "common/Logger.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>

#include <atomic>
#include <future>
#include <memory>

namespace quillory {

namespace {

QEvent::Type taskEventType() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

// One posted task. Made and published on the posting thread; the receiving thread acquires it
// before reading any of it, its type included.
class TaskEvent : public QEvent {
public:
    explicit TaskEvent(TaskReceiver::Task task)
        : QEvent(taskEventType())
        , task_(std::move(task)) {
        published_.store(true, std::memory_order_release);
    }
    // An event that was never delivered (its receiver went first) is freed on whichever thread
    // destroys the receiver.
    ~TaskEvent() override { acquire(); }
    TaskEvent(const TaskEvent&) = delete;
    TaskEvent& operator=(const TaskEvent&) = delete;

    void run() {
        acquire();
        Q_ASSERT(type() == taskEventType());
        GuardedTask::run(task_);
    }

private:
    void acquire() const {
        [[maybe_unused]] const bool published = published_.load(std::memory_order_acquire);
    }

    TaskReceiver::Task task_;
    std::atomic<bool> published_{false};
};

} // namespace

TaskReceiver::TaskReceiver(QObject* parent)
    : QObject(parent) {}

void TaskReceiver::post(Task task) {
    QCoreApplication::postEvent(this, new TaskEvent(std::move(task)));
}

bool TaskReceiver::postAndWait(Task task, std::chrono::milliseconds bound) {
    Q_ASSERT(QThread::currentThread() != thread());
    // Only the task holds the promise: a task dropped unrun breaks it, which ends the wait.
    auto ran = std::make_shared<std::promise<void>>();
    std::future<void> done = ran->get_future();
    post([task = std::move(task), ran = std::move(ran)] {
        GuardedTask::run(task);
        ran->set_value();
    });
    if (done.wait_for(bound) != std::future_status::ready) {
        Logger::ui().error("別スレッドの処理が %lld ms 以内に終わりませんでした",
                           static_cast<long long>(bound.count()));
        return false;
    }
    try {
        done.get();
        return true;
    } catch (const std::future_error&) {
        Logger::ui().error("別スレッドの処理が実行されないまま破棄されました");
        return false;
    }
}

void TaskReceiver::customEvent(QEvent* event) {
    static_cast<TaskEvent*>(event)->run();
}

} // namespace quillory
