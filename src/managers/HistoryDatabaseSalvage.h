#pragma once

#include "managers/HistoryTableLeaves.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace quillory {

// Copies what can still be read of a damaged history database into the new one that replaces
// it, so that a bad page costs the rows on it and not the whole history. The damaged file is only
// read (it stays aside as it is); rows go over with their columns exactly as stored (ids, times,
// ratings), in one transaction.
class HistoryDatabaseSalvage {
public:
    // The rows copied from the database at `damagedPath` into the `history` table of `into`.
    static std::int64_t copyRows(const QString& damagedPath, sqlite3* into);

private:
    HistoryDatabaseSalvage(QString fromPath, sqlite3* from, sqlite3* into);

    // Reads the table in rowid order from the first row on; where a step fails, the scan goes on
    // behind the unreadable part.
    void run();
    // Copies the rows from `first` on until the end (true) or a failure (false, with `stoppedAt`
    // the first rowid known not to be readable from).
    bool copyFrom(std::int64_t first, std::int64_t& stoppedAt);
    // The smallest rowid above `unreadable` from which the table reads again; none when nothing
    // beyond it can be read.
    bool findReadableAfter(std::int64_t unreadable, std::int64_t& next);
    // The same from the leaf pages' rowid ranges: row by row through the range that holds
    // `from`, then through each later one, so that no readable row behind damage is passed over.
    bool findInLeaves(std::int64_t from, std::int64_t& next);
    // The same without them (the tree's pages cannot be read): row by row for a while, then with
    // steps that double.
    bool searchBeyond(std::int64_t unreadable, std::int64_t& next);
    // An SQLite result code of a scan from `first`: SQLITE_ROW or SQLITE_DONE when it can start.
    int probe(std::int64_t first);

    QString fromPath_;
    sqlite3* from_;
    // Read when the first damage is met.
    std::optional<std::vector<HistoryTableLeaves::Range>> leaves_;
    sqlite3* into_;
    sqlite3_stmt* read_ = nullptr;
    sqlite3_stmt* insert_ = nullptr;
    std::int64_t copied_ = 0;
    std::int64_t unreadableParts_ = 0;
    bool stopped_ = false;
};

} // namespace quillory
