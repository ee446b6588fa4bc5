#pragma once

#include "managers/HistoryManager.h"
#include "models/HistoryStats.h"
#include "ports/UsageStatsPort.h"

#include <memory>

namespace quillory {

// The usage statistics of the information page, derived from the history's aggregate counts when
// the provider is made and again on each reloadStats().
class HistoryStatsProvider : public UsageStatsPort {
    Q_OBJECT

public:
    // Characters per minute of typing by hand, the yardstick of the saved time.
    static constexpr double defaultTypingSpeed = 40.0;

    // Made on first use (main thread), on the shared history store.
    static HistoryStatsProvider& shared();

    // Main thread. Requests the counts at once; `stats` follows when they arrive.
    explicit HistoryStatsProvider(HistoryManager& historyManager);
    HistoryStatsProvider(const HistoryStatsProvider&) = delete;
    HistoryStatsProvider& operator=(const HistoryStatsProvider&) = delete;

    HistoryStats stats() const override { return stats_; }
    // True until the statistics have arrived.
    bool isLoading() const { return isLoading_; }

    double averageTypingSpeed() const { return averageTypingSpeed_; }

    // Asks the history store for its counts again (the information page, each time it is shown);
    // `stats` follows when they arrive.
    void reloadStats() override { calculateStats(); }

    // The figures for `counts`: time saved against typing at `typingSpeed` characters per
    // minute, and half the characters per minute of dictation (at least one minute) as words per
    // minute. A figure that is not a finite number (a damaged duration) reads 0.
    static HistoryStats makeStats(const HistoryManager::DatabaseStats& counts, double typingSpeed);

private:
    void calculateStats();

    HistoryStats stats_;
    bool isLoading_ = true;
    HistoryManager& historyManager_;
    double averageTypingSpeed_ = defaultTypingSpeed;
    // The completion holds this weakly and does nothing once the provider is gone.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

} // namespace quillory
