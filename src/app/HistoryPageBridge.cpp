/*
 * Serves the history page: listing, paging, search, deletion and feedback go directly to the
 * history manager, while copying uses a pasteboard the bridge owns. Nothing is cached here, so
 * every subscription and every result comes from the manager.
 */
#include "app/HistoryPageBridge.h"

#include "managers/HistoryManager.h"
#include "platform/Pasteboard.h"

namespace quillory {

HistoryPageBridge::HistoryPageBridge(HistoryManager& history,
                                     std::unique_ptr<Pasteboard> pasteboard)
    : history_(history)
    , pasteboard_(std::move(pasteboard)) {}

HistoryPageBridge::~HistoryPageBridge() = default;

Subscription
HistoryPageBridge::subscribeEntries(std::function<void(const QList<HistoryEntry>&)> onChange) {
    return history_.subscribeEntries(std::move(onChange));
}

Subscription HistoryPageBridge::subscribeIsLoading(std::function<void(bool)> onChange) {
    return history_.subscribeIsLoading(std::move(onChange));
}

Subscription HistoryPageBridge::subscribeTotalCount(std::function<void(std::int64_t)> onChange) {
    return history_.subscribeTotalCount(std::move(onChange));
}

// Paging is by limit and offset; the call returns nothing, so loaded entries reach the page
// through the entries subscription.
void HistoryPageBridge::loadEntries(int limit, int offset) {
    history_.loadEntries(limit, offset);
}

// Unlike loading, search answers through its completion, which is moved to the manager untouched.
void HistoryPageBridge::search(const QString& query,
                               std::function<void(QList<HistoryEntry>)> completion) {
    history_.search(query, std::move(completion));
}

void HistoryPageBridge::deleteEntry(const QUuid& id) {
    history_.deleteEntry(id);
}

void HistoryPageBridge::clearAll() {
    history_.clearAll();
}

void HistoryPageBridge::updateFeedback(const QUuid& id,
                                       std::optional<HistoryEntry::Feedback> feedback) {
    history_.updateFeedback(id, feedback);
}

// Returns false when no pasteboard was given; otherwise it returns the pasteboard's own success
// flag.
bool HistoryPageBridge::copyToClipboard(const QString& text) {
    return pasteboard_ && pasteboard_->setString(text);
}

} // namespace quillory
