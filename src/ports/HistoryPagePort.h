#pragma once

#include "common/Subscription.h"
#include "models/HistoryEntry.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <functional>
#include <optional>

namespace quillory {

// The history store and the clipboard as the history page reaches them. Calls return at once;
// the store does its work on its own queue and publishes on the main thread. Main thread only.
class HistoryPagePort {
public:
    virtual ~HistoryPagePort() = default;

    // Each calls back at once with the current value, then with every published one.
    [[nodiscard]] virtual Subscription
    subscribeEntries(std::function<void(const QList<HistoryEntry>&)> onChange) = 0;
    [[nodiscard]] virtual Subscription subscribeIsLoading(std::function<void(bool)> onChange) = 0;
    [[nodiscard]] virtual Subscription
    subscribeTotalCount(std::function<void(std::int64_t)> onChange) = 0;

    virtual void loadEntries(int limit, int offset) = 0;
    // Up to 100 matches, newest first, delivered on the main thread.
    virtual void search(const QString& query,
                        std::function<void(QList<HistoryEntry>)> completion) = 0;
    virtual void deleteEntry(const QUuid& id) = 0;
    virtual void clearAll() = 0;
    virtual void updateFeedback(const QUuid& id,
                                std::optional<HistoryEntry::Feedback> feedback) = 0;

    // Replaces the clipboard's contents with `text`; false when the clipboard did not take it.
    virtual bool copyToClipboard(const QString& text) = 0;
};

} // namespace quillory
