#include "common/TaskReceiver.h"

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
        task_();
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

void TaskReceiver::postAndWait(Task task) {
    Q_ASSERT(QThread::currentThread() != thread());
    auto ran = std::make_shared<std::promise<void>>();
    std::future<void> done = ran->get_future();
    post([task = std::move(task), ran] {
        task();
        ran->set_value();
    });
    done.wait();
}

void TaskReceiver::customEvent(QEvent* event) {
    static_cast<TaskEvent*>(event)->run();
}

} // namespace quillory
