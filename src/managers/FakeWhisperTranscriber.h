#pragma once

#include "common/WavFileReader.h"
#include "managers/WhisperTranscriber.h"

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
    };

    bool tokenizerPresent = true;

    void setTexts(QStringList texts);
    void setFailure(const QString& description);
    std::vector<Call> calls() const;
    std::size_t callCount() const;

    bool hasTokenizer() const override { return tokenizerPresent; }
    // One token per UTF-16 unit.
    std::vector<std::int32_t> encode(const QString& text, std::size_t maxTokens) const override;
    QStringList transcribe(const QString& audioPath,
                           const WhisperDecodingOptions& options) override;

private:
    mutable std::mutex mutex_;
    QStringList texts_;
    std::optional<QString> failure_;
    std::vector<Call> calls_;
};

} // namespace quillory
