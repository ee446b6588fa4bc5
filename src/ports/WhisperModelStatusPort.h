#pragma once

#include "common/Subscription.h"
#include "models/WhisperModelStatus.h"

#include <functional>

namespace quillory {

// The loading of the Whisper model as the general page reaches it. Main thread only.
class WhisperModelStatusPort {
public:
    virtual ~WhisperModelStatusPort() = default;
    // Calls back at once with the current status, then with every change.
    [[nodiscard]] virtual Subscription
    subscribeStatus(std::function<void(const WhisperModelStatus&)> onChange) = 0;
    // Loads the chosen model again after a failure (downloading it when it is not in the cache).
    virtual void retry() = 0;
};

} // namespace quillory
