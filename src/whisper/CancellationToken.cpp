/*
 * Turns a cancelled token into a TranscriptionCancelled exception, for callers that unwind rather
 * than poll.
 */
#include "whisper/CancellationToken.h"

#include "whisper/TranscriptionCancelled.h"

namespace whisper {

void CancellationToken::throwIfCancelled() const {
    if (isCancelled()) {
        throw TranscriptionCancelled();
    }
}

} // namespace whisper
