/*
 * Serves history entries to QML as a flat list model whose roles expose the entry's fields.
 * setEntries drops duplicate ids and can give each row a date-section key, sorting rows by
 * section. Section keys and titles are cached per entry for about a minute. applyRows compares the
 * new rows with the current ones by their common id prefix and suffix, so views get small remove,
 * insert and change signals instead of a reset. updateEntry and removeEntry edit single rows,
 * found by a linear search over ids.
 */
#include "views/HistoryListModel.h"

#include "common/MainThread.h"
#include "models/DateGroupKey.h"
#include "models/TimeAgoFormatter.h"

#include <QSet>

#include <algorithm>
#include <cstdlib>
#include <functional>

namespace quillory {

namespace {

// Today and Yesterday use the order number alone; ThisWeek and ThisMonth add the local day,
// "<order>:yyyy-MM-dd"; Older adds the local month, "<order>:yyyy-MM". Entries with equal keys
// share a section.
QString sectionKeyOf(const DateGroupKey& key) {
    const QString order = QString::number(key.orderNumber());
    switch (key.kind()) {
    case DateGroupKey::Kind::Today:
    case DateGroupKey::Kind::Yesterday:
        return order;
    case DateGroupKey::Kind::ThisWeek:
    case DateGroupKey::Kind::ThisMonth:
        return order + QLatin1Char(':') +
               key.date().toLocalTime().date().toString(QStringLiteral("yyyy-MM-dd"));
    case DateGroupKey::Kind::Older:
        break;
    }
    return order + QLatin1Char(':') +
           key.date().toLocalTime().date().toString(QStringLiteral("yyyy-MM"));
}

// An entry without feedback gives an empty string.
QString feedbackText(const std::optional<HistoryEntry::Feedback>& feedback) {
    return feedback ? HistoryEntry::feedbackRawValue(*feedback) : QString();
}

} // namespace

int HistoryListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant HistoryListModel::data(const QModelIndex& index, int role) const {
    // Invalid or out-of-range indexes give an invalid QVariant.
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount())
        return {};
    const Row& row = rows_[static_cast<size_t>(index.row())];
    const HistoryEntry& entry = row.entry;
    switch (role) {
    case EntryIdRole:
        return entry.idText();
    case Qt::DisplayRole:
    case TextRole:
        return entry.text;
    case OriginalTextRole:
        // Falls back to the text, so QML always gets a string.
        return entry.originalText.value_or(entry.text);
    case HasDistinctOriginalRole:
        // True only when an original exists and differs from the text.
        return entry.originalText.has_value() && *entry.originalText != entry.text;
    case DurationTextRole:
        return entry.durationDisplay().value_or(QString());
    case HasAppContextRole:
        return entry.appContext.has_value();
    case AppContextRole:
        return entry.appContext.value_or(QString());
    case TimeAgoRole:
        return TimeAgoFormatter::format(entry.createdAt);
    case FeedbackRole:
        return feedbackText(entry.feedback);
    case SectionKeyRole:
        return row.sectionKey;
    default:
        return {};
    }
}

QHash<int, QByteArray> HistoryListModel::roleNames() const {
    return {
        {EntryIdRole, "entryId"},           {TextRole, "text"},
        {OriginalTextRole, "originalText"}, {HasDistinctOriginalRole, "hasDistinctOriginal"},
        {DurationTextRole, "durationText"}, {HasAppContextRole, "hasAppContext"},
        {AppContextRole, "appContext"},     {TimeAgoRole, "timeAgo"},
        {FeedbackRole, "feedback"},         {SectionKeyRole, "sectionKey"},
    };
}

void HistoryListModel::setEntries(const QList<HistoryEntry>& entries, bool sectioned) {
    std::vector<Row> rows;
    rows.reserve(static_cast<size_t>(entries.size()));
    // Of several entries with one id, only the first is kept.
    QSet<QUuid> seen;
    seen.reserve(entries.size());
    // Refreshed before any key is computed, so that every row of this call is grouped against one
    // moment.
    if (sectioned)
        refreshSectionCache();
    for (const HistoryEntry& entry : entries) {
        if (seen.contains(entry.id))
            continue;
        seen.insert(entry.id);
        // Unsectioned rows get an empty key.
        rows.push_back({entry, sectioned ? sectionKeyFor(entry) : QString()});
    }
    if (sectioned) {
        // The loaded list is newest first, so this is almost always sorted already; a stable
        // sort keeps each section's own order.
        auto before = [](const Row& a, const Row& b) {
            return sectionPrecedes(a.sectionKey, b.sectionKey);
        };
        // The linear check spares the sort when the input is already in section order.
        if (!std::is_sorted(rows.begin(), rows.end(), before))
            std::stable_sort(rows.begin(), rows.end(), before);
    }
    applyRows(std::move(rows));
}

void HistoryListModel::refreshSectionCache() {
    // Sections are worked out against one moment for a minute, so that a page appended while
    // scrolling costs only its own rows; older moments would let a section drift past a bound.
    const QDateTime now = MainThread::scheduler().currentDateTime();
    // Within 60 seconds of the cached moment, in either direction, the caches are reused;
    // otherwise both are cleared, so every key is recomputed against the new moment.
    if (sectionMoment_.isValid() && std::abs(sectionMoment_.secsTo(now)) < 60)
        return;
    sectionMoment_ = now;
    sectionKeys_.clear();
    sectionTitles_.clear();
}

