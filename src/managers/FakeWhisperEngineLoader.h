#pragma once

#include "managers/FakeWhisperTranscriber.h"
#include "managers/WhisperEngineLoader.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace quillory {

// Loader for tests. Each load waits until the test answers it (with an engine or a failure),
// unless `answerAtOnce` is set, in which case it returns a new fake engine at once.
class FakeWhisperEngineLoader : public WhisperEngineLoader {
public:
    ~FakeWhisperEngineLoader() override;

    bool answerAtOnce = false;

    std::shared_ptr<WhisperTranscriber>
    load(const WhisperEngineConfiguration& configuration) override;

    // Test side. Loads are numbered from 0 in the order they arrived.
    std::size_t callCount() const;
    WhisperEngineConfiguration configuration(std::size_t call) const;
    bool waitForCalls(std::size_t count,
                      std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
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
    };

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<Call> calls_;
    bool released_ = false;
};

} // namespace quillory
