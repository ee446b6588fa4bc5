/*
 * Hands each dictation record the coordinator saves to the history manager unchanged, moving the
 * save callback into the manager's call.
 */
#include "app/HistoryBridge.h"

#include "managers/HistoryManager.h"

namespace quillory {

void HistoryBridge::addEntry(const QString& text, const std::optional<QString>& originalText,
                             std::optional<double> audioDuration,
                             const std::optional<QString>& audioPath,
                             const std::optional<QString>& appContext, SaveDone done) {
    history_.addEntry(text, originalText, audioDuration, audioPath, appContext, std::move(done));
}

} // namespace quillory
