/*
 * Collects log records for tests through a Sink that is added to the Logger on construction and
 * removed on destruction. Each write appends under the sink's mutex. Every query copies the
 * records under that lock and then formats or filters the copy, so callers never see the vector
 * change beneath them.
 */
#include "support/LogCapture.h"

#include "common/Logger.h"

namespace quillory::test {

class LogCapture::Sink : public LogSink {
public:
    void write(const LogRecord& record) override {
        std::lock_guard lock(mutex);
        records.push_back(record);
    }
    mutable std::mutex mutex;
    std::vector<LogRecord> records;
};

LogCapture::LogCapture()
    : sink_(std::make_shared<Sink>()) {
    Logger::addSink(sink_);
}

LogCapture::~LogCapture() {
    Logger::removeSink(sink_);
}

std::vector<LogRecord> LogCapture::records() const {
    std::lock_guard lock(sink_->mutex);
    return sink_->records;
}

QStringList LogCapture::lines() const {
    QStringList out;
    // Each record becomes "%1 %2: %3" from its level name, category and unredacted message.
    for (const auto& r : records())
        out << QStringLiteral("%1 %2: %3")
                   .arg(QString::fromLatin1(toString(r.level)), r.category, r.unredactedMessage);
    return out;
}

QStringList LogCapture::messages(const QString& category) const {
    QStringList out;
    for (const auto& r : records())
        if (r.category == category)
            out << r.unredactedMessage;
    return out;
}

QStringList LogCapture::messages(const QString& category, LogLevel level) const {
    QStringList out;
    for (const auto& r : records())
        if (r.category == category && r.level == level)
            out << r.unredactedMessage;
    return out;
}

// Matches a whole message exactly, not a substring.
bool LogCapture::contains(const QString& category, LogLevel level, const QString& message) const {
    return messages(category, level).contains(message);
}

void LogCapture::clear() {
    std::lock_guard lock(sink_->mutex);
    sink_->records.clear();
}

} // namespace quillory::test
