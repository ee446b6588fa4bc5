#include "managers/HistoryDatabaseSalvage.h"

#include "common/Logger.h"
#include "managers/HistoryDatabase.h"

#include <QFile>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <limits>

namespace quillory {

namespace {

// The table's own order (rowid), not an index: an index may be damaged where the table is not,
// and a seek by rowid can start behind a bad page.
const char* const readSql = "SELECT rowid, id, text, original_text, audio_duration, audio_path, "
                            "app_context, created_at, feedback\n"
                            "FROM history\n"
                            "WHERE rowid >= ?\n"
                            "ORDER BY rowid;";

const char* const rootPageSql =
    "SELECT rootpage FROM sqlite_master WHERE type = 'table' AND name = 'history';";

// A row the new table cannot take (no text, an id read twice) is left out, not the whole copy.
const char* const insertSql = "INSERT OR IGNORE INTO history (id, text, original_text, "
                              "audio_duration, audio_path, app_context, created_at, feedback)\n"
                              "VALUES (?, ?, ?, ?, ?, ?, ?, ?);";

constexpr std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
// Far more rowids than a page of the table holds (at most a few hundred of our rows).
constexpr int rowByRowProbes = 4096;
constexpr std::int64_t highest = std::numeric_limits<std::int64_t>::max();

// Result codes of a part of the file that cannot be read; anything else (no memory, the time
// budget) ends the copy.
bool meansDamage(int result) {
    switch (result & 0xff) {
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_IOERR:
    case SQLITE_FORMAT:
        return true;
    default:
        return false;
    }
}

bool canStart(int result) {
    return result == SQLITE_ROW || result == SQLITE_DONE;
}

} // namespace

std::int64_t HistoryDatabaseSalvage::copyRows(const QString& damagedPath, sqlite3* into) {
    sqlite3* from = nullptr;
    // Read-only: the damaged file stays as it was found.
    if (sqlite3_open_v2(QFile::encodeName(damagedPath).constData(), &from, SQLITE_OPEN_READONLY,
                        nullptr) != SQLITE_OK) {
        Logger::history().info(QStringLiteral("損傷した履歴データベースを読めません: %s (%s)"),
                               damagedPath, HistoryDatabase::failureReason(from, SQLITE_CANTOPEN));
        sqlite3_close(from);
        return 0;
    }
    HistoryDatabaseSalvage salvage(damagedPath, from, into);
    salvage.run();
    sqlite3_close(from);
    Logger::history().info(
        QStringLiteral(
            "損傷した履歴データベースから%ld件の履歴を移しました（読めない箇所: %ld）: %s"),
        salvage.copied_, salvage.unreadableParts_, damagedPath);
    return salvage.copied_;
}

HistoryDatabaseSalvage::HistoryDatabaseSalvage(QString fromPath, sqlite3* from, sqlite3* into)
    : fromPath_(std::move(fromPath))
    , from_(from)
    , into_(into) {}

void HistoryDatabaseSalvage::run() {
    // A schema that cannot be read leaves nothing to copy. (The damage itself has been logged as
    // an error already; what it costs is told at info level.)
    if (sqlite3_prepare_v2(from_, readSql, -1, &read_, nullptr) != SQLITE_OK) {
        Logger::history().info(QStringLiteral("損傷した履歴データベースの表を読めません: %s"),
                               HistoryDatabase::failureReason(from_, sqlite3_errcode(from_)));
        sqlite3_finalize(read_);
        return;
    }
    if (sqlite3_prepare_v2(into_, insertSql, -1, &insert_, nullptr) != SQLITE_OK ||
        sqlite3_exec(into_, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr) != SQLITE_OK) {
        Logger::history().error(QStringLiteral("履歴を新しいデータベースに移せません: %s"),
                                HistoryDatabase::failureReason(into_, sqlite3_errcode(into_)));
        sqlite3_finalize(read_);
        sqlite3_finalize(insert_);
        return;
    }
    // A file far beyond the retention limit, placed here by hand, must not hold the history's
    // queue for long; what was copied by then is kept.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    sqlite3_progress_handler(
        from_, 10000,
        [](void* limit) -> int {
            return std::chrono::steady_clock::now() >
                   *static_cast<std::chrono::steady_clock::time_point*>(limit);
        },
        &deadline);

    std::int64_t first = lowest;
    std::int64_t stoppedAt = lowest;
    while (!copyFrom(first, stoppedAt) && !stopped_) {
        ++unreadableParts_;
        if (!findReadableAfter(stoppedAt, first))
            break;
    }

    sqlite3_progress_handler(from_, 0, nullptr, nullptr);
    sqlite3_finalize(read_);
    sqlite3_finalize(insert_);
    if (sqlite3_exec(into_, "COMMIT;", nullptr, nullptr, nullptr) != SQLITE_OK) {
        Logger::history().error(QStringLiteral("履歴を新しいデータベースに移せません: %s"),
                                HistoryDatabase::failureReason(into_, sqlite3_errcode(into_)));
        if (!sqlite3_get_autocommit(into_))
            sqlite3_exec(into_, "ROLLBACK;", nullptr, nullptr, nullptr);
        copied_ = 0;
    }
}

