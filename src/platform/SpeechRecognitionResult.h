#pragma once

#include <QString>

namespace quillory {

// One hypothesis of a running recognition: the best transcription so far, or the final one.
struct SpeechRecognitionResult {
    QString bestTranscription;
    bool isFinal = false;
};

} // namespace quillory
