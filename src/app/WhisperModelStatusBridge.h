#pragma once

#include "common/Published.h"
#include "ports/WhisperModelStatusPort.h"

#include <functional>

namespace quillory {

// The state of the model loads the application delegate starts, kept for the general page: the
// delegate reports each step, the page reads them and may ask for another try. Main thread only.
class WhisperModelStatusBridge : public WhisperModelStatusPort {
public:
    // What a retry runs; set by the delegate.
    std::function<void()> onRetry;

    const WhisperModelStatus& status() const { return status_.get(); }
    void setStatus(WhisperModelStatus status);

    Subscription subscribeStatus(std::function<void(const WhisperModelStatus&)> onChange) override;
    void retry() override;

private:
    Published<WhisperModelStatus> status_;
};

} // namespace quillory
