#pragma once

#include <QString>

#include <optional>

namespace quillory {

// What the recording coordinator uses of the history store. Callable from any thread; returns
// at once.
class HistoryPort {
public:
    virtual ~HistoryPort() = default;

    virtual void addEntry(const QString& text, const std::optional<QString>& originalText,
                          std::optional<double> audioDuration,
                          const std::optional<QString>& audioPath,
                          const std::optional<QString>& appContext) = 0;
};

} // namespace quillory
