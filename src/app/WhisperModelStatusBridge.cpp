/*
 * Keeps the load status in a Published value for subscribers and runs onRetry, when set, on a
 * retry.
 */
#include "app/WhisperModelStatusBridge.h"

namespace quillory {

void WhisperModelStatusBridge::setStatus(WhisperModelStatus status) {
    // An equal status is not stored again.
    if (status == status_.get())
        return;
    status_ = std::move(status);
}

Subscription
WhisperModelStatusBridge::subscribeStatus(std::function<void(const WhisperModelStatus&)> onChange) {
    return status_.subscribe(std::move(onChange));
}

void WhisperModelStatusBridge::retry() {
    if (onRetry)
        onRetry();
}

} // namespace quillory
