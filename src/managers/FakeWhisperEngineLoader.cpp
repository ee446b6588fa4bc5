/*
 * Stands in for the engine loader in tests. Each load records its configuration in calls_, wakes
 * any waiter, and then blocks on the shared condition variable until the test answers that call
 * through succeed or fail, or until releaseAll answers it. One mutex guards calls_ and released_,
 * and one condition variable carries every change in both directions. A call made while
 * answerAtOnce is set, or after release, is recorded as already answered, so its wait returns at
 * once.
 */
#include "managers/FakeWhisperEngineLoader.h"

#include <stdexcept>

namespace quillory {

FakeWhisperEngineLoader::~FakeWhisperEngineLoader() {
    releaseAll();
}

std::shared_ptr<WhisperTranscriber>
FakeWhisperEngineLoader::load(const WhisperEngineConfiguration& configuration) {
    // A unique_lock is needed because the wait below releases and retakes it.
    std::unique_lock lock(mutex_);
    // The call's number is taken under the lock, so concurrent loads get distinct numbers. The
    // entry is reached by index rather than by reference, because later loads may grow and
    // reallocate the vector.
    const std::size_t index = calls_.size();
    calls_.push_back({configuration, answerAtOnce || released_,
                      answerAtOnce ? std::make_shared<FakeWhisperTranscriber>() : nullptr,
                      released_ ? QStringLiteral("released") : QString()});
    // Wakes waitForCalls, so the test sees the new call.
    changed_.notify_all();
    // The predicate looks only at this call's flag, so wakeups meant for other calls or for new
    // arrivals are slept through.
    changed_.wait(lock, [&] { return calls_[index].answered; });
    if (calls_[index].engine)
        return calls_[index].engine;
    // Reached for a call answered by fail, and for one answered by release; the latter carries
    // "released" as its text.
    throw std::runtime_error(calls_[index].failure.toStdString());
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
    // Returns false if the count is not reached before the timeout.
    return changed_.wait_for(lock, timeout, [&] { return calls_.size() >= count; });
}

std::shared_ptr<FakeWhisperTranscriber>
FakeWhisperEngineLoader::succeed(std::size_t call, std::shared_ptr<FakeWhisperTranscriber> engine) {
    if (!engine)
        engine = std::make_shared<FakeWhisperTranscriber>();
    std::lock_guard lock(mutex_);
    auto& entry = calls_.at(call);
    entry.answered = true;
    entry.engine = engine;
    // Every waiting load wakes, but only the one for this index finds its flag set.
    changed_.notify_all();
    return engine;
}

void FakeWhisperEngineLoader::fail(std::size_t call, const QString& description) {
    std::lock_guard lock(mutex_);
    auto& entry = calls_.at(call);
    entry.answered = true;
    // Drops any engine an earlier succeed set, so a load still waiting throws rather than
    // returning it.
    entry.engine.reset();
    entry.failure = description;
    changed_.notify_all();
}

void FakeWhisperEngineLoader::releaseAll() {
    std::lock_guard lock(mutex_);
    // From now on each new load is created already answered with the failure "released".
    released_ = true;
    for (auto& entry : calls_) {
        // Calls already answered keep their engine or failure.
        if (!entry.answered) {
            entry.answered = true;
            entry.failure = QStringLiteral("released");
        }
    }
    changed_.notify_all();
}

} // namespace quillory
