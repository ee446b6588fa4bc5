#pragma once

#include "common/Subscription.h"
#include "models/HistoryStats.h"

#include <functional>

namespace quillory {

// The usage statistics as the information page reaches them. Main thread only.
class UsageStatsPort {
public:
    virtual ~UsageStatsPort() = default;
    // Calls back at once with the current figures, then with every new set.
    [[nodiscard]] virtual Subscription
    subscribeStats(std::function<void(const HistoryStats&)> onChange) = 0;
    // Counts the history again; the figures follow through the subscription.
    virtual void reloadStats() = 0;
};

} // namespace quillory
