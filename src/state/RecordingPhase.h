#pragma once

#include <QString>

namespace quillory {

// Where a dictation stands.
enum class RecordingPhase {
    Idle,       // nothing running; a new dictation may start
    Recording,  // a recogniser is capturing the microphone
    Processing, // capture stopped; recognition, post-processing and insertion under way
};

// "idle", "recording" or "processing": the form every log line shows.
QString toString(RecordingPhase phase);

} // namespace quillory
