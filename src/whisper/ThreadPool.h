#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace whisper {

// A fixed set of worker threads for data-parallel loops. parallelFor is called from one thread
// at a time (the context that owns the pool); the calling thread takes a share of the work.
class ThreadPool {
public:
    // threads <= 0: one per hardware thread.
    explicit ThreadPool(int threads = 0);
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    int size() const { return threads_; }

    // Calls fn(begin, end) over [0, count) split into at most size() contiguous ranges of at
    // least `grain` items, and returns when all have run.
    void parallelFor(size_t count, size_t grain, const std::function<void(size_t, size_t)>& fn);

    static int hardwareThreads();

private:
    void workerLoop(int index);

    int threads_ = 1;
    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    const std::function<void(size_t, size_t)>* job_ = nullptr;
    size_t jobCount_ = 0;
    size_t jobChunks_ = 0;
    size_t generation_ = 0;
    size_t pending_ = 0;
    bool stopping_ = false;
};

} // namespace whisper
