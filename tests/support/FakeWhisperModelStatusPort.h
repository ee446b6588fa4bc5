#pragma once

#include "ports/WhisperModelStatusPort.h"

namespace quillory::test {

// The loading of the Whisper model for page tests: the test sets the status (the page is told)
// and counts retries.
class FakeWhisperModelStatusPort : public WhisperModelStatusPort {
public:
    int retries = 0;

    WhisperModelStatus status() const override { return status_; }
    void setStatus(const WhisperModelStatus& status) {
        status_ = status;
        emit statusChanged();
    }
    void retry() override { ++retries; }

private:
    WhisperModelStatus status_;
};

} // namespace quillory::test
