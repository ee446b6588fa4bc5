/*
 * Declares the transcriber that owns a src/whisper engine and serves the recogniser's engine
 * interface through it.
 */
#pragma once

#include "managers/WhisperTranscriber.h"

#include <memory>

namespace whisper {
// The forward declaration keeps the engine's header out of this one; only the .cpp includes it.
class WhisperEngine;
}

namespace quillory {

// A loaded engine of src/whisper behind the recogniser's engine interface.
class LocalWhisperTranscriber : public WhisperTranscriber {
public:
    explicit LocalWhisperTranscriber(std::shared_ptr<whisper::WhisperEngine> engine);

    bool hasTokenizer() const override;
    std::vector<std::int32_t> encode(const QString& text, std::size_t maxTokens) const override;
    QStringList transcribe(const QString& audioPath, const WhisperDecodingOptions& options,
                           std::shared_ptr<const std::atomic<bool>> cancelled) override;

private:
    std::shared_ptr<whisper::WhisperEngine> engine_;
};

} // namespace quillory
