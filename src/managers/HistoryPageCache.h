#pragma once

#include "common/Published.h"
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

// The history entries loaded for display, newest first, published to the pages. Main thread
// only: every change comes from a result of the history's queue.
class HistoryPageCache {
public:
    // One date section of the loaded entries.
    struct Section {
        DateGroupKey key;
        QList<HistoryEntry> entries;
    };

    const QList<HistoryEntry>& entries() const { return entries_.get(); }
    [[nodiscard]] Subscription subscribe(Published<QList<HistoryEntry>>::Subscriber subscriber) {
        return entries_.subscribe(std::move(subscriber));
    }

    // A page read at `offset`: the first page replaces the entries, a later one appends those
    // not loaded yet.
    void applyPage(int offset, const QList<HistoryEntry>& page);
    void prepend(const HistoryEntry& entry);
    // Drops the entry of a row deleted now; published even when it was not loaded.
    void removeDeleted(const QUuid& id);
    // Drops the entries with these ids (published only when one was loaded).
    void remove(const QSet<QUuid>& ids);
    void setFeedback(const QUuid& id, std::optional<HistoryEntry::Feedback> feedback);
    void clear();

    std::optional<HistoryEntry> latest() const;
    // The entries in date sections as seen at `now`: today, yesterday, the days of this week,
    // the days of this month, older months; newest first within each.
    std::vector<Section> grouped(const QDateTime& now) const;

private:
    Published<QList<HistoryEntry>> entries_;
};

} // namespace quillory