QString HistoryListModel::sectionKeyFor(const HistoryEntry& entry) {
    // A cached key is returned unchanged until the cache is next cleared.
    const auto cached = sectionKeys_.constFind(entry.id);
    if (cached != sectionKeys_.constEnd())
        return *cached;
    const DateGroupKey key = DateGroupKey::from(entry.createdAt, sectionMoment_);
    QString sectionKey = sectionKeyOf(key);
    // The first entry that falls into a section supplies its title.
    if (!sectionTitles_.contains(sectionKey))
        sectionTitles_.insert(sectionKey, key.displayTitle());
    sectionKeys_.insert(entry.id, sectionKey);
    return sectionKey;
}

bool HistoryListModel::sameContent(const Row& a, const Row& b) {
    // Rows of one id: the creation time never changes (and comparing local times converts
    // them, which is slow), so only what can change is compared.
    return a.sectionKey == b.sectionKey && a.entry.feedback == b.entry.feedback &&
           a.entry.text == b.entry.text && a.entry.originalText == b.entry.originalText &&
           a.entry.audioDuration == b.entry.audioDuration &&
           a.entry.appContext == b.entry.appContext;
}

// "1" against "3:…" differs in the first character, so plain text order puts "1" first. Two keys
// that both start with "3" compare reversed, so the larger period text, which is the later period,
// comes first. An empty key sorts before any other.
bool HistoryListModel::sectionPrecedes(const QString& a, const QString& b) {
    // "<order>[:<period>]": by order number, then the later period first (ISO dates and months
    // compare as text).
    if (a.isEmpty() || b.isEmpty() || a.front() != b.front())
        return a < b;
    return a > b;
}

// Example: old rows A B C D and new rows A X D give a prefix of 1 and a suffix of 1. Rows 1–2 are
// removed, X is inserted at row 1, and then A and D are compared for changed content.
void HistoryListModel::applyRows(std::vector<Row> rows) {
    const size_t oldCount = rows_.size();
    const size_t newCount = rows.size();
    size_t prefix = 0;
    while (prefix < oldCount && prefix < newCount &&
           rows_[prefix].entry.id == rows[prefix].entry.id)
        ++prefix;
    size_t suffix = 0;
    // The suffix is bounded by what the prefix left on each side, so no row counts twice; the
    // prefix never exceeds either count, so the unsigned differences cannot wrap.
    while (suffix < oldCount - prefix && suffix < newCount - prefix &&
           rows_[oldCount - 1 - suffix].entry.id == rows[newCount - 1 - suffix].entry.id)
        ++suffix;

    // Rows kept on both sides may have changed content (a rating, a section after midnight).
    std::vector<int> changed;
    // Records new-row indexes. After the middle range is replaced, each kept row sits at its new
    // index in rows_ as well, so both vectors are read at the same index below.
    auto compareKept = [&](size_t oldRow, size_t newRow) {
        if (!sameContent(rows_[oldRow], rows[newRow]))
            changed.push_back(static_cast<int>(newRow));
    };
    for (size_t i = 0; i < prefix; ++i)
        compareKept(i, i);
    for (size_t i = 0; i < suffix; ++i)
        compareKept(oldCount - 1 - i, newCount - 1 - i);

    const size_t removed = oldCount - prefix - suffix;
    const size_t inserted = newCount - prefix - suffix;
    // With no common row at either end and rows on both sides, one reset replaces everything; no
    // kept rows were compared, so none are reported changed.
    if (prefix == 0 && suffix == 0 && removed > 0 && inserted > 0) {
        beginResetModel();
        rows_ = std::move(rows);
        endResetModel();
        return;
    }
    if (removed > 0) {
        beginRemoveRows({}, static_cast<int>(prefix), static_cast<int>(prefix + removed - 1));
        rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(prefix),
                    rows_.begin() + static_cast<std::ptrdiff_t>(prefix + removed));
        endRemoveRows();
    }
    if (inserted > 0) {
        beginInsertRows({}, static_cast<int>(prefix), static_cast<int>(prefix + inserted - 1));
        rows_.insert(
            rows_.begin() + static_cast<std::ptrdiff_t>(prefix),
            std::make_move_iterator(rows.begin() + static_cast<std::ptrdiff_t>(prefix)),
            std::make_move_iterator(rows.begin() + static_cast<std::ptrdiff_t>(prefix + inserted)));
        endInsertRows();
    }
    for (int row : changed) {
        // These positions lie in the prefix or the suffix, which the insert did not move out of
        // `rows`, so they still hold their rows.
        rows_[static_cast<size_t>(row)] = std::move(rows[static_cast<size_t>(row)]);
        emit dataChanged(index(row), index(row));
    }
}

// Replaces only the entry; the row keeps its section key, and an unknown id is ignored.
void HistoryListModel::updateEntry(const HistoryEntry& entry) {
    const auto row = rowOf(entry.id);
    if (!row)
        return;
    rows_[static_cast<size_t>(*row)].entry = entry;
    emit dataChanged(index(*row), index(*row));
}

void HistoryListModel::removeEntry(const QUuid& id) {
    const auto row = rowOf(id);
    if (!row)
        return;
    beginRemoveRows({}, *row, *row);
    rows_.erase(rows_.begin() + *row);
    endRemoveRows();
}

const HistoryEntry* HistoryListModel::entry(const QUuid& id) const {
    const auto row = rowOf(id);
    return row ? &rows_[static_cast<size_t>(*row)].entry : nullptr;
}

// An unknown key gives an empty title.
QString HistoryListModel::sectionTitle(const QString& sectionKey) const {
    return sectionTitles_.value(sectionKey);
}

std::optional<int> HistoryListModel::rowOf(const QUuid& id) const {
    // Linear in the number of rows.
    for (size_t i = 0; i < rows_.size(); ++i) {
        if (rows_[i].entry.id == id)
            return static_cast<int>(i);
    }
    return std::nullopt;
}

} // namespace quillory
