#include "common/TaskReceiver.h"

#include <QCoreApplication>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace quillory {
namespace {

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
    receiver->postAndWait([&] { ranOn = QThread::currentThread(); });
    EXPECT_EQ(ranOn, &thread);
    // The task may delete the receiver it runs on.
    receiver->postAndWait([receiver] { delete receiver; });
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

} // namespace
} // namespace quillory
