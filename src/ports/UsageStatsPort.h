#pragma once

#include "models/HistoryStats.h"

#include <QObject>

namespace quillory {

// The usage statistics as the information page reaches them. Main thread only.
class UsageStatsPort : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    [[nodiscard]] virtual HistoryStats stats() const = 0;
    // Counts the history again; statsChanged follows when the figures differ.
    virtual void reloadStats() = 0;

signals:
    void statsChanged();
};

} // namespace quillory
