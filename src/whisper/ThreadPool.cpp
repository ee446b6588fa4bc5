#include "whisper/ThreadPool.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <utility>

namespace whisper {

namespace {

// How long a worker keeps looking for the next loop before it sleeps: longer than the gaps
// between the loops of one decoder step, shorter than the sampling between two steps.
constexpr auto kSpin = std::chrono::microseconds(200);

inline void pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// Spins until `value` differs from `old` or kSpin has passed; true when it changed.
template <typename T> bool spinWhileEqual(const std::atomic<T>& value, T old) {
    const auto deadline = std::chrono::steady_clock::now() + kSpin;
    for (int i = 0;; ++i) {
        if (value.load(std::memory_order_acquire) != old) {
            return true;
        }
        pause();
        if ((i & 63) == 63 && std::chrono::steady_clock::now() > deadline) {
            return false;
        }
    }
}

int readInt(const std::filesystem::path& path) {
    std::ifstream in(path);
    int value = -1;
    in >> value;
    return in ? value : -1;
}

} // namespace

int ThreadPool::hardwareThreads() {
    const unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : int(n);
}

int ThreadPool::physicalCores(const std::string& cpuRoot) {
    namespace fs = std::filesystem;
    std::error_code ec;
    std::set<std::pair<int, int>> cores;
    for (fs::directory_iterator it(cpuRoot, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() < 4 || name.compare(0, 3, "cpu") != 0 ||
            !std::all_of(name.begin() + 3, name.end(),
                         [](char c) { return c >= '0' && c <= '9'; })) {
            continue;
        }
        // cpu0 usually has no "online" file: it cannot go offline.
        if (fs::exists(it->path() / "online", ec) && readInt(it->path() / "online") == 0) {
            continue;
        }
        const int package = readInt(it->path() / "topology" / "physical_package_id");
        const int core = readInt(it->path() / "topology" / "core_id");
        if (core >= 0) {
            cores.emplace(package, core);
        }
    }
    return int(cores.size());
}

int ThreadPool::defaultThreads() {
    static const int threads = [] {
        int n = physicalCores();
        if (n <= 0) {
            n = hardwareThreads();
        }
        return std::clamp(std::min(n, hardwareThreads()), 1, kMaxDefaultThreads);
    }();
    return threads;
}

ThreadPool::ThreadPool(int threads)
    : threads_(threads <= 0 ? defaultThreads() : threads)
    , active_(threads_) {
    for (int i = 1; i < threads_; ++i) {
        workers_.emplace_back([this, i] { workerLoop(i); });
    }
}

ThreadPool::~ThreadPool() {
    stopping_.store(true);
    state_.fetch_add(uint64_t(1) << kChunkBits, std::memory_order_release);
    state_.notify_all();
    for (auto& w : workers_) {
        w.join();
    }
}

void ThreadPool::setActiveThreads(int threads) {
    active_ = std::clamp(threads, 1, std::min(threads_, (1 << kChunkBits) - 1));
}

void ThreadPool::runChunk(size_t index, size_t chunks) {
    const size_t begin = jobCount_ * index / chunks;
    const size_t end = jobCount_ * (index + 1) / chunks;
    if (begin < end) {
        (*job_)(begin, end);
    }
}

void ThreadPool::parallelFor(size_t count, size_t grain,
                             const std::function<void(size_t, size_t)>& fn) {
    if (count == 0) {
        return;
    }
    const size_t maxChunks = std::max<size_t>(1, count / std::max<size_t>(1, grain));
    const size_t chunks = std::min<size_t>(size_t(active_), maxChunks);
    if (chunks <= 1) {
        fn(0, count);
        return;
    }
    job_ = &fn;
    jobCount_ = count;
    pending_.store(int(chunks) - 1, std::memory_order_relaxed);
    // One word carries the job's number and its chunk count, so that a worker that is not part
    // of a job reads nothing else of it; the release publishes job_ and jobCount_ to those that
    // are. Neither changes before every part has reported.
    const uint64_t next = ((state_.load(std::memory_order_relaxed) >> kChunkBits) + 1);
    state_.store(next << kChunkBits | chunks, std::memory_order_release);
    state_.notify_all();
    runChunk(0, chunks);
    for (;;) {
        const int left = pending_.load(std::memory_order_acquire);
        if (left == 0) {
            break;
        }
        if (!spinWhileEqual(pending_, left)) {
            pending_.wait(left, std::memory_order_acquire);
        }
    }
    job_ = nullptr;
}

void ThreadPool::workerLoop(int index) {
    uint64_t seen = 0;
    for (;;) {
        if (!spinWhileEqual(state_, seen)) {
            state_.wait(seen, std::memory_order_acquire);
        }
        seen = state_.load(std::memory_order_acquire);
        if (stopping_.load()) {
            return;
        }
        const size_t chunks = size_t(seen & ((uint64_t(1) << kChunkBits) - 1));
        if (size_t(index) < chunks) {
            runChunk(size_t(index), chunks);
            if (pending_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
                pending_.notify_one();
            }
        }
    }
}

} // namespace whisper
