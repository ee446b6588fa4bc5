#pragma once

#include "ports/UsageStatsPort.h"

namespace quillory {

class HistoryStatsProvider;

// The information page's statistics over the history statistics provider.
class UsageStatsBridge : public UsageStatsPort {
public:
    explicit UsageStatsBridge(HistoryStatsProvider& provider)
        : provider_(provider) {}

    Subscription subscribeStats(std::function<void(const HistoryStats&)> onChange) override;
    void reloadStats() override;

private:
    HistoryStatsProvider& provider_;
};

} // namespace quillory
