#pragma once

#include "managers/WhisperDecodingOptions.h"
#include "managers/WhisperRecognizerState.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace quillory {

// One transcription of a finished recording, run on a background thread: takes the engine, the
// language and the dictionary prompt from the recogniser's state and decodes the file. What it
// ends with goes back to the recogniser, which reports it on the main thread.
class WhisperTranscriptionJob {
public:
    struct Outcome {
        enum class Kind {
            // No engine was loaded; the recording cannot be transcribed.
            ModelNotLoaded,
            // Given up on request: nothing is reported.
            Cancelled,
            // `text` is the transcript.
            Transcribed,
            // `text` is the engine's description of the failure.
            Failed,
        };
        Kind kind = Kind::Cancelled;
        QString text;
    };

    // Blocks until the file is decoded, or given up once `cancelled` turns true.
    static Outcome run(const WhisperRecognizerState& state, const QString& path,
                       const std::shared_ptr<std::atomic<bool>>& cancelled);

    // The decoding options of a transcription.
    static WhisperDecodingOptions
    decodingOptions(const std::optional<QString>& language, bool hasPromptText,
                    const std::optional<std::vector<std::int32_t>>& promptTokens);
};

} // namespace quillory
