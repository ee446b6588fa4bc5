#pragma once

#include "common/LogArgument.h"
#include "common/LogLevel.h"
#include "common/LogSink.h"

#include <QString>

#include <array>
#include <memory>
#include <span>
#include <vector>

namespace quillory {

// The program's loggers: one per category, all under the subsystem "com.quillory.app".
// Messages are written with printf-style placeholders (see LogFormatter); wrap arguments that
// carry the user's words in Private(...).
class Logger {
public:
    static constexpr const char* subsystem = "com.quillory.app";

    static Logger& recording();
    static Logger& recognition();
    static Logger& input();
    static Logger& ui();
    static Logger& permission();
    static Logger& whisper();
    static Logger& hotkey();
    static Logger& settings();
    static Logger& ollama();
    static Logger& history();
    static Logger& update();

    const QString& category() const { return category_; }

    template <typename... Args> void debug(const QString& format, const Args&... args) const {
        log(LogLevel::Debug, format, args...);
    }
    template <typename... Args> void info(const QString& format, const Args&... args) const {
        log(LogLevel::Info, format, args...);
    }
    template <typename... Args> void error(const QString& format, const Args&... args) const {
        log(LogLevel::Error, format, args...);
    }
    template <typename... Args>
    void log(LogLevel level, const QString& format, const Args&... args) const {
        const std::array<LogArgument, sizeof...(Args)> list{LogArgument(args)...};
        write(level, format, std::span<const LogArgument>(list.data(), list.size()));
    }

    // Replaces every sink; the default is the system journal where present, else stderr.
    static void setSinks(std::vector<std::shared_ptr<LogSink>> sinks);
    static void addSink(std::shared_ptr<LogSink> sink);
    static void removeSink(const std::shared_ptr<LogSink>& sink);

private:
    explicit Logger(QString category)
        : category_(std::move(category)) {}
    void write(LogLevel level, const QString& format, std::span<const LogArgument> args) const;

    QString category_;
};

} // namespace quillory
