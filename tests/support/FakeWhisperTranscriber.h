#pragma once

#include "common/WavFileReader.h"
#include "managers/WhisperTranscriber.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

namespace quillory {

// Engine for tests: answers each transcription with the texts (or the failure) the test set, and
// records what it was asked, including the audio of the file at that moment. Its tokenizer turns
// each UTF-16 unit into one token.
class FakeWhisperTranscriber : public WhisperTranscriber {
public:
    struct Call {
        QString path;
        WhisperDecodingOptions options;
        std::optional<WavFileReader::Audio> audio;
        std::shared_ptr<const std::atomic<bool>> cancelled;
    };

    bool tokenizerPresent = true;

    void setTexts(QStringList texts);
    void setFailure(const QString& description);
    std::vector<Call> calls() const;
    std::size_t callCount() const;
    // While held, transcribe() waits for release(); a call whose flag was set meanwhile throws
    // as the engine does.
    void hold();
    void release();
    bool waitForCalls(std::size_t count,
                      std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

    bool hasTokenizer() const override { return tokenizerPresent; }
    // One token per UTF-16 unit.
    std::vector<std::int32_t> encode(const QString& text, std::size_t maxTokens) const override;
    QStringList transcribe(const QString& audioPath, const WhisperDecodingOptions& options,
                           std::shared_ptr<const std::atomic<bool>> cancelled) override;

private:
    mutable std::mutex mutex_;
    QStringList texts_;
    std::optional<QString> failure_;
    std::vector<Call> calls_;
    bool held_ = false;
    mutable std::condition_variable changed_;
};

} // namespace quillory