bool HistoryDatabaseSalvage::copyFrom(std::int64_t first, std::int64_t& stoppedAt) {
    sqlite3_reset(read_);
    sqlite3_bind_int64(read_, 1, first);
    stoppedAt = first;
    int result = SQLITE_OK;
    while ((result = sqlite3_step(read_)) == SQLITE_ROW) {
        const std::int64_t rowid = sqlite3_column_int64(read_, 0);
        sqlite3_reset(insert_);
        for (int column = 1; column <= 8; ++column)
            sqlite3_bind_value(insert_, column, sqlite3_column_value(read_, column));
        if (sqlite3_step(insert_) != SQLITE_DONE) {
            // The new database cannot take more (a full disk): keep what it has.
            Logger::history().error(QStringLiteral("履歴を新しいデータベースに移せません: %s"),
                                    HistoryDatabase::failureReason(into_, sqlite3_errcode(into_)));
            stopped_ = true;
            return false;
        }
        copied_ += sqlite3_changes(into_);
        if (rowid == highest)
            return true;
        stoppedAt = rowid + 1;
    }
    if (result == SQLITE_DONE)
        return true;
    if (!meansDamage(result)) {
        if (result != SQLITE_INTERRUPT)
            Logger::history().info(QStringLiteral("損傷した履歴データベースを読めません: %s"),
                                   HistoryDatabase::failureReason(from_, result));
        stopped_ = true;
    }
    return false;
}

bool HistoryDatabaseSalvage::findReadableAfter(std::int64_t unreadable, std::int64_t& next) {
    if (unreadable == highest)
        return false;
    if (!leaves_) {
        // The schema could be read (the scan was prepared), so its root page can.
        std::int64_t root = 0;
        sqlite3_stmt* query = nullptr;
        if (sqlite3_prepare_v2(from_, rootPageSql, -1, &query, nullptr) == SQLITE_OK &&
            sqlite3_step(query) == SQLITE_ROW)
            root = sqlite3_column_int64(query, 0);
        sqlite3_finalize(query);
        leaves_ = root > 0 ? HistoryTableLeaves::read(fromPath_, root)
                           : std::vector<HistoryTableLeaves::Range>();
    }
    if (!leaves_->empty())
        return findInLeaves(unreadable + 1, next);
    return searchBeyond(unreadable, next);
}

bool HistoryDatabaseSalvage::findInLeaves(std::int64_t from, std::int64_t& next) {
    // A damaged leaf fails every probe in its range; a sound one answers its first probe, unless
    // that row itself cannot be read (a damaged overflow page), which the next probe steps over.
    // Each probe is one descent of the tree.
    auto range = std::lower_bound(
        leaves_->begin(), leaves_->end(), from,
        [](const HistoryTableLeaves::Range& r, std::int64_t rowid) { return r.last < rowid; });
    for (; range != leaves_->end(); ++range) {
        std::int64_t rowid = std::max(range->first, from);
        // A range far wider than the rows a page holds (sparse rowids) is not walked to its end.
        for (int i = 0; i < rowByRowProbes; ++i) {
            const int result = probe(rowid);
            if (canStart(result)) {
                next = rowid;
                return true;
            }
            if (!meansDamage(result))
                return false;
            if (rowid == range->last)
                break;
            ++rowid;
        }
    }
    return false;
}

bool HistoryDatabaseSalvage::searchBeyond(std::int64_t unreadable, std::int64_t& next) {
    // A bad leaf page holds a few dozen rowids of the table: stepping over them one at a time
    // finds the first row of the page behind it. A longer run (a bad interior page, a gap in the
    // rowids) is crossed with steps that double, then narrowed down by halving; a good page
    // between two long bad runs may be passed over so, which the leaves' ranges avoid.
    // Known not to be readable from. SQLite numbers our rows from 1 on (the program never sets a
    // rowid), so a first page that cannot be read is stepped over from there.
    std::int64_t low = std::max<std::int64_t>(unreadable, 0);
    for (int i = 0; i < rowByRowProbes; ++i) {
        if (low == highest)
            return false;
        const int result = probe(low + 1);
        if (canStart(result)) {
            next = low + 1;
            return true;
        }
        if (!meansDamage(result))
            return false;
        ++low;
    }
    std::int64_t high = low;
    std::uint64_t step = 1;
    for (;;) {
        high = static_cast<std::uint64_t>(highest - low) < step
                   ? highest
                   : static_cast<std::int64_t>(static_cast<std::uint64_t>(low) + step);
        const int result = probe(high);
        if (canStart(result))
            break;
        if (!meansDamage(result) || high == highest)
            return false;
        low = high;
        step = step > std::numeric_limits<std::uint64_t>::max() / 2
                   ? std::numeric_limits<std::uint64_t>::max()
                   : step * 2;
    }
    // Unsigned: the distance from a negative rowid may exceed the signed range.
    while (static_cast<std::uint64_t>(high) - static_cast<std::uint64_t>(low) > 1) {
        const auto middle = static_cast<std::int64_t>(
            static_cast<std::uint64_t>(low) +
            (static_cast<std::uint64_t>(high) - static_cast<std::uint64_t>(low)) / 2);
        const int result = probe(middle);
        if (canStart(result))
            high = middle;
        else if (meansDamage(result))
            low = middle;
        else
            return false;
    }
    next = high;
    return true;
}

int HistoryDatabaseSalvage::probe(std::int64_t first) {
    sqlite3_reset(read_);
    sqlite3_bind_int64(read_, 1, first);
    const int result = sqlite3_step(read_);
    if (!canStart(result) && !meansDamage(result))
        stopped_ = true;
    return result;
}

} // namespace quillory
