#include "common/TaskReceiver.h"

#include "support/LogCapture.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>

namespace quillory {
namespace {

// Far beyond any task of these tests; a wait that needs it has failed.
constexpr std::chrono::milliseconds kLongBound = std::chrono::minutes(10);

// The event dispatcher of a thread that never starts: it only tells when an event was posted to
// an object of that thread, which is what a test needs to act right after a post.
class PostWatchingDispatcher : public QAbstractEventDispatcher {
public:
    std::future<void> nextPost() {
        posted_ = std::promise<void>();
        told_ = false;
        return posted_.get_future();
    }

    void wakeUp() override {
        if (!told_.exchange(true))
            posted_.set_value();
    }
    bool processEvents(QEventLoop::ProcessEventsFlags) override { return false; }
    void registerSocketNotifier(QSocketNotifier*) override {}
    void unregisterSocketNotifier(QSocketNotifier*) override {}
    void registerTimer(int, qint64, Qt::TimerType, QObject*) override {}
    bool unregisterTimer(int) override { return false; }
    bool unregisterTimers(QObject*) override { return false; }
    QList<TimerInfo> registeredTimers(QObject*) const override { return {}; }
    int remainingTime(int) override { return -1; }
    void interrupt() override {}

private:
    std::promise<void> posted_;
    std::atomic<bool> told_{true};
};

TEST(TaskReceiver, RunsTasksFromOtherThreadsOnItsOwnInTheOrderPosted) {
    TaskReceiver receiver;
    QList<int> order;
    bool allOnMainThread = true;
    std::thread([&] {
        for (int i = 0; i < 3; ++i)
            receiver.post([&, i] {
                order << i;
                allOnMainThread &= QThread::currentThread() == qApp->thread();
            });
    }).join();
    EXPECT_TRUE(order.isEmpty()) << "tasks wait for the receiver's event loop";
    EXPECT_TRUE(QTest::qWaitFor([&] { return order.size() == 3; }, 5000));
    EXPECT_EQ(order, (QList<int>{0, 1, 2}));
    EXPECT_TRUE(allOnMainThread);
}

TEST(TaskReceiver, PostAndWaitReturnsOnceTheTaskRanOnTheReceiversThread) {
    QThread thread;
    auto* receiver = new TaskReceiver;
    receiver->moveToThread(&thread);
    thread.start();
    QThread* ranOn = nullptr;
    EXPECT_TRUE(receiver->postAndWait([&] { ranOn = QThread::currentThread(); }, kLongBound));
    EXPECT_EQ(ranOn, &thread);
    // The task may delete the receiver it runs on.
    EXPECT_TRUE(receiver->postAndWait([receiver] { delete receiver; }, kLongBound));
    thread.quit();
    thread.wait();
}

TEST(TaskReceiver, ATaskStillQueuedWhenTheReceiverGoesIsDroppedUnrun) {
    auto captured = std::make_shared<int>(0);
    bool ran = false;
    {
        TaskReceiver receiver;
        receiver.post([&ran, captured] { ran = true; });
        EXPECT_EQ(captured.use_count(), 2);
    }
    QCoreApplication::processEvents();
    EXPECT_FALSE(ran);
    EXPECT_EQ(captured.use_count(), 1) << "the dropped task released what it held";
}

// A task that cannot run ends the wait for it, with a line in the log: dropped unrun when its
// receiver goes, or still waiting at the bound.
TEST(TaskReceiver, PostAndWaitEndsWhenItsTaskIsDroppedOrLate) {
    test::LogCapture logs;
    // A thread that never starts leaves its dispatcher to whoever set it: this one goes last.
    auto dispatcher = std::make_unique<PostWatchingDispatcher>();
    QThread neverStarted;
    neverStarted.setEventDispatcher(dispatcher.get());
    bool ran = false;

    auto* receiver = new TaskReceiver;
    receiver->moveToThread(&neverStarted);
    std::future<void> posted = dispatcher->nextPost();
    std::future<bool> waited = std::async(
        std::launch::async, [&] { return receiver->postAndWait([&] { ran = true; }, kLongBound); });
    posted.wait();
    delete receiver; // drops the task unrun
    EXPECT_FALSE(waited.get());
    EXPECT_TRUE(logs.contains(QStringLiteral("UI"), LogLevel::Error,
                              QStringLiteral("別スレッドの処理が実行されないまま破棄されました")))
        << logs.lines().join('\n').toStdString();

    logs.clear();
    receiver = new TaskReceiver;
    receiver->moveToThread(&neverStarted);
    EXPECT_FALSE(receiver->postAndWait([&] { ran = true; }, std::chrono::milliseconds(0)));
    EXPECT_TRUE(logs.contains(QStringLiteral("UI"), LogLevel::Error,
                              QStringLiteral("別スレッドの処理が 0 ms 以内に終わりませんでした")))
        << logs.lines().join('\n').toStdString();
    delete receiver;
    EXPECT_FALSE(ran);
}

// A task that throws ends there: the log says why, the tasks after it run, and a wait for it ends.
TEST(TaskReceiver, ATaskThatThrowsIsLoggedAndTheNextOneRuns) {
    test::LogCapture logs;
    QThread thread;
    auto* receiver = new TaskReceiver;
    receiver->moveToThread(&thread);
    thread.start();
    bool nextRan = false;
    receiver->post([] { throw std::runtime_error("posted task failed"); });
    EXPECT_TRUE(
        receiver->postAndWait([] { throw std::runtime_error("awaited task failed"); }, kLongBound));
    EXPECT_TRUE(receiver->postAndWait([&] { nextRan = true; }, kLongBound));
    EXPECT_TRUE(nextRan);
    const QString failed = QStringLiteral("処理中に例外が発生したため、この処理を中断しました: %1");
    EXPECT_EQ(logs.messages(QStringLiteral("UI"), LogLevel::Error),
              (QStringList{failed.arg("posted task failed"), failed.arg("awaited task failed")}));
    EXPECT_TRUE(receiver->postAndWait([receiver] { delete receiver; }, kLongBound));
    thread.quit();
    thread.wait();
}

} // namespace
} // namespace quillory
