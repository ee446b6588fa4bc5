#pragma once

#include "ports/UsageStatsPort.h"

namespace quillory::test {

// Statistics for page tests: the test publishes figures and counts the reloads.
class FakeUsageStatsPort : public UsageStatsPort {
public:
    HistoryStats figures;
    int reloads = 0;

    HistoryStats stats() const override { return figures; }
    void reloadStats() override { ++reloads; }
    void publish(const HistoryStats& value) {
        figures = value;
        emit statsChanged();
    }
};

} // namespace quillory::test
