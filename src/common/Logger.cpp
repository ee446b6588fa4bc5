/*
 * Keeps one Logger per category as a function-local static and sends each line to a process-wide
 * list of sinks behind one mutex. Unless setSinks runs first, the first write or addSink installs
 * a single default sink, the journal when available, else stderr. Each write renders the message
 * twice, redacted and not, before taking the lock.
 */
#include "common/Logger.h"

#include "common/JournalLogSink.h"
#include "common/LogFormatter.h"
#include "common/StderrLogSink.h"

#include <algorithm>
#include <mutex>

namespace quillory {

namespace {

// initialised means the defaults have been settled; setSinks sets it too, so even an empty list it
// installs is never topped up with defaults.
struct SinkRegistry {
    std::mutex mutex;
    std::vector<std::shared_ptr<LogSink>> sinks;
    bool initialised = false;
};

SinkRegistry& registry() {
    static SinkRegistry instance;
    return instance;
}

// Caller holds the registry lock.
void ensureDefaultSinks(SinkRegistry& r) {
    if (r.initialised)
        return;
    r.initialised = true;
    if (JournalLogSink::isAvailable())
        r.sinks.push_back(std::make_shared<JournalLogSink>());
    else
        r.sinks.push_back(std::make_shared<StderrLogSink>());
}

} // namespace

#define QUILLORY_DEFINE_LOGGER(name, category)                                                     \
    Logger& Logger::name() {                                                                       \
        static Logger logger(QStringLiteral(category));                                            \
        return logger;                                                                             \
    }

QUILLORY_DEFINE_LOGGER(recording, "Recording")
QUILLORY_DEFINE_LOGGER(recognition, "Recognition")
QUILLORY_DEFINE_LOGGER(input, "Input")
QUILLORY_DEFINE_LOGGER(ui, "UI")
QUILLORY_DEFINE_LOGGER(permission, "Permission")
QUILLORY_DEFINE_LOGGER(whisper, "Whisper")
QUILLORY_DEFINE_LOGGER(hotkey, "Hotkey")
QUILLORY_DEFINE_LOGGER(settings, "Settings")
QUILLORY_DEFINE_LOGGER(ollama, "Ollama")
QUILLORY_DEFINE_LOGGER(history, "History")
QUILLORY_DEFINE_LOGGER(update, "Update")

#undef QUILLORY_DEFINE_LOGGER

void Logger::setSinks(std::vector<std::shared_ptr<LogSink>> sinks) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.sinks = std::move(sinks);
    r.initialised = true;
}

void Logger::addSink(std::shared_ptr<LogSink> sink) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    // Defaults go in first so that an added sink joins them rather than standing in for them.
    ensureDefaultSinks(r);
    r.sinks.push_back(std::move(sink));
}

// Matches by pointer and installs no defaults, so a later write still adds them if none were
// settled.
void Logger::removeSink(const std::shared_ptr<LogSink>& sink) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    std::erase(r.sinks, sink);
}

void Logger::write(LogLevel level, const QString& format, std::span<const LogArgument> args) const {
    LogRecord record;
    record.subsystem = QString::fromLatin1(subsystem);
    record.category = category_;
    record.level = level;
    // Both renderings happen before the lock is taken, so formatting never holds up other threads'
    // sinks.
    record.message = LogFormatter::format(format, args, true);
    record.unredactedMessage = LogFormatter::format(format, args, false);

    // Sinks run under the lock so that lines from different threads never interleave and a
    // sink removed by a test is never called afterwards.
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    ensureDefaultSinks(r);
    for (const auto& sink : r.sinks)
        sink->write(record);
}

} // namespace quillory
