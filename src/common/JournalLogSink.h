#pragma once

#include "common/LogSink.h"

namespace quillory {

// Writes redacted lines to the systemd journal with the subsystem and category as fields, so
// `journalctl QUILLORY_SUBSYSTEM=com.quillory.app QUILLORY_CATEGORY=Recording` filters them.
class JournalLogSink : public LogSink {
public:
    // True when the program was built with libsystemd and the journal socket exists.
    static bool isAvailable();
    void write(const LogRecord& record) override;
};

} // namespace quillory
