#pragma once

#include "managers/WhisperEngineLoader.h"
#include "support/FakeWhisperTranscriber.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace quillory {

// Loader for tests. Each load waits until the test answers it (with an engine or a failure),
// unless `answerAtOnce` is set, in which case it returns a new fake engine at once. While it
// waits it stands for a load reading its model: it reads a tensor every millisecond and, as the
// engine does, looks at its cancel flag before each one, throwing once the flag is set.
class FakeWhisperEngineLoader : public WhisperEngineLoader {
public:
    ~FakeWhisperEngineLoader() override;

    bool answerAtOnce = false;

    std::shared_ptr<WhisperTranscriber>
    load(const WhisperEngineConfiguration& configuration,
         std::shared_ptr<const std::atomic<bool>> cancelled) override;

    // Test side. Loads are numbered from 0 in the order they arrived.
    std::size_t callCount() const;
    WhisperEngineConfiguration configuration(std::size_t call) const;
    bool waitForCalls(std::size_t count,
                      std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    // Waits until load `call` has returned or thrown.
    bool waitForEnd(std::size_t call,
                    std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    // Tensors load `call` has read so far.
    std::size_t tensorsRead(std::size_t call) const;
    // Whether load `call` gave up because its flag was set.
    bool wasCancelled(std::size_t call) const;
    // When load `call` began: how many other loads were still running, and how many of the
    // engines this loader had handed out were still held by someone.
    std::size_t loadsRunningAtStart(std::size_t call) const;
    std::size_t enginesHeldAtStart(std::size_t call) const;
    // Answers a waiting load; the engine is a new fake unless one is given.
    std::shared_ptr<FakeWhisperTranscriber>
    succeed(std::size_t call, std::shared_ptr<FakeWhisperTranscriber> engine = nullptr);
    void fail(std::size_t call, const QString& description);
    // Fails every load still waiting, and every later one at once, so that no thread stays
    // blocked after a test, even one that ended early with loads still on their way.
    void releaseAll();

private:
    struct Call {
        WhisperEngineConfiguration configuration;
        bool answered = false;
        std::shared_ptr<FakeWhisperTranscriber> engine;
        QString failure;
        bool ended = false;
        bool cancelled = false;
        std::size_t tensorsRead = 0;
        std::size_t loadsRunningAtStart = 0;
        std::size_t enginesHeldAtStart = 0;
    };

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<Call> calls_;
    std::vector<std::weak_ptr<FakeWhisperTranscriber>> handedOut_;
    std::size_t running_ = 0;
    bool released_ = false;
};

} // namespace quillory
