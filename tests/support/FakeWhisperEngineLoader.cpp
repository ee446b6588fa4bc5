/*
 * Stands in for the Whisper engine loader in tests, with one mutex and one condition variable
 * guarding every record. load() files a Call, notes how many other loads were running and how many
 * handed-out engines were still alive, then polls until succeed(), fail() or releaseAll() marks
 * that Call answered, or until its cancel flag is set. The waitFor* methods and the per-call
 * getters read the same records under the same lock, so a test can start a load on another thread
 * and then steer it step by step.
 */
#include "support/FakeWhisperEngineLoader.h"

#include <algorithm>
#include <stdexcept>

namespace quillory {

// Unanswered loads are failed before the members go, so no load stays blocked on the condition
// variable.
FakeWhisperEngineLoader::~FakeWhisperEngineLoader() {
    releaseAll();
}

std::shared_ptr<WhisperTranscriber>
FakeWhisperEngineLoader::load(const WhisperEngineConfiguration& configuration,
                              std::shared_ptr<const std::atomic<bool>> cancelled) {
    std::unique_lock lock(mutex_);
    // The slot is kept as an index, not a reference, because later loads push into calls_ and may
    // move its storage.
    const std::size_t index = calls_.size();
    Call call;
    call.configuration = configuration;
    // Read before running_ is raised, so this load itself is not counted.
    call.loadsRunningAtStart = running_;
    call.enginesHeldAtStart = static_cast<std::size_t>(
        std::count_if(handedOut_.begin(), handedOut_.end(),
                      [](const auto& engine) { return !engine.expired(); }));
    // With answerAtOnce the engine goes into handedOut_ so that later loads count it while someone
    // holds it; after releaseAll a load fails straight away.
    if (answerAtOnce) {
        call.answered = true;
        call.engine = std::make_shared<FakeWhisperTranscriber>();
        handedOut_.push_back(call.engine);
    } else if (released_) {
        call.answered = true;
        call.failure = QStringLiteral("released");
    }
    calls_.push_back(std::move(call));
    ++running_;
    changed_.notify_all();

    // Marks the call ended and wakes waitForEnd; both the normal return and the throw on cancel
    // pass through here.
    const auto end = [&] {
        calls_[index].ended = true;
        --running_;
        changed_.notify_all();
    };
    // The flag is checked before each wait, and every wake without an answer counts as one tensor
    // read, including wakes caused by other calls' changes.
    while (!calls_[index].answered) {
        if (cancelled && cancelled->load()) {
            calls_[index].cancelled = true;
            end();
            throw std::runtime_error("cancelled");
        }
        changed_.wait_for(lock, std::chrono::milliseconds(1));
        if (!calls_[index].answered)
            ++calls_[index].tensorsRead;
    }
    // Moved out so that the record no longer keeps the engine alive and enginesHeldAtStart sees it
    // expire once the caller lets go.
    std::shared_ptr<FakeWhisperTranscriber> engine = std::move(calls_[index].engine);
    const QString failure = calls_[index].failure;
    end();
    // A null engine means the call was failed or released, so its description becomes the
    // exception text.
    if (engine)
        return engine;
    throw std::runtime_error(failure.toStdString());
}

std::size_t FakeWhisperEngineLoader::callCount() const {
    std::lock_guard lock(mutex_);
    return calls_.size();
}

WhisperEngineConfiguration FakeWhisperEngineLoader::configuration(std::size_t call) const {
    std::lock_guard lock(mutex_);
    return calls_.at(call).configuration;
}

bool FakeWhisperEngineLoader::waitForCalls(std::size_t count,
                                           std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return calls_.size() >= count; });
}

bool FakeWhisperEngineLoader::waitForEnd(std::size_t call,
                                         std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout,
                             [&] { return call < calls_.size() && calls_[call].ended; });
}

std::size_t FakeWhisperEngineLoader::tensorsRead(std::size_t call) const {
    std::lock_guard lock(mutex_);
    return calls_.at(call).tensorsRead;
}

bool FakeWhisperEngineLoader::wasCancelled(std::size_t call) const {
    std::lock_guard lock(mutex_);
    return calls_.at(call).cancelled;
}

std::size_t FakeWhisperEngineLoader::loadsRunningAtStart(std::size_t call) const {
    std::lock_guard lock(mutex_);
    return calls_.at(call).loadsRunningAtStart;
}

std::size_t FakeWhisperEngineLoader::enginesHeldAtStart(std::size_t call) const {
    std::lock_guard lock(mutex_);
    return calls_.at(call).enginesHeldAtStart;
}

// The engine is made before taking the lock, and it is still returned to the test when the load
// has already ended.
std::shared_ptr<FakeWhisperTranscriber>
FakeWhisperEngineLoader::succeed(std::size_t call, std::shared_ptr<FakeWhisperTranscriber> engine) {
    if (!engine)
        engine = std::make_shared<FakeWhisperTranscriber>();
    std::lock_guard lock(mutex_);
    auto& entry = calls_.at(call);
    // A load that has given up takes no answer any more.
    if (entry.ended)
        return engine;
    entry.answered = true;
    entry.engine = engine;
    handedOut_.push_back(engine);
    changed_.notify_all();
    return engine;
}

void FakeWhisperEngineLoader::fail(std::size_t call, const QString& description) {
    std::lock_guard lock(mutex_);
    auto& entry = calls_.at(call);
    entry.answered = true;
    // Clearing the engine makes load() take the failure branch even if an engine was set earlier.
    entry.engine.reset();
    entry.failure = description;
    changed_.notify_all();
}

void FakeWhisperEngineLoader::releaseAll() {
    std::lock_guard lock(mutex_);
    released_ = true;
    // Calls already answered keep their answer; only those still waiting get the failure.
    for (auto& entry : calls_) {
        if (!entry.answered) {
            entry.answered = true;
            entry.failure = QStringLiteral("released");
        }
    }
    changed_.notify_all();
}

} // namespace quillory
