#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace quillory {

// What the recording coordinator uses of the history store. Callable from any thread; returns
// at once.
class HistoryPort {
public:
    // Whether the entry is safe: stored, or kept on disk while another program holds the store
    // locked (then stored at the next start at the latest); false when the store refused it or
    // had already shut down.
    using SaveDone = std::function<void(bool saved)>;

    virtual ~HistoryPort() = default;

    // Stores the entry in the background; `done` runs once, on any thread, when it is safe or
    // could not be kept.
    virtual void addEntry(const QString& text, const std::optional<QString>& originalText,
                          std::optional<double> audioDuration,
                          const std::optional<QString>& audioPath,
                          const std::optional<QString>& appContext, SaveDone done) = 0;
};

} // namespace quillory
