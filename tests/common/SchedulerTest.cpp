/*
 * Tests the two schedulers behind MainThread. test::VirtualScheduler, once constructed, receives
 * what MainThread::post and MainThread::after hand it and runs tasks only when the test asks, on a
 * clock that moves only when advanced. QtScheduler is the program's scheduler on the Qt event
 * loop. Its tests check delivery on the main thread, and check that runTasksUntil runs only its
 * own tasks without the event loop and carries on past a task that throws.
 */
#include "common/MainThread.h"
#include "common/QtScheduler.h"

#include "support/LogCapture.h"
#include "support/VirtualScheduler.h"

#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <thread>

namespace quillory {
namespace {

using test::VirtualScheduler;

TEST(VirtualScheduler, PostedTasksRunFirstInFirstOutOnlyWhenAsked) {
    VirtualScheduler sched;
    QStringList order;
    MainThread::post([&] {
        order << "a";
        MainThread::post([&] { order << "c (posted by a)"; });
    });
    MainThread::post([&] { order << "b"; });
    EXPECT_TRUE(order.isEmpty());
    // Three, not two: c, posted by a during the run, runs in the same call after b.
    EXPECT_EQ(sched.runPending(), 3);
    EXPECT_EQ(order, (QStringList{"a", "b", "c (posted by a)"}));
}

TEST(VirtualScheduler, DelayedTasksRunAtTheirDeadlinesInOrder) {
    VirtualScheduler sched;
    const auto start = sched.now();
    QStringList order;
    auto at = [&](const char* name) {
        return [&, name] {
            order << QStringLiteral("%1@%2").arg(name).arg(
                std::chrono::duration<double>(sched.now() - start).count());
        };
    };
    // Deadlines are 0.3 s for point3, 0.3 + 1.0 = 1.3 s for chained, and 2 s for both two tasks in
    // posting order; each task sees the clock at its own deadline, not at the end of the step,
    // which is why five reports @5 after a 10 s step.
    MainThread::after(5.0, at("five"));
    MainThread::after(0.3, at("point3"));
    MainThread::after(2.0, at("twoFirst"));
    MainThread::after(2.0, at("twoSecond"));
    MainThread::after(0.3, [&] { MainThread::after(1.0, at("chained")); });

    sched.advanceSeconds(0.29);
    EXPECT_TRUE(order.isEmpty());
    sched.advanceSeconds(2.0);
    EXPECT_EQ(order, (QStringList{"point3@0.3", "chained@1.3", "twoFirst@2", "twoSecond@2"}));
    sched.advanceSeconds(10);
    EXPECT_EQ(order.last(), "five@5");
    EXPECT_EQ(sched.delayedCount(), 0u);
    // The expected reading lies past the start by the sum of the three steps, 0.29 + 2 + 10 =
    // 12.29 s.
    EXPECT_EQ(sched.currentDateTime(),
              QDateTime(QDate(2026, 1, 15), QTime(10, 0, 12, 290), Qt::UTC));
}

TEST(VirtualScheduler, StepsInDecimalSecondsAddUpToTheirDeadline) {
    VirtualScheduler sched;
    bool fired = false;
    // Two 0.29 s steps must together reach the 0.58 s deadline, so converting each decimal step to
    // the clock's units cannot leave the sum short of it.
    MainThread::after(0.58, [&] { fired = true; });
    sched.advanceSeconds(0.29);
    EXPECT_FALSE(fired);
    sched.advanceSeconds(0.29);
    EXPECT_TRUE(fired);
}

TEST(VirtualScheduler, CancelledTasksNeverRun) {
    VirtualScheduler sched;
    int runs = 0;
    TimerHandle handle = MainThread::after(2.0, [&] { ++runs; });
    TimerHandle copy = handle;
    MainThread::after(3.0, [&] { ++runs; });
    EXPECT_EQ(sched.delayedCount(), 2u);
    // Cancelling through the copy removes the task from the queue at once, seen in the count
    // dropping from 2 to 1 before any time passes.
    copy.cancel(); // copies share the task
    EXPECT_TRUE(handle.isCancelled());
    EXPECT_EQ(sched.delayedCount(), 1u);
    sched.advanceSeconds(5);
    EXPECT_EQ(runs, 1);
    TimerHandle empty;
    empty.cancel(); // a default handle is harmless
    EXPECT_FALSE(empty.isValid());
}

TEST(VirtualScheduler, OwnerGuardedTasksAreSkippedOnceTheOwnerIsGone) {
    VirtualScheduler sched;
    auto owner = std::make_unique<QObject>();
    QObject survivor;
    QStringList ran;
    MainThread::after(1.0, owner.get(), [&] { ran << "delayed, owner gone"; });
    sched.post(owner.get(), [&] { ran << "posted, owner gone"; });
    MainThread::after(1.0, &survivor, [&] { ran << "delayed, owner alive"; });
    sched.post(&survivor, [&] { ran << "posted, owner alive"; });
    owner.reset();
    sched.advanceSeconds(1.0);
    // The owner was destroyed before the clock moved, so both of its tasks are skipped; within the
    // same advance the posted survivor task runs before the delayed one.
    EXPECT_EQ(ran, (QStringList{"posted, owner alive", "delayed, owner alive"}));
}

TEST(VirtualScheduler, WaitsForWorkPostedByOtherThreads) {
    VirtualScheduler sched;
    bool done = false;
    std::thread worker([] { MainThread::post([] {}); });
    std::thread finisher([&] { MainThread::post([&] { done = true; }); });
    worker.join();
    // runUntil waits for tasks posted from other threads, here the finisher's, which may not yet
    // be queued when it starts.
    EXPECT_TRUE(sched.runUntil([&] { return done; }));
    finisher.join();
    EXPECT_TRUE(MainThread::isCurrent());
    bool onWorker = true;
    std::thread([&] { onWorker = MainThread::isCurrent(); }).join();
    EXPECT_FALSE(onWorker);
}

// What the end of the program waits with: the clock moves on from task to task, up to the bound.
TEST(VirtualScheduler, RunTasksUntilMovesTheClockOnlyAsFarAsNeeded) {
    VirtualScheduler sched;
    const auto start = sched.now();
    int stage = 0;
    MainThread::after(1.0, [&] {
        stage = 1;
        MainThread::after(0.5, [&] { MainThread::post([&] { stage = 2; }); });
    });
    MainThread::after(9.0, [&] { stage = 9; });
    // At 1.0 s stage becomes 1 and a 0.5 s task is scheduled; at 1.5 s that task posts the one
    // setting stage 2, and the call stops there instead of moving on to the bound.
    EXPECT_TRUE(sched.runTasksUntil([&] { return stage == 2; }, Scheduler::seconds(5)));
    EXPECT_EQ(sched.now() - start, Scheduler::seconds(1.5));
    EXPECT_TRUE(sched.runTasksUntil([&] { return stage == 2; }, Scheduler::seconds(5)));
    EXPECT_EQ(sched.now() - start, Scheduler::seconds(1.5));
    // The bound counts from the call's start, 1.5 + 5 = 6.5 s, short of the task at 9 s, so the
    // call returns false with stage still 2.
    EXPECT_FALSE(sched.runTasksUntil([&] { return stage == 9; }, Scheduler::seconds(5)));
    EXPECT_EQ(sched.now() - start, Scheduler::seconds(6.5));
    EXPECT_EQ(stage, 2);
}

// The same on the program's scheduler, after its event loop has stopped: only the tasks posted
// through it run, the delayed ones at their time; window-system events and other objects'
// queued calls wait.
TEST(QtScheduler, RunTasksUntilRunsOnlyItsOwnTasksWithoutTheEventLoop) {
    QtScheduler qt;
    QStringList order;
    std::thread([&] { qt.post([&] { order << "from worker"; }); }).join();
    // The worker posts only once the delayed task has run, so the order does not hang on how
    // busy the machine is.
    std::atomic<bool> delayedRan{false};
    qt.postDelayed(Scheduler::seconds(0.02), [&] {
        order << "delayed";
        delayedRan = true;
    });
    qt.postDelayed(Scheduler::seconds(0.01), [&] { order << "cancelled"; }).cancel();
    QObject other;
    // A queued call on an unrelated object, which runTasksUntil must leave for the event loop.
    QMetaObject::invokeMethod(
        &other, [&] { order << "another object's call"; }, Qt::QueuedConnection);
    std::thread later([&] {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!delayedRan && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::yield();
        qt.post([&] { order << "posted during the wait"; });
    });
    EXPECT_TRUE(qt.runTasksUntil([&] { return order.contains("posted during the wait"); },
                                 Scheduler::seconds(5)));
    later.join();
    EXPECT_EQ(order, (QStringList{"from worker", "delayed", "posted during the wait"}));

    const auto began = Scheduler::Clock::now();
    // With a condition that never holds, the call runs until its bound and then returns false.
    EXPECT_FALSE(qt.runTasksUntil([] { return false; }, Scheduler::seconds(0.05)));
    EXPECT_GE(Scheduler::Clock::now() - began, Scheduler::seconds(0.05));
    // Delivering the held-back call now shows it was only waiting, not dropped.
    QCoreApplication::sendPostedEvents(&other);
    EXPECT_EQ(order.last(), "another object's call");
}

// The end of the program runs its tasks without the event loop: a posted or delayed task that
// throws ends there with a line in the log, and the tasks after it still run.
TEST(QtScheduler, RunTasksUntilGoesOnPastATaskThatThrows) {
    test::LogCapture logs;
    QtScheduler qt;
    QStringList order;
    qt.post([] { throw std::runtime_error("posted"); });
    qt.post([&] { order << "after the posted one"; });
    qt.postDelayed(Scheduler::seconds(0), [] { throw std::runtime_error("delayed"); });
    qt.postDelayed(Scheduler::seconds(0), [&] { order << "after the delayed one"; });
    EXPECT_TRUE(qt.runTasksUntil([&] { return order.size() == 2; }, Scheduler::seconds(60)));
    EXPECT_EQ(order, (QStringList{"after the posted one", "after the delayed one"}));
    // The logged text is the fixed message followed by the exception's what(), once per throwing
    // task, on the UI category at error level.
    const QString failed = QStringLiteral("処理中に例外が発生したため、この処理を中断しました: %1");
    EXPECT_EQ(logs.messages(QStringLiteral("UI"), LogLevel::Error),
              (QStringList{failed.arg("posted"), failed.arg("delayed")}));
}

// The real scheduler of the program, on the Qt event loop.
TEST(QtScheduler, DeliversPostedAndDelayedTasksOnTheMainThread) {
    QtScheduler qt;
    QStringList order;
    bool mainThread = true;
    std::thread([&] {
        qt.post([&] {
            order << "from worker";
            mainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
        });
    }).join();
    qt.post([&] { order << "posted"; });
    qt.postDelayed(Scheduler::seconds(0.01), [&] { order << "delayed"; });
    TimerHandle cancelled = qt.postDelayed(Scheduler::seconds(0.01), [&] { order << "cancelled"; });
    cancelled.cancel();
    auto owner = std::make_unique<QObject>();
    qt.postDelayed(Scheduler::seconds(0.01), owner.get(), [&] { order << "owner gone"; });
    owner.reset();
    qt.postDelayed(Scheduler::seconds(0.05), [&] { order << "last"; });

    // qWaitFor processes Qt events for up to 5000 ms until last has run.
    EXPECT_TRUE(QTest::qWaitFor([&] { return order.contains("last"); }, 5000));
    // The cancelled task and the task whose owner was destroyed are missing, and the worker's task
    // came first and ran on the application's main thread.
    EXPECT_EQ(order, (QStringList{"from worker", "posted", "delayed", "last"}));
    EXPECT_TRUE(mainThread);
    EXPECT_TRUE(MainThread::isCurrent());
}

} // namespace
} // namespace quillory
