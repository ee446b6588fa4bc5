#pragma once

#include "managers/WhisperDecodingOptions.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace quillory {

// A loaded Whisper engine, ready to transcribe. Shared by its holders; released with the last
// reference. May be used from any thread; the engine serialises its transcriptions itself.
class WhisperTranscriber {
public:
    virtual ~WhisperTranscriber() = default;

    // Whether the engine can turn text into prompt tokens.
    virtual bool hasTokenizer() const = 0;
    // The last `maxTokens` token ids of `text`, in order; empty without a tokenizer.
    virtual std::vector<std::int32_t> encode(const QString& text, std::size_t maxTokens) const = 0;
    // Transcribes a 16 kHz mono WAV file: one text per result, in order. Blocks; throws
    // std::exception whose what() is the localized description (UTF-8). Once `cancelled` (when
    // given) turns true, the engine gives up at its next step and throws.
    virtual QStringList transcribe(const QString& audioPath, const WhisperDecodingOptions& options,
                                   std::shared_ptr<const std::atomic<bool>> cancelled) = 0;
};

} // namespace quillory
