#pragma once

#include "models/HistoryEntry.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <vector>

namespace quillory {

// The rows of the history page's list: one per entry, each with the date section it stands in.
// A new list is applied as the smallest change that turns the old rows into the new ones (an
// appended page inserts rows at the end, a deletion removes one), so the view keeps its scroll
// position and builds delegates only for the rows that came in. Main thread only.
class HistoryListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by HistoryPageViewModel")

public:
    enum Role {
        EntryIdRole = Qt::UserRole + 1,
        TextRole,
        OriginalTextRole,
        // True when the entry has an original text that differs from its final text.
        HasDistinctOriginalRole,
        // "m:ss", or "" without a recorded duration.
        DurationTextRole,
        HasAppContextRole,
        AppContextRole,
        // The entry's age as of the moment the row is read.
        TimeAgoRole,
        // "positive", "negative" or "".
        FeedbackRole,
        // Identifies the date section: equal for the rows of one section only (two sections may
        // share a title). "" in a list without sections.
        SectionKeyRole,
    };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Shows `entries`; with `sectioned`, ordered into date sections as of now (newest first
    // within each). An entry whose id came earlier in the list is left out.
    void setEntries(const QList<HistoryEntry>& entries, bool sectioned);
    // Replaces the row of `entry.id`, if there is one.
    void updateEntry(const HistoryEntry& entry);
    // Removes the row of `id`, if there is one.
    void removeEntry(const QUuid& id);

    const HistoryEntry* entry(const QUuid& id) const;
    const HistoryEntry& entryAt(int row) const { return rows_[static_cast<size_t>(row)].entry; }
    QString sectionKeyAt(int row) const { return rows_[static_cast<size_t>(row)].sectionKey; }
    // The heading of a section key ("今日", "12月7日（日）", ...); "" for an unknown key.
    Q_INVOKABLE QString sectionTitle(const QString& sectionKey) const;

private:
    struct Row {
        HistoryEntry entry;
        QString sectionKey;
    };
    std::optional<int> rowOf(const QUuid& id) const;
    void applyRows(std::vector<Row> rows);
    void refreshSectionCache();
    QString sectionKeyFor(const HistoryEntry& entry);
    static bool sameContent(const Row& a, const Row& b);
    static bool sectionPrecedes(const QString& a, const QString& b);

    std::vector<Row> rows_;
    // Section of each entry (by id: an entry's creation time never changes) and the title of
    // each section, as of `sectionMoment_`.
    QDateTime sectionMoment_;
    QHash<QUuid, QString> sectionKeys_;
    QHash<QString, QString> sectionTitles_;
};

} // namespace quillory
