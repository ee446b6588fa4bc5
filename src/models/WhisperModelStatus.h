#pragma once

#include <QString>

namespace quillory {

// Where the chosen Whisper model stands, as the general page shows it.
struct WhisperModelStatus {
    enum class Phase {
        // Nothing loaded and nothing under way (another engine is in use).
        Idle,
        Downloading,
        Loading,
        Ready,
        Failed,
    };

    Phase phase = Phase::Idle;
    // 0 to 1 while downloading or loading.
    double progress = 0;
    // Why the last load failed, in full, while the phase is Failed.
    QString failureReason;

    bool operator==(const WhisperModelStatus&) const = default;
};

} // namespace quillory
