#pragma once

namespace quillory {

// What the Whisper recogniser is doing to get a model ready.
enum class WhisperModelLoadingPhase { Idle, Downloading, Loading };

// The case name as it appears in log lines: "idle", "downloading", "loading".
const char* caseName(WhisperModelLoadingPhase phase);

} // namespace quillory
