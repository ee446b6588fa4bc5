#pragma once

#include "managers/HistoryRetention.h"
#include "managers/HistoryTableLeaves.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace quillory {

// Copies what can still be read of a damaged history database into the new one that replaces
// it, so that a bad page costs the rows on it and not the whole history. The damaged file is only
// read (it stays aside as it is); rows go over with their columns exactly as stored (ids, times,
// ratings).
//
// The copy goes in steps, each in one transaction and bounded by the work it does, never by the
// clock: what it keeps is the same on a busy machine as on an idle one. A history at the
// retention limit, as the store writes it, goes over in one step; a far larger file placed by
// hand takes several, and the history's other work runs between them. Used on one thread at a
// time.
class HistoryDatabaseSalvage {
public:
    // Rows one step reads or passes over as unreadable (each of those costs one seek): every row
    // the retention limit allows.
    static constexpr std::int64_t stepRows = HistoryRetention::rowLimit;
    // Pages of the damaged file one step reads, the overflow pages of long rows included (8 MiB
    // at SQLite's default page size): a little more than the 1,700 or so of a history at the limit
    // with dictations of the usual length, so that a step of long rows takes about as long as one
    // of the usual ones (see history_salvage_benchmark).
    static constexpr std::int64_t stepPages = 2048;

    enum class Progress {
        // Rows are left for the next step.
        More,
        // Every row that can be read is copied, or the copy cannot go on (logged).
        Done,
        // Another program holds the new database: nothing of this step stays; it can be tried
        // again from the same place.
        Locked,
    };

    // The copy from the database at `damagedPath` (opened for reading only) into the `history`
    // table of `into`; none when nothing can be read from it (logged).
    static std::unique_ptr<HistoryDatabaseSalvage> start(const QString& damagedPath, sqlite3* into);
    // Closes the damaged file, saying what was copied (and, before the end, that the rest was
    // not).
    ~HistoryDatabaseSalvage();
    HistoryDatabaseSalvage(const HistoryDatabaseSalvage&) = delete;
    HistoryDatabaseSalvage& operator=(const HistoryDatabaseSalvage&) = delete;

    // Copies the next rows, in one transaction.
    Progress step();
    bool isDone() const { return done_; }
    std::int64_t copied() const { return copied_; }

private:
    // How a run of reads from one rowid on ended.
    enum class Run {
        End,
        // The step's work is spent; the next step goes on from the rowid given.
        Bound,
        Damage,
        // (Behind damage) the scan goes on from the rowid given.
        GoOn,
        // A failure that is no damage (no memory, a full disk): the copy ends with what it has.
        Stop,
        Locked,
    };
    // What the current step did; counted in only once it is committed.
    struct Pass {
        std::int64_t rows = 0;
        std::int64_t copied = 0;
        std::int64_t unreadable = 0;
    };

    HistoryDatabaseSalvage(QString fromPath, sqlite3* from, sqlite3* into);

    bool prepare();
    // Reads the table in rowid order from `first` on and copies each row. `next` becomes the
    // first rowid from which nothing has been copied.
    Run copyFrom(std::int64_t first, std::int64_t& next);
    // Where the scan goes on after a failure from `unread` on (GoOn, with `next`): behind the row
    // there when its key can still be read (the row itself cannot), else behind the leaf page
    // that holds `unread`. End when nothing beyond can be read.
    Run resumeAfter(std::int64_t unread, std::int64_t& next);
    // The first rowid above the leaf page that holds `rowid`, from the leaves' rowid ranges.
    bool pastLeafOf(std::int64_t rowid, std::int64_t& next);
    bool stepSpent() const;
    // Ends the step's transaction; Locked when another program kept the commit from happening.
    Progress commit(Run run, std::int64_t next);

    QString fromPath_;
    sqlite3* from_;
    // Read when the first damage is met.
    std::optional<std::vector<HistoryTableLeaves::Range>> leaves_;
    sqlite3* into_;
    sqlite3_stmt* read_ = nullptr;
    sqlite3_stmt* readKey_ = nullptr;
    sqlite3_stmt* insert_ = nullptr;
    // The first rowid from which nothing has been copied.
    std::int64_t next_;
    Pass pass_;
    std::int64_t copied_ = 0;
    std::int64_t unreadableParts_ = 0;
    bool done_ = false;
};

} // namespace quillory
