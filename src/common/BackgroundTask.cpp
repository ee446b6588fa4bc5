#include "common/BackgroundTask.h"

#include "common/GuardedTask.h"

#include <pthread.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace quillory {

namespace {

// How many detached tasks are running. Never destroyed: a detached thread may still be ending
// while the program's static objects go.
struct Running {
    std::mutex mutex;
    std::condition_variable none;
    int count = 0;

    void finished() {
        std::lock_guard lock(mutex);
        if (--count == 0)
            none.notify_all();
    }
};

Running& running() {
    static auto* instance = new Running;
    return *instance;
}

} // namespace

void BackgroundTask::runDetached(std::function<void()> task) {
    Running& tasks = running();
    {
        std::lock_guard lock(tasks.mutex);
        ++tasks.count;
    }
    try {
        std::thread([&tasks, task = std::move(task)]() mutable {
            pthread_setname_np(pthread_self(), "quillory-task");
            // Out of the thread's function an exception would end the program.
            GuardedTask::run(task);
            // What the task captured goes before a waiter hears that it has ended.
            task = nullptr;
            tasks.finished();
        }).detach();
    } catch (...) {
        tasks.finished();
        throw;
    }
}

void BackgroundTask::waitForAll() {
    Running& tasks = running();
    std::unique_lock lock(tasks.mutex);
    tasks.none.wait(lock, [&] { return tasks.count == 0; });
}

} // namespace quillory
