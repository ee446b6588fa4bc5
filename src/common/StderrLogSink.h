#pragma once

#include "common/LogSink.h"

namespace quillory {

// Writes redacted lines to standard error; the fallback where the journal is not available.
class StderrLogSink : public LogSink {
public:
    void write(const LogRecord& record) override;
};

} // namespace quillory
