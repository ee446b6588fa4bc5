#pragma once

#include <QSet>
#include <QUuid>

#include <cstdint>
#include <optional>

namespace quillory {

class HistoryAudioFolder;
class HistoryDatabase;

// The limits of the history: at most `rowLimit` rows (the oldest go first) and at most
// `audioLimitBytes` of recordings (the oldest entries' recordings go first, `audioBatchSize` at a
// time, their rows kept). Runs on the history's queue after each add; the row limit also once the
// database has opened.
class HistoryRetention {
public:
    static constexpr std::int64_t rowLimit = 10000;
    static constexpr std::int64_t audioLimitBytes = 104857600; // 100 MiB
    static constexpr int audioBatchSize = 50;

    // Rows the row limit removed, and the rows the table holds afterwards.
    struct Trimmed {
        QSet<QUuid> removed;
        std::int64_t remaining = 0;
    };

    HistoryRetention(HistoryDatabase& database, const HistoryAudioFolder& audioFolder);

    // Applies both limits; the rows removed when the row limit trimmed the table. Failures are
    // logged.
    std::optional<Trimmed> apply();
    // Applies the row limit alone.
    std::optional<Trimmed> applyRowLimit();

private:
    // Trims the table of `rows` rows to the row limit.
    std::optional<Trimmed> trimRows(std::int64_t rows);
    // Deletes the `count` oldest of the table's `rows` rows.
    std::optional<Trimmed> deleteOldestEntries(std::int64_t rows, std::int64_t count);
    void cleanupAudioStorage();

    HistoryDatabase& database_;
    const HistoryAudioFolder& audioFolder_;
};

} // namespace quillory
