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
                            "FROM history NOT INDEXED\n"
                            "WHERE rowid >= ?\n"
                            "ORDER BY rowid;";

// The key of the next row only: it lies in the leaf page's cell, ahead of the record, so it can
// be read where the record cannot.
const char* const readKeySql = "SELECT rowid FROM history NOT INDEXED\n"
                               "WHERE rowid >= ?\n"
                               "ORDER BY rowid\n"
                               "LIMIT 1;";

const char* const rootPageSql =
    "SELECT rootpage FROM sqlite_master WHERE type = 'table' AND name = 'history';";

// A row the new table cannot take (no text, an id read twice) is left out, not the whole copy.
const char* const insertSql = "INSERT OR IGNORE INTO history (id, text, original_text, "
                              "audio_duration, audio_path, app_context, created_at, feedback)\n"
                              "VALUES (?, ?, ?, ?, ?, ?, ?, ?);";

constexpr std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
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
    if (sqlite3_prepare_v2(from_, readSql, -1, &read_, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(from_, readKeySql, -1, &readKey_, nullptr) != SQLITE_OK) {
        Logger::history().info(QStringLiteral("損傷した履歴データベースの表を読めません: %s"),
                               HistoryDatabase::failureReason(from_, sqlite3_errcode(from_)));
        finalize();
        return;
    }
    if (sqlite3_prepare_v2(into_, insertSql, -1, &insert_, nullptr) != SQLITE_OK ||
        sqlite3_exec(into_, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr) != SQLITE_OK) {
        Logger::history().error(QStringLiteral("履歴を新しいデータベースに移せません: %s"),
                                HistoryDatabase::failureReason(into_, sqlite3_errcode(into_)));
        finalize();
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

    // Each failure moves the start on by at least one row or one leaf page, each step one seek:
    // the work grows with the file's rows and pages, not with the gaps between their rowids.
    std::int64_t first = lowest;
    std::int64_t unread = lowest;
    while (!copyFrom(first, unread) && !stopped_) {
        ++unreadableParts_;
        if (!resumeAfter(unread, first))
            break;
    }

    sqlite3_progress_handler(from_, 0, nullptr, nullptr);
    finalize();
    if (sqlite3_exec(into_, "COMMIT;", nullptr, nullptr, nullptr) != SQLITE_OK) {
        Logger::history().error(QStringLiteral("履歴を新しいデータベースに移せません: %s"),
                                HistoryDatabase::failureReason(into_, sqlite3_errcode(into_)));
        if (!sqlite3_get_autocommit(into_))
            sqlite3_exec(into_, "ROLLBACK;", nullptr, nullptr, nullptr);
        copied_ = 0;
    }
}

bool HistoryDatabaseSalvage::copyFrom(std::int64_t first, std::int64_t& unread) {
    sqlite3_reset(read_);
    sqlite3_bind_int64(read_, 1, first);
    unread = first;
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
        unread = rowid + 1;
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

bool HistoryDatabaseSalvage::resumeAfter(std::int64_t unread, std::int64_t& next) {
    sqlite3_reset(readKey_);
    sqlite3_bind_int64(readKey_, 1, unread);
    const int result = sqlite3_step(readKey_);
    if (result == SQLITE_ROW) {
        // The scan reached this row and could not read it: its record (or an overflow page of
        // it) is damaged, the rows behind it may not be.
        const std::int64_t rowid = sqlite3_column_int64(readKey_, 0);
        if (rowid == highest)
            return false;
        next = rowid + 1;
        return true;
    }
    if (result == SQLITE_DONE)
        return false;
    if (!meansDamage(result)) {
        stopped_ = true;
        return false;
    }
    // Not even the key: the page that holds it, or one above it, cannot be read.
    return pastLeafOf(unread, next);
}

bool HistoryDatabaseSalvage::pastLeafOf(std::int64_t rowid, std::int64_t& next) {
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
    // The ranges cover every rowid; none at all when the file could not be read for them.
    const auto range = std::lower_bound(
        leaves_->begin(), leaves_->end(), rowid,
        [](const HistoryTableLeaves::Range& r, std::int64_t key) { return r.last < key; });
    if (range == leaves_->end() || range->last == highest)
        return false;
    next = range->last + 1;
    return true;
}

void HistoryDatabaseSalvage::finalize() {
    sqlite3_finalize(read_);
    sqlite3_finalize(readKey_);
    sqlite3_finalize(insert_);
    read_ = readKey_ = insert_ = nullptr;
}

} // namespace quillory
