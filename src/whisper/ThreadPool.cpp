#include "whisper/ThreadPool.h"

#include <algorithm>

namespace whisper {

int ThreadPool::hardwareThreads() {
    const unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : int(n);
}

ThreadPool::ThreadPool(int threads)
    : threads_(threads <= 0 ? hardwareThreads() : threads) {
    for (int i = 1; i < threads_; ++i) {
        workers_.emplace_back([this, i] { workerLoop(i); });
    }
}

ThreadPool::~ThreadPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& w : workers_) {
        w.join();
    }
}

namespace {

void runChunk(const std::function<void(size_t, size_t)>& fn, size_t count, size_t chunks,
              size_t index) {
    const size_t begin = count * index / chunks;
    const size_t end = count * (index + 1) / chunks;
    if (begin < end) {
        fn(begin, end);
    }
}

} // namespace

void ThreadPool::parallelFor(size_t count, size_t grain,
                             const std::function<void(size_t, size_t)>& fn) {
    if (count == 0) {
        return;
    }
    const size_t maxChunks = std::max<size_t>(1, count / std::max<size_t>(1, grain));
    const size_t chunks = std::min<size_t>(size_t(threads_), maxChunks);
    if (chunks <= 1) {
        fn(0, count);
        return;
    }
    {
        std::lock_guard lock(mutex_);
        job_ = &fn;
        jobCount_ = count;
        jobChunks_ = chunks;
        pending_ = chunks - 1;
        ++generation_;
    }
    wake_.notify_all();
    runChunk(fn, count, chunks, 0);
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this] { return pending_ == 0; });
    job_ = nullptr;
}

void ThreadPool::workerLoop(int index) {
    size_t seen = 0;
    for (;;) {
        const std::function<void(size_t, size_t)>* job;
        size_t count;
        size_t chunks;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return stopping_ || generation_ != seen; });
            if (stopping_) {
                return;
            }
            seen = generation_;
            job = job_;
            count = jobCount_;
            chunks = jobChunks_;
        }
        if (size_t(index) < chunks) {
            runChunk(*job, count, chunks, size_t(index));
            std::lock_guard lock(mutex_);
            if (--pending_ == 0) {
                done_.notify_one();
            }
        }
    }
}

} // namespace whisper
