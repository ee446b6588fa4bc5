/*
 * Stores the status and emits statusChanged only when it differs from the one held.
 */
#include "managers/WhisperModelLoadStatus.h"

namespace quillory {

void WhisperModelLoadStatus::setStatus(const WhisperModelStatus& status) {
    if (status == status_)
        return;
    status_ = status;
    emit statusChanged();
}

} // namespace quillory
