/*
 * Computes the usage figures from the history store's aggregate counts. calculateStats asks
 * HistoryManager for DatabaseStats, and when they arrive makeStats turns them into HistoryStats,
 * isLoading_ is cleared and statsChanged is emitted only if the figures differ. The completion
 * holds only a weak copy of alive_, so a reply that arrives after the provider is destroyed
 * returns without touching it.
 */
#include "managers/HistoryStatsProvider.h"

#include "common/Logger.h"

#include <cmath>

namespace quillory {

HistoryStatsProvider& HistoryStatsProvider::shared() {
    // Allocated once and never deleted, so no destructor runs at exit; a function-local static is
    // initialized only once even if first use races.
    static HistoryStatsProvider* const instance =
        new HistoryStatsProvider(HistoryManager::shared());
    return *instance;
}

HistoryStatsProvider::HistoryStatsProvider(HistoryManager& historyManager)
    : historyManager_(historyManager) {
    calculateStats();
}

void HistoryStatsProvider::calculateStats() {
    historyManager_.fetchDatabaseStats(
        [this, alive = std::weak_ptr<int>(alive_)](HistoryManager::DatabaseStats counts) {
            // alive_ is released with the provider, so a failed lock means this no longer exists.
            if (!alive.lock())
                return;
            const HistoryStats result = makeStats(counts, averageTypingSpeed_);
            isLoading_ = false;
            if (result != stats_) {
                stats_ = result;
                emit statsChanged();
            }
            Logger::history().debug(QStringLiteral("DB統計を反映: %ld文字, %f秒節約, 全%ld件"),
                                    result.totalCharacters, result.timeSavedSeconds,
                                    result.totalEntries);
        });
}

HistoryStats HistoryStatsProvider::makeStats(const HistoryManager::DatabaseStats& counts,
                                             double typingSpeed) {
    const auto characters = static_cast<double>(counts.totalCharacters);
    const double dictationSeconds = counts.totalAudioDuration;

    // 4000 characters at 40 per minute take 100 minutes (6000 s); with 600 s of dictation that
    // saves 5400 s. A negative or non-finite result, such as from a typing speed of 0, becomes 0.
    double saved = characters / typingSpeed * 60.0 - dictationSeconds;
    if (!std::isfinite(saved) || saved <= 0)
        saved = 0;

    double minutes = dictationSeconds / 60.0;
    // Floored at one minute so short dictations do not inflate the rate: 60 characters in 30
    // seconds give 30, not 60.
    if (minutes <= 1)
        minutes = 1;
    // Half the characters are counted as words: 4000 characters over 10 minutes give 200.
    const double rate = characters * 0.5 / minutes;
    // 2^63: only a finite quotient below it has a 64-bit integer form.
    std::int64_t wordsPerMinute = 0;
    // Converting an out-of-range or non-finite double to an integer is undefined behaviour in C++,
    // so such a rate stays 0.
    if (std::isfinite(rate) && std::fabs(rate) < 9223372036854775808.0)
        wordsPerMinute = static_cast<std::int64_t>(rate);

    HistoryStats result;
    result.totalCharacters = counts.totalCharacters;
    result.timeSavedSeconds = saved;
    result.wordsPerMinute = wordsPerMinute;
    result.totalEntries = counts.totalEntries;
    result.todayEntries = counts.todayEntries;
    result.weekEntries = counts.weekEntries;
    result.monthEntries = counts.monthEntries;
    return result;
}

} // namespace quillory
