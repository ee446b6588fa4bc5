/*
 * Plays the transcription engine in tests. transcribe() reads the audio file first, records the
 * call and wakes waitForCalls, then blocks while hold() is in force. After release it throws if
 * the call's cancel flag is set, otherwise throws the set failure, otherwise returns the set
 * texts. setTexts clears any failure, while setFailure leaves the texts in place.
 */
#include "support/FakeWhisperTranscriber.h"

#include <stdexcept>

namespace quillory {

void FakeWhisperTranscriber::setTexts(QStringList texts) {
    std::lock_guard lock(mutex_);
    texts_ = std::move(texts);
    failure_.reset();
}

void FakeWhisperTranscriber::setFailure(const QString& description) {
    std::lock_guard lock(mutex_);
    failure_ = description;
}

std::vector<FakeWhisperTranscriber::Call> FakeWhisperTranscriber::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

std::size_t FakeWhisperTranscriber::callCount() const {
    std::lock_guard lock(mutex_);
    return calls_.size();
}

std::vector<std::int32_t> FakeWhisperTranscriber::encode(const QString& text,
                                                         std::size_t maxTokens) const {
    if (!tokenizerPresent)
        return {};
    std::vector<std::int32_t> tokens;
    // Keeps the last maxTokens UTF-16 units: "hello" with maxTokens 3 gives the codes of "llo",
    // 108, 108, 111.
    for (const QChar c : text.right(static_cast<qsizetype>(maxTokens)))
        tokens.push_back(static_cast<std::int32_t>(c.unicode()));
    return tokens;
}

void FakeWhisperTranscriber::hold() {
    std::lock_guard lock(mutex_);
    held_ = true;
}

void FakeWhisperTranscriber::release() {
    std::lock_guard lock(mutex_);
    held_ = false;
    changed_.notify_all();
}

bool FakeWhisperTranscriber::waitForCalls(std::size_t count,
                                          std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return calls_.size() >= count; });
}

QStringList FakeWhisperTranscriber::transcribe(const QString& audioPath,
                                               const WhisperDecodingOptions& options,
                                               std::shared_ptr<const std::atomic<bool>> cancelled) {
    // Read outside the lock, so a held call records the file as it was when the call came in.
    auto audio = WavFileReader::read(audioPath);
    std::unique_lock lock(mutex_);
    calls_.push_back({audioPath, options, std::move(audio), cancelled});
    changed_.notify_all();
    changed_.wait(lock, [this] { return !held_; });
    // Cancellation is checked after the hold, so a flag set while held makes the call throw.
    if (cancelled && cancelled->load())
        throw std::runtime_error("文字起こしがキャンセルされました");
    if (failure_)
        throw std::runtime_error(failure_->toStdString());
    return texts_;
}

} // namespace quillory
