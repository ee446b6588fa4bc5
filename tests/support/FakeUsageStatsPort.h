#pragma once

#include "ports/UsageStatsPort.h"

#include <map>

namespace quillory::test {

// Statistics for page tests: the test publishes figures and counts the reloads.
class FakeUsageStatsPort : public UsageStatsPort {
public:
    HistoryStats stats;
    int reloads = 0;

    Subscription subscribeStats(std::function<void(const HistoryStats&)> onChange) override {
        const int id = next_++;
        onChange(stats);
        subscribers_[id] = std::move(onChange);
        return Subscription([this, id] { subscribers_.erase(id); });
    }
    void reloadStats() override { ++reloads; }
    void publish(const HistoryStats& value) {
        stats = value;
        for (auto& [id, subscriber] : subscribers_)
            subscriber(stats);
    }

private:
    int next_ = 0;
    std::map<int, std::function<void(const HistoryStats&)>> subscribers_;
};

} // namespace quillory::test
