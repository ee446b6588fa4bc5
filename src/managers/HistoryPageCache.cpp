#include "managers/HistoryPageCache.h"

#include <QHash>

#include <algorithm>

namespace quillory {

void HistoryPageCache::applyPage(int offset, const QList<HistoryEntry>& page) {
    if (offset == 0) {
        entries_ = page;
        return;
    }
    // Offsets count rows, loaded entries do not (skipped rows, adds since the last page), so a
    // page may repeat entries already loaded: never list one twice.
    auto list = entries_.get();
    QSet<QUuid> loaded;
    loaded.reserve(list.size());
    for (const auto& entry : list)
        loaded.insert(entry.id);
    const qsizetype before = list.size();
    for (const auto& entry : page) {
        if (!loaded.contains(entry.id)) {
            loaded.insert(entry.id);
            list.append(entry);
        }
    }
    if (list.size() != before)
        entries_ = std::move(list);
}

void HistoryPageCache::prepend(const HistoryEntry& entry) {
    auto list = entries_.get();
    list.prepend(entry);
    entries_ = std::move(list);
}

void HistoryPageCache::removeDeleted(const QUuid& id) {
    auto list = entries_.get();
    list.removeIf([&](const HistoryEntry& entry) { return entry.id == id; });
    entries_ = std::move(list);
}

void HistoryPageCache::remove(const QSet<QUuid>& ids) {
    auto list = entries_.get();
    const auto gone =
        list.removeIf([&](const HistoryEntry& entry) { return ids.contains(entry.id); });
    if (gone > 0)
        entries_ = std::move(list);
}

void HistoryPageCache::setFeedback(const QUuid& id,
                                   std::optional<HistoryEntry::Feedback> feedback) {
    auto list = entries_.get();
    const auto it = std::find_if(list.begin(), list.end(),
                                 [&](const HistoryEntry& entry) { return entry.id == id; });
    if (it == list.end())
        return;
    it->feedback = feedback;
    entries_ = std::move(list);
}

void HistoryPageCache::clear() {
    entries_ = QList<HistoryEntry>();
}

std::optional<HistoryEntry> HistoryPageCache::latest() const {
    const auto& list = entries_.get();
    if (list.isEmpty())
        return std::nullopt;
    return list.first();
}

std::vector<HistoryPageCache::Section> HistoryPageCache::grouped(const QDateTime& now) const {
    std::vector<Section> sections;
    QHash<DateGroupKey, std::size_t> indexOf;
    for (const auto& entry : entries_.get()) {
        const DateGroupKey key = DateGroupKey::from(entry.createdAt, now);
        const auto it = indexOf.constFind(key);
        if (it == indexOf.constEnd()) {
            indexOf.insert(key, sections.size());
            sections.push_back(Section{key, {entry}});
        } else {
            sections[*it].entries.append(entry);
        }
    }
    std::stable_sort(sections.begin(), sections.end(),
                     [](const Section& a, const Section& b) { return a.key < b.key; });
    return sections;
}

} // namespace quillory
