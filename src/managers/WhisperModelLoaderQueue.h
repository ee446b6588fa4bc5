#pragma once

#include "managers/WhisperEngineConfiguration.h"
#include "managers/WhisperEngineLoader.h"
#include "managers/WhisperTranscriber.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace quillory {

// Runs the Whisper model loads one at a time, on a background thread. A newer load supersedes
// everything before it: a load still waiting is dropped without starting, the load running is
// cancelled (it stops at its next tensor, or the next moment of its download, and frees what it
// held), and an engine loaded but not yet taken is released; the newer load starts only after
// all of that. However fast the user changes the model, there is thus at most one load, with its
// engine's memory and threads, besides the engine in use.
//
// Submitted to, cancelled and taken from on one thread (the main thread). A load reports on its
// loading thread, once it has freed what it held; a load dropped before it started reports on the
// thread that dropped it.
class WhisperModelLoaderQueue {
public:
    enum class Outcome { Loaded, Failed, Cancelled };
    // `failure`: the engine's description, for Failed.
    using Finished = std::function<void(Outcome, const QString& failure)>;

    explicit WhisperModelLoaderQueue(std::shared_ptr<WhisperEngineLoader> loader);
    // Cancels what runs, without waiting for it.
    ~WhisperModelLoaderQueue();
    WhisperModelLoaderQueue(const WhisperModelLoaderQueue&) = delete;
    WhisperModelLoaderQueue& operator=(const WhisperModelLoaderQueue&) = delete;

    // Supersedes every load before it, then loads `configuration` as load `id`.
    void submit(std::uint64_t id, const WhisperEngineConfiguration& configuration,
                Finished finished);
    // Cancels the load running, drops the one waiting and releases an engine not taken.
    void cancelAll();
    // The engine of load `id` when it loaded and nothing has superseded it since; only once.
    std::shared_ptr<WhisperTranscriber> take(std::uint64_t id);
    // Waits until no load runs any more, at most `timeout`; true when none does.
    bool waitUntilIdle(std::chrono::milliseconds timeout);

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};

} // namespace quillory
