/*
 * Maps a recording phase to its lowercase log name; a value outside the three enumerators gives an
 * empty string.
 */
#include "state/RecordingPhase.h"

namespace quillory {

QString toString(RecordingPhase phase) {
    switch (phase) {
    case RecordingPhase::Idle:
        return QStringLiteral("idle");
    case RecordingPhase::Recording:
        return QStringLiteral("recording");
    case RecordingPhase::Processing:
        return QStringLiteral("processing");
    }
    return {};
}

} // namespace quillory
