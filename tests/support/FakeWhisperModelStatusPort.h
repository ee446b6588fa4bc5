#pragma once

#include "common/Published.h"
#include "ports/WhisperModelStatusPort.h"

namespace quillory::test {

// The loading of the Whisper model for page tests: the test sets the status and counts retries.
class FakeWhisperModelStatusPort : public WhisperModelStatusPort {
public:
    Published<WhisperModelStatus> status;
    int retries = 0;

    Subscription subscribeStatus(std::function<void(const WhisperModelStatus&)> onChange) override {
        return status.subscribe(std::move(onChange));
    }
    void retry() override { ++retries; }
};

} // namespace quillory::test
