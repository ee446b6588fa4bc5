#pragma once

#include "models/WhisperModelStatus.h"
#include "ports/WhisperModelStatusPort.h"

namespace quillory {

// The progress and outcome of the model loads the application starts, kept for the general page:
// the load controller reports each step, the page reads them and may ask for another try, which
// the controller answers. Main thread only.
class WhisperModelLoadStatus : public WhisperModelStatusPort {
    Q_OBJECT

public:
    using WhisperModelStatusPort::WhisperModelStatusPort;

    WhisperModelStatus status() const override { return status_; }
    // Tells the page only of a status that differs from the one it has.
    void setStatus(const WhisperModelStatus& status);
    void retry() override { emit retryRequested(); }

signals:
    void retryRequested();

private:
    WhisperModelStatus status_;
};

} // namespace quillory
