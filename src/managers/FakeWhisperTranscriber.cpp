/*
 * Acts as a scripted transcription engine for tests. setTexts and setFailure decide what later
 * transcriptions return, and each transcribe records its path, options and the audio read from
 * that file before answering. One mutex guards the texts, the failure and the record, and calls
 * hands out a copy.
 */
#include "managers/FakeWhisperTranscriber.h"

#include <stdexcept>

namespace quillory {

void FakeWhisperTranscriber::setTexts(QStringList texts) {
    std::lock_guard lock(mutex_);
    // Clearing the failure means that after setTexts, transcriptions return texts again instead of
    // throwing.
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
    // right keeps the last maxTokens UTF-16 units, or the whole text when it is shorter. For
    // example, "hello" with 3 gives the tokens for 'l', 'l' and 'o'.
    for (const QChar c : text.right(static_cast<qsizetype>(maxTokens)))
        tokens.push_back(static_cast<std::int32_t>(c.unicode()));
    return tokens;
}

QStringList FakeWhisperTranscriber::transcribe(const QString& audioPath,
                                               const WhisperDecodingOptions& options) {
    // The file is read before the lock is taken, so reading does not hold up other callers.
    auto audio = WavFileReader::read(audioPath);
    std::lock_guard lock(mutex_);
    calls_.push_back({audioPath, options, std::move(audio)});
    // The call is recorded before the failure is thrown, so failed transcriptions show up in calls
    // too.
    if (failure_)
        throw std::runtime_error(failure_->toStdString());
    return texts_;
}

} // namespace quillory
