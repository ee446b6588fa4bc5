/*
 * Names each loading phase for log lines; a value outside the enum also logs as "idle", so the
 * result is never null.
 */
#include "models/WhisperModelLoadingPhase.h"

namespace quillory {

const char* caseName(WhisperModelLoadingPhase phase) {
    switch (phase) {
    case WhisperModelLoadingPhase::Idle:
        return "idle";
    case WhisperModelLoadingPhase::Downloading:
        return "downloading";
    case WhisperModelLoadingPhase::Loading:
        return "loading";
    }
    return "idle";
}

} // namespace quillory
