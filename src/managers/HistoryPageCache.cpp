/*
 * Keeps the history entries loaded for display and answers, for each change, whether the list was
 * assigned anew so the store can announce it. A first page replaces the list outright, and later
 * pages are merged in by entry id. Removals, rating updates and clearing act on the same list, and
 * grouped() reads it in its stored order to build date sections.
 */
#include "managers/HistoryPageCache.h"

#include <QHash>

#include <algorithm>

namespace quillory {

bool HistoryPageCache::applyPage(int offset, const QList<HistoryEntry>& page) {
    if (offset == 0) {
        entries_ = page;
        return true;
    }
    // Offsets count rows, loaded entries do not (skipped rows, adds since the last page), so a
    // page may repeat entries already loaded: never list one twice.
    QSet<QUuid> loaded;
    loaded.reserve(entries_.size());
    for (const auto& entry : entries_)
        loaded.insert(entry.id);
    // Counts the entries before the merge so the result can say whether the page added any: 50
    // loaded plus a page of 50 that repeats 3 gives 97 and true, while a page made only of repeats
    // gives false.
    const qsizetype before = entries_.size();
    for (const auto& entry : page) {
        if (!loaded.contains(entry.id)) {
            // Adding each new id at once also keeps an id that repeats within the page itself from
            // being listed twice.
            loaded.insert(entry.id);
            entries_.append(entry);
        }
    }
    return entries_.size() != before;
}

bool HistoryPageCache::prepend(const HistoryEntry& entry) {
    entries_.prepend(entry);
    return true;
}

bool HistoryPageCache::removeDeleted(const QUuid& id) {
    entries_.removeIf([&](const HistoryEntry& entry) { return entry.id == id; });
    // Answers true even when no entry had this id.
    return true;
}

bool HistoryPageCache::remove(const QSet<QUuid>& ids) {
    const auto gone =
        entries_.removeIf([&](const HistoryEntry& entry) { return ids.contains(entry.id); });
    // `gone` is the number of entries removed, so ids that are not loaded leave the list
    // unassigned.
    return gone > 0;
}

bool HistoryPageCache::setFeedback(const QUuid& id,
                                   std::optional<HistoryEntry::Feedback> feedback) {
    const auto it = std::find_if(entries_.begin(), entries_.end(),
                                 [&](const HistoryEntry& entry) { return entry.id == id; });
    if (it == entries_.end())
        return false;
    it->feedback = feedback;
    return true;
}

bool HistoryPageCache::clear() {
    entries_.clear();
    return true;
}

std::optional<HistoryEntry> HistoryPageCache::latest() const {
    if (entries_.isEmpty())
        return std::nullopt;
    return entries_.first();
}

std::vector<HistoryPageCache::Section> HistoryPageCache::grouped(const QDateTime& now) const {
    std::vector<Section> sections;
    // Maps each key to its section's position, so an entry joins the section first met for its
    // key. Walking the list in its stored order keeps each section in that same order.
    QHash<DateGroupKey, std::size_t> indexOf;
    for (const auto& entry : entries_) {
        const DateGroupKey key = DateGroupKey::from(entry.createdAt, now);
        const auto it = indexOf.constFind(key);
        if (it == indexOf.constEnd()) {
            indexOf.insert(key, sections.size());
            sections.push_back(Section{key, {entry}});
        } else {
            sections[*it].entries.append(entry);
        }
    }
    // Sections follow DateGroupKey's ordering. Each key appears in only one section, so the sort
    // never has to break ties.
    std::stable_sort(sections.begin(), sections.end(),
                     [](const Section& a, const Section& b) { return a.key < b.key; });
    return sections;
}

} // namespace quillory
