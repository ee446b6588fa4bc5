#pragma once

#include "common/LogLevel.h"

#include <QString>

namespace quillory {

// One rendered log line. `message` has private arguments replaced by "<private>" and is the only
// text a persistent sink may write; `unredactedMessage` keeps them for in-memory test capture.
struct LogRecord {
    QString subsystem;
    QString category;
    LogLevel level = LogLevel::Info;
    QString message;
    QString unredactedMessage;
};

} // namespace quillory
