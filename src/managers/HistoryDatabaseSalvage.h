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
    // right behind the row or the page that could not be read.
    void run();
    // Copies the rows from `first` on until the end (true) or a failure (false, with `unread`
    // the first rowid from which nothing has been copied).
    bool copyFrom(std::int64_t first, std::int64_t& unread);
    // Where the scan goes on after a failure from `unread` on: behind the row there when its key
    // can still be read (the row itself cannot), else behind the leaf page that holds `unread`.
    // None when nothing beyond can be read.
    bool resumeAfter(std::int64_t unread, std::int64_t& next);
    // The first rowid above the leaf page that holds `rowid`, from the leaves' rowid ranges.
    bool pastLeafOf(std::int64_t rowid, std::int64_t& next);
    void finalize();

    QString fromPath_;
    sqlite3* from_;
    // Read when the first damage is met.
    std::optional<std::vector<HistoryTableLeaves::Range>> leaves_;
    sqlite3* into_;
    sqlite3_stmt* read_ = nullptr;
    sqlite3_stmt* readKey_ = nullptr;
    sqlite3_stmt* insert_ = nullptr;
    std::int64_t copied_ = 0;
    std::int64_t unreadableParts_ = 0;
    bool stopped_ = false;
};

} // namespace quillory
