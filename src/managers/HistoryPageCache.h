#pragma once

#include "models/DateGroupKey.h"
#include "models/HistoryEntry.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QUuid>

#include <cstdint>
#include <optional>
#include <vector>

namespace quillory {

// The history entries loaded for display, newest first. Each change answers whether the list was
// assigned anew, which the store then announces to the pages. Main thread only: every change
// comes from a result of the history's queue.
class HistoryPageCache {
public:
    // One date section of the loaded entries.
    struct Section {
        DateGroupKey key;
        QList<HistoryEntry> entries;
    };

    const QList<HistoryEntry>& entries() const { return entries_; }

    // A page read at `offset`: the first page replaces the entries, a later one appends those
    // not loaded yet (assigned only when it added one).
    [[nodiscard]] bool applyPage(int offset, const QList<HistoryEntry>& page);
    [[nodiscard]] bool prepend(const HistoryEntry& entry);
    // Drops the entry of a row deleted now; assigned even when it was not loaded.
    [[nodiscard]] bool removeDeleted(const QUuid& id);
    // Drops the entries with these ids (assigned only when one was loaded).
    [[nodiscard]] bool remove(const QSet<QUuid>& ids);
    // Assigned only when the entry is loaded.
    [[nodiscard]] bool setFeedback(const QUuid& id, std::optional<HistoryEntry::Feedback> feedback);
    [[nodiscard]] bool clear();

    std::optional<HistoryEntry> latest() const;
    // The entries in date sections as seen at `now`: today, yesterday, the days of this week,
    // the days of this month, older months; newest first within each.
    std::vector<Section> grouped(const QDateTime& now) const;

private:
    QList<HistoryEntry> entries_;
};

} // namespace quillory
