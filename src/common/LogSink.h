#pragma once

#include "common/LogRecord.h"

namespace quillory {

// Destination of log lines. Sinks are called from any thread, one line at a time.
class LogSink {
public:
    virtual ~LogSink() = default;
    virtual void write(const LogRecord& record) = 0;
};

} // namespace quillory
