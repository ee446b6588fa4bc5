/*
 * Runs queued tasks on a single worker thread started in the constructor. async appends under the
 * mutex and wakes the worker, which pops one task, runs it, and signals idle_ once the deque is
 * empty. sync and waitUntilIdle block the caller on condition variables until the worker reports.
 */
#include "common/SerialQueue.h"

#include "common/GuardedTask.h"

#include <pthread.h>

namespace quillory {

SerialQueue::SerialQueue(QString label)
    : label_(std::move(label)) {
    // Members are initialised before this body runs, so the worker never sees an unbuilt mutex or
    // deque.
    thread_ = std::thread([this] { run(); });
}

SerialQueue::~SerialQueue() {
    {
        std::lock_guard lock(mutex_);
        // Set under the lock so the worker cannot miss the wake-up; it still drains the queued
        // tasks before it returns.
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void SerialQueue::async(Task task) {
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    wake_.notify_one();
}

void SerialQueue::sync(const Task& task) {
    std::mutex doneMutex;
    std::condition_variable doneSignal;
    bool done = false;
    async([&] {
        // The waiter hears of the end even when the task throws.
        GuardedTask::run(task);
        std::lock_guard lock(doneMutex);
        done = true;
        doneSignal.notify_all();
    });
    std::unique_lock lock(doneMutex);
    doneSignal.wait(lock, [&] { return done; });
}

void SerialQueue::waitUntilIdle() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return tasks_.empty() && !running_; });
}

void SerialQueue::run() {
    // Thread names are limited to 15 bytes.
    pthread_setname_np(pthread_self(), label_.right(15).toUtf8().constData());
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
        if (tasks_.empty()) {
            idle_.notify_all();
            if (stopping_)
                return;
            continue;
        }
        Task task = std::move(tasks_.front());
        tasks_.pop_front();
        running_ = true;
        // Unlocked while the task runs, so other threads, and the task itself, can keep queueing.
        lock.unlock();
        GuardedTask::run(task);
        lock.lock();
        running_ = false;
        if (tasks_.empty())
            idle_.notify_all();
    }
}

} // namespace quillory
