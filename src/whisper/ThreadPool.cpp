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
// Iterations of plain pausing (some tens of microseconds: longer than the sampling between two
// decoder steps) before a waiter starts yielding its processor: when there are more runnable
// threads than processors, the thread it waits for may need that processor.
constexpr int kPauses = 2048;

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
    , active_(threads_)
    , slots_(std::make_unique<Slot[]>(size_t(threads_) * kChunksPerThread))
    , sleepers_(std::make_unique<Sleeper[]>(size_t(threads_))) {
    for (int i = 1; i < threads_; ++i) {
        workers_.emplace_back([this, i] { workerLoop(i); });
    }
}

ThreadPool::~ThreadPool() {
    stopping_.store(true);
    state_.fetch_add(uint64_t(1) << (2 * kFieldBits));
    for (int i = 1; i < threads_; ++i) {
        wake(i);
    }
    for (auto& w : workers_) {
        w.join();
    }
}

void ThreadPool::setActiveThreads(int threads) {
    active_ = std::clamp(threads, 1, threads_);
}

bool ThreadPool::claim(size_t chunk, uint64_t job) {
    // Job numbers only grow, so a thread that comes late to a finished job finds every one of
    // its chunks taken by it or by a later job, and can take nothing.
    std::atomic<uint64_t>& slot = slots_[chunk].job;
    uint64_t seen = slot.load(std::memory_order_relaxed);
    while (seen < job) {
        if (slot.compare_exchange_weak(seen, job, std::memory_order_acq_rel)) {
            return true;
        }
    }
    return false;
}

void ThreadPool::runChunks(uint64_t job, size_t chunks, size_t participant, size_t participants) {
    const auto run = [this, chunks](size_t index) {
        const size_t begin = jobCount_ * index / chunks;
        const size_t end = jobCount_ * (index + 1) / chunks;
        if (begin < end) {
            (*job_)(begin, end);
        }
    };
    // What a thread has run is reported once per pass: one write to the shared counter rather
    // than one per chunk. The job cannot end before every chunk claimed in it is reported.
    const auto report = [this, chunks](int ran) {
        if (ran > 0 && done_.fetch_add(ran, std::memory_order_acq_rel) + ran == int(chunks)) {
            done_.notify_one();
        }
    };
    // A thread's own chunks are one contiguous run: streaming one stretch of a weight matrix
    // reads memory faster than every n-th strip of it.
    const size_t first = chunks * participant / participants;
    const size_t last = chunks * (participant + 1) / participants;
    int ran = 0;
    for (size_t c = first; c < last; ++c) {
        if (claim(c, job)) {
            run(c);
            ++ran;
        }
    }
    report(ran);
    ran = 0;
    for (size_t k = 0; k < chunks - (last - first); ++k) {
        const size_t c = (last + k) % chunks;
        if (claim(c, job)) {
            run(c);
            ++ran;
        }
    }
    report(ran);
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
    const size_t participants = std::min<size_t>(size_t(active_), chunks);
    const uint64_t job = ++jobNumber_;
    job_ = &fn;
    jobCount_ = count;
    done_.store(0, std::memory_order_relaxed);
    // One word carries the job's number, how many workers take part and the chunk count; it
    // publishes the job to them. Nothing of the job changes before every chunk has reported.
    // Sequentially consistent, like a sleeping worker's flag and its look at this word: either
    // the worker sees the job before it sleeps, or the flag is seen here and it is woken.
    state_.store(job << (2 * kFieldBits) | uint64_t(participants - 1) << kFieldBits |
                 uint64_t(chunks));
    for (size_t i = 1; i < participants; ++i) {
        if (sleepers_[i].asleep.load()) {
            wake(int(i));
        }
    }
    runChunks(job, chunks, 0, participants);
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

void ThreadPool::wake(int index) {
    Sleeper& s = sleepers_[size_t(index)];
    s.ticket.fetch_add(1, std::memory_order_release);
    s.ticket.notify_one();
}

void ThreadPool::sleepWhileEqual(int index, uint64_t seen) {
    Sleeper& s = sleepers_[size_t(index)];
    for (;;) {
        const uint32_t ticket = s.ticket.load(std::memory_order_acquire);
        s.asleep.store(true);
        if (state_.load() != seen) {
            s.asleep.store(false, std::memory_order_relaxed);
            return;
        }
        s.ticket.wait(ticket, std::memory_order_acquire);
        s.asleep.store(false, std::memory_order_relaxed);
    }
}

void ThreadPool::workerLoop(int index) {
    uint64_t seen = 0;
    bool tookPart = false;
    for (;;) {
        // Only a worker that took part in the last loop keeps watching for the next one.
        if (!tookPart || !spinWhileEqual(state_, seen)) {
            sleepWhileEqual(index, seen);
        }
        seen = state_.load(std::memory_order_acquire);
        if (stopping_.load()) {
            return;
        }
        const uint64_t helpers = (seen >> kFieldBits) & kFieldMask;
        tookPart = uint64_t(index) <= helpers;
        if (tookPart) {
            runChunks(seen >> (2 * kFieldBits), size_t(seen & kFieldMask), size_t(index),
                      size_t(helpers + 1));
        }
    }
}

} // namespace whisper
