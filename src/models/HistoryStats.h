#pragma once

#include <QString>

#include <cstdint>

namespace quillory {

// The usage figures the information page shows, derived from the history's aggregate counts.
struct HistoryStats {
    std::int64_t totalCharacters = 0;
    // Seconds saved against typing by hand; never negative.
    double timeSavedSeconds = 0;
    std::int64_t wordsPerMinute = 0;
    std::int64_t totalEntries = 0;
    std::int64_t todayEntries = 0;
    std::int64_t weekEntries = 0;
    std::int64_t monthEntries = 0;

    bool operator==(const HistoryStats& other) const = default;

    // Working days of 8 hours ("1.5日"), else hours ("7.5時間"), else minutes ("50分").
    // Empty when the saved time is not a finite number.
    QString daysSavedFormatted() const;
    // "12.3万" from 10,000, "1.5K" from 1,000, else the plain number.
    QString totalCharactersFormatted() const;
};

} // namespace quillory
