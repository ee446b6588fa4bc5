#include "managers/WhisperModelLoaderQueue.h"

#include "common/BackgroundTask.h"

#include <malloc.h>

#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>

namespace quillory {

struct WhisperModelLoaderQueue::Shared {
    struct Job {
        std::uint64_t id = 0;
        WhisperEngineConfiguration configuration;
        std::shared_ptr<std::atomic<bool>> cancelled;
        Finished finished;
    };
    // What a newer load or a cancel takes away; freed and told outside the lock.
    struct Superseded {
        std::optional<Job> waiting;
        std::shared_ptr<WhisperTranscriber> engine;

        void release() {
            engine.reset();
            if (waiting && waiting->finished)
                waiting->finished(Outcome::Cancelled, {});
            waiting.reset();
        }
    };

    explicit Shared(std::shared_ptr<WhisperEngineLoader> engineLoader)
        : loader(std::move(engineLoader)) {}

    Superseded supersede() {
        std::lock_guard lock(mutex);
        if (runningCancel)
            runningCancel->store(true);
        Superseded gone;
        gone.waiting = std::move(waiting);
        waiting.reset();
        gone.engine = std::move(loaded);
        return gone;
    }

    // The loading thread: runs the waiting load until none is left.
    void work() {
        for (;;) {
            Job job;
            {
                std::lock_guard lock(mutex);
                if (!waiting) {
                    running = false;
                    idle.notify_all();
                    return;
                }
                job = std::move(*waiting);
                waiting.reset();
                runningCancel = job.cancelled;
            }
            // What the loads and engines before this one held is free by now, but the allocator
            // keeps it, often in another thread's arena than the one this load grows in: given
            // back first, it does not stay resident beside the new model.
            malloc_trim(0);
            Outcome outcome = Outcome::Loaded;
            QString failure;
            std::shared_ptr<WhisperTranscriber> engine;
            try {
                engine = loader->load(job.configuration, job.cancelled);
                if (!engine) {
                    outcome = Outcome::Failed;
                    failure = QStringLiteral("モデルを読み込めませんでした");
                }
            } catch (const std::exception& error) {
                outcome = Outcome::Failed;
                failure = QString::fromUtf8(error.what());
            } catch (...) {
                outcome = Outcome::Failed;
                failure = QStringLiteral("モデルを読み込めませんでした");
            }
            {
                // Under the lock: a newer load either finds the engine here and releases it, or
                // has cancelled this load before the engine could be put here.
                std::lock_guard lock(mutex);
                runningCancel.reset();
                if (job.cancelled->load())
                    outcome = Outcome::Cancelled;
                else if (outcome == Outcome::Loaded) {
                    loaded = std::move(engine);
                    loadedId = job.id;
                }
            }
            // A superseded engine goes here, before the next load starts.
            engine.reset();
            if (job.finished)
                job.finished(outcome, failure);
        }
    }

    std::shared_ptr<WhisperEngineLoader> loader;
    std::mutex mutex;
    std::condition_variable idle;
    std::optional<Job> waiting;
    // The flag of the load running; none between loads.
    std::shared_ptr<std::atomic<bool>> runningCancel;
    // A loading thread exists.
    bool running = false;
    std::shared_ptr<WhisperTranscriber> loaded;
    std::uint64_t loadedId = 0;
};

WhisperModelLoaderQueue::WhisperModelLoaderQueue(std::shared_ptr<WhisperEngineLoader> loader)
    : shared_(std::make_shared<Shared>(std::move(loader))) {}

WhisperModelLoaderQueue::~WhisperModelLoaderQueue() {
    cancelAll();
}

void WhisperModelLoaderQueue::submit(std::uint64_t id,
                                     const WhisperEngineConfiguration& configuration,
                                     Finished finished) {
    // What the older loads hold goes first, so that it is freed before the new load grows.
    shared_->supersede().release();
    bool start = false;
    {
        std::lock_guard lock(shared_->mutex);
        shared_->waiting = Shared::Job{
            id, configuration, std::make_shared<std::atomic<bool>>(false), std::move(finished)};
        start = !shared_->running;
        shared_->running = true;
    }
    if (start)
        BackgroundTask::runDetached([shared = shared_] { shared->work(); });
}

void WhisperModelLoaderQueue::cancelAll() {
    shared_->supersede().release();
}

std::shared_ptr<WhisperTranscriber> WhisperModelLoaderQueue::take(std::uint64_t id) {
    std::lock_guard lock(shared_->mutex);
    if (!shared_->loaded || shared_->loadedId != id)
        return nullptr;
    return std::move(shared_->loaded);
}

bool WhisperModelLoaderQueue::waitUntilIdle(std::chrono::milliseconds timeout) {
    std::unique_lock lock(shared_->mutex);
    return shared_->idle.wait_for(lock, timeout, [&] { return !shared_->running; });
}

} // namespace quillory
