/*
 * Tests a serial queue and detached background tasks. Queued tasks must run one at a time, in the
 * order posted, on the queue's own thread. A sync call returns only after everything queued before
 * it has run, and destroying the queue runs what is still queued. A task that throws is logged and
 * stops neither its wait nor later tasks. Blocked background tasks must not hold up a later one.
 */
#include "common/SerialQueue.h"
#include "common/BackgroundTask.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace quillory {
namespace {

TEST(SerialQueue, RunsTasksOneAtATimeInOrderOffTheCallingThread) {
    std::vector<int> order;
    std::atomic<int> running{0};
    bool overlapped = false;
    bool onQueue = true;
    {
        SerialQueue queue("com.quillory.test");
        EXPECT_EQ(queue.label(), "com.quillory.test");
        EXPECT_FALSE(queue.isCurrent());
        for (int i = 0; i < 100; ++i)
            queue.async([&, i] {
                // fetch_add returns the count before this task; anything but zero means another
                // task was still running, so overlapping is recorded.
                overlapped |= running.fetch_add(1) != 0;
                onQueue &= queue.isCurrent();
                order.push_back(i);
                running.fetch_sub(1);
            });
        // Stays -1 unless the sync task ran before sync returned.
        int seenBySync = -1;
        queue.sync([&] { seenBySync = static_cast<int>(order.size()); });
        EXPECT_EQ(seenBySync, 100) << "sync runs after everything queued before it";
        queue.async([&] { order.push_back(100); });
        queue.waitUntilIdle();
        EXPECT_EQ(order.size(), 101u);
        // These three are queued with no wait, so the count of 104 below (101 plus 3) shows the
        // destructor ran them.
        for (int i = 0; i < 3; ++i)
            queue.async([&] { order.push_back(-1); });
    } // destruction runs what is still queued
    EXPECT_EQ(order.size(), 104u);
    // Only indices 0 to 100 are checked; the last three entries are -1.
    for (int i = 0; i <= 100; ++i)
        EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
    EXPECT_FALSE(overlapped);
    EXPECT_TRUE(onQueue);
}

TEST(SerialQueue, TasksFromManyThreadsAllRun) {
    SerialQueue queue("many");
    std::atomic<int> count{0};
    std::vector<std::thread> producers;
    for (int t = 0; t < 4; ++t)
        producers.emplace_back([&] {
            for (int i = 0; i < 50; ++i)
                queue.async([&] { ++count; });
        });
    for (auto& p : producers)
        p.join();
    // Waiting starts after all producers joined, so all 200 tasks (4 threads times 50) are already
    // queued.
    queue.waitUntilIdle();
    EXPECT_EQ(count.load(), 200);
}

// A task that throws ends there, with a line in the log: a wait for it ends, the queue's thread
// and the tasks after it go on, and a background task's exception ends no program.
TEST(SerialQueue, ATaskThatThrowsEndsItsWaitAndTheNextOneRuns) {
    test::LogCapture logs;
    bool nextRan = false;
    {
        SerialQueue queue("throws");
        queue.async([] { throw std::runtime_error("queued"); });
        // The sync call must return even though its task throws; otherwise the next line would
        // never run.
        queue.sync([] { throw std::runtime_error("waited for"); });
        queue.sync([&] { nextRan = true; });
        BackgroundTask::runDetached([] { throw std::runtime_error("in the background"); });
        // Waits so the background task's log line exists before the messages are compared.
        BackgroundTask::waitForAll();
    }
    EXPECT_TRUE(nextRan);
    const QString failed = QStringLiteral("処理中に例外が発生したため、この処理を中断しました: %1");
    EXPECT_EQ(logs.messages(QStringLiteral("UI"), LogLevel::Error),
              (QStringList{failed.arg("queued"), failed.arg("waited for"),
                           failed.arg("in the background")}));
}

TEST(BackgroundTask, DetachedTasksRunOffTheCallingThread) {
    std::atomic<int> count{0};
    std::atomic<bool> sameThread{false};
    const auto caller = std::this_thread::get_id();
    for (int i = 0; i < 10; ++i)
        BackgroundTask::runDetached([&] {
            // Once any task sees the caller's thread, the flag stays true.
            sameThread = sameThread || std::this_thread::get_id() == caller;
            ++count;
        });
    BackgroundTask::waitForAll();
    EXPECT_EQ(count.load(), 10);
    EXPECT_FALSE(sameThread.load());
}

TEST(BackgroundTask, TasksThatBlockHoldUpNoLaterTaskAndWaitingForAllSeesWhatTheyHeldGo) {
    // More blocked tasks than a pool sized by the cores would run at once.
    const int blocked = static_cast<int>(std::max(2u, std::thread::hardware_concurrency())) + 1;
    std::mutex mutex;
    std::condition_variable changed;
    int waiting = 0;
    bool release = false;
    bool laterRan = false;
    // Each blocked task holds a copy, so the count returns to 1 only once every task and its
    // capture are gone.
    auto held = std::make_shared<int>(0);
    for (int i = 0; i < blocked; ++i) {
        BackgroundTask::runDetached([&, held] {
            std::unique_lock lock(mutex);
            ++waiting;
            changed.notify_all();
            changed.wait(lock, [&] { return release; });
        });
    }
    // If the blocked tasks used up every worker, this task would never run and the wait below
    // would time out.
    BackgroundTask::runDetached([&] {
        std::lock_guard lock(mutex);
        laterRan = true;
        changed.notify_all();
    });
    {
        std::unique_lock lock(mutex);
        EXPECT_TRUE(changed.wait_for(lock, std::chrono::seconds(10),
                                     [&] { return laterRan && waiting == blocked; }));
        // Set under the lock so no blocked task can check the flag and then miss the notify.
        release = true;
    }
    changed.notify_all();
    BackgroundTask::waitForAll();
    // Shows that waitForAll returned only after the released tasks had finished and dropped their
    // copies.
    EXPECT_EQ(held.use_count(), 1);
}

} // namespace
} // namespace quillory
