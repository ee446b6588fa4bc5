#pragma once

#include <QAbstractListModel>
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace quillory {

// Rows for a list in a settings page, each a map of role name to value and identified by its
// `keyRole` value. A new list is applied as the smallest change that turns the old rows into the
// new ones: a row added at the front is one insertion, a deleted row one removal, an edited row
// one change, so the view keeps the delegates of every other row. Main thread only.
class KeyedListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by a page's view model")

public:
    // `roles` are the names the delegates read (`model.<name>`); `keyRole` is one of them.
    KeyedListModel(const QList<QByteArray>& roles, const QByteArray& keyRole,
                   QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void setRows(const QList<QVariantMap>& rows);
    const QVariantMap& rowAt(int row) const { return rows_[static_cast<size_t>(row)]; }

private:
    QString keyOf(const QVariantMap& row) const;

    QHash<int, QByteArray> roleNames_;
    QString keyRole_;
    std::vector<QVariantMap> rows_;
};

} // namespace quillory
