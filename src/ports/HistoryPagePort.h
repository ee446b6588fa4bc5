#pragma once

#include "models/HistoryEntry.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <functional>
#include <optional>

namespace quillory {

// The history store as the history page reaches it. Calls return at once; the store does its
// work on its own queue and applies the results on the main thread, where each change is
// signalled (after every assignment, also one that leaves the value as it was). Main thread only.
class HistoryPagePort : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The loaded entries, newest first.
    [[nodiscard]] virtual const QList<HistoryEntry>& entries() const = 0;
    // True from a page request until its result has been applied.
    [[nodiscard]] virtual bool isLoading() const = 0;
    [[nodiscard]] virtual std::int64_t totalCount() const = 0;
    // Why new dictations cannot be stored now, in words for the user; empty while they can. The
    // entries that can be read are listed all the same.
    [[nodiscard]] virtual QString unavailableReason() const = 0;
    // True while the entries can be read but not changed (a read-only database): deleting,
    // clearing and rating would fail.
    [[nodiscard]] virtual bool isReadOnly() const = 0;

    virtual void loadEntries(int limit, int offset) = 0;
    // Up to 100 matches, newest first, delivered on the main thread.
    virtual void search(const QString& query,
                        std::function<void(QList<HistoryEntry>)> completion) = 0;
    virtual void deleteEntry(const QUuid& id) = 0;
    virtual void clearAll() = 0;
    virtual void updateFeedback(const QUuid& id,
                                std::optional<HistoryEntry::Feedback> feedback) = 0;

signals:
    void entriesChanged();
    void isLoadingChanged();
    void totalCountChanged();
    void unavailableReasonChanged();
    void isReadOnlyChanged();
};

} // namespace quillory
