#include "views/HistoryListModel.h"

#include "common/MainThread.h"
#include "models/DateGroupKey.h"
#include "models/TimeAgoFormatter.h"

#include <QSet>

#include <algorithm>
#include <functional>

namespace quillory {

namespace {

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

QString feedbackText(const std::optional<HistoryEntry::Feedback>& feedback) {
    return feedback ? HistoryEntry::feedbackRawValue(*feedback) : QString();
}

} // namespace

int HistoryListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant HistoryListModel::data(const QModelIndex& index, int role) const {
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
        return entry.originalText.value_or(entry.text);
    case HasDistinctOriginalRole:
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
    QSet<QUuid> seen;
    seen.reserve(entries.size());
    std::vector<DateGroupKey> keys;
    if (sectioned)
        keys.reserve(static_cast<size_t>(entries.size()));
    const QDateTime now = MainThread::scheduler().currentDateTime();
    QHash<QString, QString> titles;
    for (const HistoryEntry& entry : entries) {
        if (seen.contains(entry.id))
            continue;
        seen.insert(entry.id);
        if (!sectioned) {
            rows.push_back({entry, QString()});
            continue;
        }
        DateGroupKey key = DateGroupKey::from(entry.createdAt, now);
        QString sectionKey = sectionKeyOf(key);
        if (!titles.contains(sectionKey))
            titles.insert(sectionKey, key.displayTitle());
        rows.push_back({entry, std::move(sectionKey)});
        keys.push_back(std::move(key));
    }
    if (sectioned) {
        // The loaded list is newest first, so this is almost always sorted already; a stable
        // sort keeps each section's own order.
        std::vector<size_t> order(rows.size());
        for (size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        if (!std::is_sorted(keys.begin(), keys.end(), std::less<>())) {
            std::stable_sort(order.begin(), order.end(),
                             [&](size_t a, size_t b) { return keys[a] < keys[b]; });
            std::vector<Row> sorted;
            sorted.reserve(rows.size());
            for (size_t i : order)
                sorted.push_back(std::move(rows[i]));
            rows = std::move(sorted);
        }
    }
    sectionTitles_ = std::move(titles);
    applyRows(std::move(rows));
}

void HistoryListModel::applyRows(std::vector<Row> rows) {
    const size_t oldCount = rows_.size();
    const size_t newCount = rows.size();
    size_t prefix = 0;
    while (prefix < oldCount && prefix < newCount &&
           rows_[prefix].entry.id == rows[prefix].entry.id)
        ++prefix;
    size_t suffix = 0;
    while (suffix < oldCount - prefix && suffix < newCount - prefix &&
           rows_[oldCount - 1 - suffix].entry.id == rows[newCount - 1 - suffix].entry.id)
        ++suffix;

    // Rows kept on both sides may have changed content (a rating, a section after midnight).
    std::vector<int> changed;
    auto compareKept = [&](size_t oldRow, size_t newRow) {
        if (rows_[oldRow].entry != rows[newRow].entry ||
            rows_[oldRow].sectionKey != rows[newRow].sectionKey)
            changed.push_back(static_cast<int>(newRow));
    };
    for (size_t i = 0; i < prefix; ++i)
        compareKept(i, i);
    for (size_t i = 0; i < suffix; ++i)
        compareKept(oldCount - 1 - i, newCount - 1 - i);

    const size_t removed = oldCount - prefix - suffix;
    const size_t inserted = newCount - prefix - suffix;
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
        rows_[static_cast<size_t>(row)] = std::move(rows[static_cast<size_t>(row)]);
        emit dataChanged(index(row), index(row));
    }
}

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

QString HistoryListModel::sectionTitle(const QString& sectionKey) const {
    return sectionTitles_.value(sectionKey);
}

std::optional<int> HistoryListModel::rowOf(const QUuid& id) const {
    for (size_t i = 0; i < rows_.size(); ++i) {
        if (rows_[i].entry.id == id)
            return static_cast<int>(i);
    }
    return std::nullopt;
}

} // namespace quillory
