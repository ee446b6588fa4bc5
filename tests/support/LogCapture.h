#pragma once

#include "common/LogSink.h"

#include <QStringList>

#include <memory>
#include <mutex>
#include <vector>

namespace quillory::test {

// Captures every log line while it lives (the real, unredacted text as well as the redacted one).
class LogCapture {
public:
    LogCapture();
    ~LogCapture();

    std::vector<LogRecord> records() const;
    // "level category: message" lines with the unredacted text, in order.
    QStringList lines() const;
    // Messages (unredacted) of one category, optionally of one level.
    QStringList messages(const QString& category) const;
    QStringList messages(const QString& category, LogLevel level) const;
    bool contains(const QString& category, LogLevel level, const QString& message) const;
    void clear();

private:
    class Sink;
    std::shared_ptr<Sink> sink_;
};

} // namespace quillory::test
