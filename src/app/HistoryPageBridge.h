/*
 * Declares the history page's bridge over the history manager, which also owns the clipboard used
 * for copying entries.
 */
#pragma once

#include "ports/HistoryPagePort.h"

#include <memory>

namespace quillory {

class HistoryManager;
class Pasteboard;

// Lets the history page read and change the history store and copy entries to the clipboard.
class HistoryPageBridge : public HistoryPagePort {
public:
    HistoryPageBridge(HistoryManager& history, std::unique_ptr<Pasteboard> pasteboard);
    // Out of line because Pasteboard is only forward-declared here, and the unique_ptr needs its
    // full type to be destroyed.
    ~HistoryPageBridge() override;

    Subscription
    subscribeEntries(std::function<void(const QList<HistoryEntry>&)> onChange) override;
    Subscription subscribeIsLoading(std::function<void(bool)> onChange) override;
    Subscription subscribeTotalCount(std::function<void(std::int64_t)> onChange) override;
    void loadEntries(int limit, int offset) override;
    void search(const QString& query, std::function<void(QList<HistoryEntry>)> completion) override;
    void deleteEntry(const QUuid& id) override;
    void clearAll() override;
    void updateFeedback(const QUuid& id, std::optional<HistoryEntry::Feedback> feedback) override;
    bool copyToClipboard(const QString& text) override;

private:
    // Borrowed: the history manager must outlive the bridge.
    HistoryManager& history_;
    // Owned and possibly null, in which case copying reports failure.
    std::unique_ptr<Pasteboard> pasteboard_;
};

} // namespace quillory
