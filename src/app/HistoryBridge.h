#pragma once

#include "coordinators/HistoryPort.h"

namespace quillory {

class HistoryManager;

// Lets the recording coordinator save dictations in the history store.
class HistoryBridge : public HistoryPort {
public:
    explicit HistoryBridge(HistoryManager& history)
        : history_(history) {}
    void addEntry(const QString& text, const std::optional<QString>& originalText,
                  std::optional<double> audioDuration, const std::optional<QString>& audioPath,
                  const std::optional<QString>& appContext, SaveDone done) override;

private:
    HistoryManager& history_;
};

} // namespace quillory
