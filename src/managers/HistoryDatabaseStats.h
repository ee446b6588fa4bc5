#pragma once

#include <QDateTime>

#include <cstdint>

namespace quillory {

class HistoryDatabase;

// Aggregate counts of the whole history table; all zero when the database cannot be read.
struct HistoryDatabaseStats {
    std::int64_t totalEntries = 0;
    std::int64_t totalCharacters = 0;
    double totalAudioDuration = 0;
    std::int64_t todayEntries = 0;
    std::int64_t weekEntries = 0;
    std::int64_t monthEntries = 0;

    // Counts the table (queue only). Today starts at local midnight of `now`; the week and the
    // month reach back from `now` itself, keeping its clock time.
    static HistoryDatabaseStats read(const HistoryDatabase& database, const QDateTime& now);

    bool operator==(const HistoryDatabaseStats& other) const = default;
};

} // namespace quillory
