/*
 * Keeps rows as maps of role name to value and turns a new list into removals, insertions and
 * per-row changes, matched only by the string value of the key role. setRows takes the longest run
 * of equal keys at the front and at the back, removes the old rows between them, inserts the new
 * ones in their place, and emits dataChanged for kept rows whose maps differ.
 */
#include "views/KeyedListModel.h"

namespace quillory {

KeyedListModel::KeyedListModel(const QList<QByteArray>& roles, const QByteArray& keyRole,
                               QObject* parent)
    : QAbstractListModel(parent)
    , keyRole_(QString::fromUtf8(keyRole)) {
    // Roles are numbered in the given order from Qt::UserRole + 1: the first name gets UserRole +
    // 1, the second UserRole + 2.
    for (int i = 0; i < roles.size(); ++i)
        roleNames_.insert(Qt::UserRole + 1 + i, roles[i]);
}

int KeyedListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant KeyedListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount())
        return {};
    const auto name = roleNames_.constFind(role);
    if (name == roleNames_.constEnd())
        return {};
    // A role whose name is absent from the row's map gives an invalid QVariant.
    return rows_[static_cast<size_t>(index.row())].value(QString::fromUtf8(*name));
}

QHash<int, QByteArray> KeyedListModel::roleNames() const {
    return roleNames_;
}

QString KeyedListModel::keyOf(const QVariantMap& row) const {
    return row.value(keyRole_).toString();
}

void KeyedListModel::setRows(const QList<QVariantMap>& rows) {
    const size_t oldCount = rows_.size();
    const size_t newCount = static_cast<size_t>(rows.size());
    auto newRow = [&](size_t i) -> const QVariantMap& { return rows[static_cast<qsizetype>(i)]; };
    size_t prefix = 0;
    while (prefix < oldCount && prefix < newCount && keyOf(rows_[prefix]) == keyOf(newRow(prefix)))
        ++prefix;
    size_t suffix = 0;
    // Bounded by what the prefix left on each side so the two runs never overlap: old keys [a,b,c]
    // and new [a,x,b,c] give prefix 1 and suffix 2.
    while (suffix < oldCount - prefix && suffix < newCount - prefix &&
           keyOf(rows_[oldCount - 1 - suffix]) == keyOf(newRow(newCount - 1 - suffix)))
        ++suffix;

    // Rows kept on both sides whose content changed, by their index in the new list.
    std::vector<size_t> changed;
    for (size_t i = 0; i < prefix; ++i) {
        if (rows_[i] != newRow(i))
            changed.push_back(i);
    }
    for (size_t i = 0; i < suffix; ++i) {
        if (rows_[oldCount - 1 - i] != newRow(newCount - 1 - i))
            changed.push_back(newCount - 1 - i);
    }

    // The rows between are replaced: removed first, then the new ones inserted, so that the
    // delegates of the kept rows stay (a reset would build every row anew).
    const size_t removed = oldCount - prefix - suffix;
    // In that example removed is 3 − 1 − 2 = 0 and inserted is 4 − 1 − 2 = 1, a single insertion
    // at row 1.
    const size_t inserted = newCount - prefix - suffix;
    if (removed > 0) {
        beginRemoveRows({}, static_cast<int>(prefix), static_cast<int>(prefix + removed - 1));
        rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(prefix),
                    rows_.begin() + static_cast<std::ptrdiff_t>(prefix + removed));
        endRemoveRows();
    }
    if (inserted > 0) {
        beginInsertRows({}, static_cast<int>(prefix), static_cast<int>(prefix + inserted - 1));
        rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(prefix),
                     rows.begin() + static_cast<qsizetype>(prefix),
                     rows.begin() + static_cast<qsizetype>(prefix + inserted));
        endInsertRows();
    }
    // Changed indices are positions in the new list, so they are applied only after the removal
    // and insertion have given rows_ the new length.
    for (const size_t row : changed) {
        rows_[row] = newRow(row);
        emit dataChanged(index(static_cast<int>(row)), index(static_cast<int>(row)));
    }
}

} // namespace quillory
