#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace whisper {

// A fixed set of worker threads for data-parallel loops. parallelFor is called from one thread
// at a time (the context that owns the pool); the calling thread takes a share of the work.
//
// A decoder step runs some fifty short loops of a few microseconds each, so a worker that has
// finished its share spins for a little while before it sleeps: the next loop of the same step
// finds it awake, and only the pauses between steps and windows cost a wake-up. A worker left
// out of a loop (fewer active threads) sleeps at once and is woken only by a loop that needs it,
// so that a narrowed pool leaves the other cores to the other programs of a busy machine. Each
// thread first runs the chunks that are its own (a contiguous run of them), claimed on cache
// lines no other thread touches while all is well; then it takes over any chunk still unclaimed,
// so a thread that was descheduled holds up only the chunk it is running.
class ThreadPool {
public:
    // threads <= 0: defaultThreads().
    explicit ThreadPool(int threads = 0);
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    int size() const { return threads_; }

    // Calls fn(begin, end) over [0, count) split into at most activeThreads() contiguous ranges
    // of at least `grain` items, and returns when all have run.
    void parallelFor(size_t count, size_t grain, const std::function<void(size_t, size_t)>& fn);

    // How many of the threads parallelFor uses (1..size()); the decoder lowers it where more
    // threads cost more in synchronisation than they gain.
    int activeThreads() const { return active_; }
    void setActiveThreads(int threads);

    static int hardwareThreads();
    // Cores (not hardware threads) of the processors under `cpuRoot` (the sysfs cpu folder):
    // distinct (package, core) pairs of the online processors; 0 when the folder tells nothing.
    static int physicalCores(const std::string& cpuRoot = "/sys/devices/system/cpu");
    // The engine's thread count: one per physical core, at most kMaxDefaultThreads. A second
    // hardware thread of a core shares its vector units, and past eight threads a Whisper step
    // is bound by memory, not arithmetic.
    static int defaultThreads();
    static constexpr int kMaxDefaultThreads = 8;

private:
    // A chunk's claim: the number of the last job that took it. Each on a cache line of its
    // own, so that a thread taking its own chunks touches no line another thread is using.
    struct alignas(64) Slot {
        std::atomic<uint64_t> job{0};
    };
    // A worker's own wake-up word, so that a loop wakes only the sleeping workers it needs.
    struct alignas(64) Sleeper {
        std::atomic<uint32_t> ticket{0};
        std::atomic<bool> asleep{false};
    };

    void workerLoop(int index);
    // Sleeps until state_ differs from `seen`.
    void sleepWhileEqual(int index, uint64_t seen);
    void wake(int index);
    bool claim(size_t chunk, uint64_t job);
    void runChunks(uint64_t job, size_t chunks, size_t participant, size_t participants);

    static constexpr int kChunksPerThread = 4;
    // state_ packs the job number with two 10-bit fields.
    static constexpr int kFieldBits = 10;
    static constexpr uint64_t kFieldMask = (uint64_t(1) << kFieldBits) - 1;
    static constexpr int kMaxThreads = int(kFieldMask) / kChunksPerThread;

    int threads_ = 1;
    int active_ = 1;
    std::vector<std::thread> workers_;
    std::unique_ptr<Slot[]> slots_;
    std::unique_ptr<Sleeper[]> sleepers_;
    uint64_t jobNumber_ = 0;
    const std::function<void(size_t, size_t)>* job_ = nullptr;
    size_t jobCount_ = 0;
    // Each on a cache line of its own, apart from the fields the caller writes per job.
    // state_: job number << 20 | helpers << 10 | chunk count.
    alignas(64) std::atomic<uint64_t> state_{0};
    alignas(64) std::atomic<int> done_{0}; // chunks finished
    alignas(64) std::atomic<bool> stopping_{false};
};

} // namespace whisper
