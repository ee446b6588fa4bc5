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
// Iterations of plain pausing before a waiter starts yielding its processor: when there are more
// runnable threads than processors, the thread it waits for may need that processor.
constexpr int kPauses = 256;

inline void pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// Spins (then yields) until `value` differs from `old` or kSpin has passed; true when it changed.
template <typename T> bool spinWhileEqual(const std::atomic<T>& value, T old) {
    const auto deadline = std::chrono::steady_clock::now() + kSpin;
    for (int i = 0;; ++i) {
        if (value.load(std::memory_order_acquire) != old) {
            return true;
        }
        if (i < kPauses) {
            pause();
            continue;
        }
        std::this_thread::yield();
        if (std::chrono::steady_clock::now() > deadline) {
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
    : threads_(std::min(threads <= 0 ? defaultThreads() : threads, kMaxThreads))
    , active_(threads_) {
    for (int i = 1; i < threads_; ++i) {
        workers_.emplace_back([this, i] { workerLoop(i); });
    }
}

ThreadPool::~ThreadPool() {
    stopping_.store(true);
    state_.fetch_add(uint64_t(1) << 32, std::memory_order_release);
    state_.notify_all();
    for (auto& w : workers_) {
        w.join();
    }
}

void ThreadPool::setActiveThreads(int threads) {
    active_ = std::clamp(threads, 1, std::min(threads_, kMaxThreads));
}

void ThreadPool::runChunks(uint64_t job, size_t chunks) {
    // Chunks are claimed one at a time, tagged with the job's number, so a thread that was
    // descheduled holds up only the chunk it has claimed, and a late one cannot claim a chunk
    // of a later job.
    // What this thread has run is reported once, when it finds no chunk left: one write to the
    // shared counter per thread rather than per chunk.
    int ran = 0;
    uint64_t claim = claim_.load(std::memory_order_relaxed);
    for (;;) {
        if (claim >> 32 != (job & 0xffffffffu) || (claim & 0xffffffffu) >= chunks) {
            break;
        }
        if (!claim_.compare_exchange_weak(claim, claim + 1, std::memory_order_relaxed)) {
            continue;
        }
        const size_t index = size_t(claim & 0xffffffffu);
        const size_t begin = jobCount_ * index / chunks;
        const size_t end = jobCount_ * (index + 1) / chunks;
        if (begin < end) {
            (*job_)(begin, end);
        }
        ++ran;
        claim = claim_.load(std::memory_order_relaxed);
    }
    if (ran > 0 && done_.fetch_add(ran, std::memory_order_acq_rel) + ran == int(chunks)) {
        done_.notify_one();
    }
}

void ThreadPool::parallelFor(size_t count, size_t grain,
                             const std::function<void(size_t, size_t)>& fn) {
    if (count == 0) {
        return;
    }
    const size_t maxChunks = std::max<size_t>(1, count / std::max<size_t>(1, grain));
    if (active_ <= 1 || maxChunks <= 1) {
        fn(0, count);
        return;
    }
    // A few chunks per thread, so that the threads that are running share the work of one that
    // is not.
    const size_t chunks = std::min<size_t>(size_t(active_) * kChunksPerThread, maxChunks);
    const uint64_t job = (state_.load(std::memory_order_relaxed) >> 32) + 1;
    job_ = &fn;
    jobCount_ = count;
    done_.store(0, std::memory_order_relaxed);
    claim_.store((job & 0xffffffffu) << 32, std::memory_order_relaxed);
    // One word carries the job's number, how many workers take part and the chunk count; the
    // release publishes the job to them. Nothing of the job changes before every chunk has
    // reported.
    const uint64_t helpers = uint64_t(std::min<size_t>(size_t(active_), chunks) - 1);
    state_.store(job << 32 | helpers << 16 | uint64_t(chunks), std::memory_order_release);
    state_.notify_all();
    runChunks(job, chunks);
    for (;;) {
        const int finished = done_.load(std::memory_order_acquire);
        if (finished == int(chunks)) {
            break;
        }
        if (!spinWhileEqual(done_, finished)) {
            done_.wait(finished, std::memory_order_acquire);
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
        const uint64_t helpers = (seen >> 16) & 0xffffu;
        if (uint64_t(index) <= helpers) {
            runChunks(seen >> 32, size_t(seen & 0xffffu));
        }
    }
}

} // namespace whisper
