#include "managers/HistoryDatabaseSalvage.h"

#include "common/Logger.h"
#include "managers/HistoryDatabase.h"
#include "managers/HistoryDatabaseLockWait.h"

#include <QFile>

#include <sqlite3.h>

#include <algorithm>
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

// Result codes of a part of the file that cannot be read; anything else (no memory, a lock on
// the damaged file) ends the copy.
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

std::unique_ptr<HistoryDatabaseSalvage> HistoryDatabaseSalvage::start(const QString& damagedPath,
                                                                      sqlite3* into) {
    sqlite3* from = nullptr;
    // Read-only: the damaged file stays as it was found.
    if (sqlite3_open_v2(QFile::encodeName(damagedPath).constData(), &from, SQLITE_OPEN_READONLY,
                        nullptr) != SQLITE_OK) {
        Logger::history().info(QStringLiteral("損傷した履歴データベースを読めません: %s (%s)"),
                               damagedPath, HistoryDatabase::failureReason(from, SQLITE_CANTOPEN));
        sqlite3_close(from);
        return nullptr;
    }
    std::unique_ptr<HistoryDatabaseSalvage> salvage(
        new HistoryDatabaseSalvage(damagedPath, from, into));
    if (!salvage->prepare())
        return nullptr;
    return salvage;
}

HistoryDatabaseSalvage::HistoryDatabaseSalvage(QString fromPath, sqlite3* from, sqlite3* into)
    : fromPath_(std::move(fromPath))
    , from_(from)
    , into_(into)
    , next_(lowest) {}

HistoryDatabaseSalvage::~HistoryDatabaseSalvage() {
    const bool started = read_ != nullptr;
    sqlite3_finalize(read_);
    sqlite3_finalize(readKey_);
    sqlite3_finalize(insert_);
    sqlite3_close(from_);
    if (!started)
        return;
    if (done_)
        Logger::history().info(
            QStringLiteral(
                "損傷した履歴データベースから%ld件の履歴を移しました（読めない箇所: %ld）: %s"),
            copied_, unreadableParts_, fromPath_);
    else
        Logger::history().info(
            QStringLiteral("損傷した履歴データベースから%ld件の履歴を移したところで、移すのを"
                           "やめました。残りは移していません: %s"),
            copied_, fromPath_);
}

bool HistoryDatabaseSalvage::prepare() {
    // Pages read through SQLite's cache are what a step counts; mapped into memory they would
    // not be counted.
    sqlite3_exec(from_, "PRAGMA mmap_size = 0;", nullptr, nullptr, nullptr);
    // A schema that cannot be read leaves nothing to copy. (The damage itself has been logged as
    // an error already; what it costs is told at info level.)
    if (sqlite3_prepare_v2(from_, readSql, -1, &read_, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(from_, readKeySql, -1, &readKey_, nullptr) != SQLITE_OK) {
        Logger::history().info(QStringLiteral("損傷した履歴データベースの表を読めません: %s"),
                               HistoryDatabase::failureReason(from_, sqlite3_errcode(from_)));
        sqlite3_finalize(read_);
        read_ = nullptr;
        return false;
    }
    return true;
}

HistoryDatabaseSalvage::Progress HistoryDatabaseSalvage::step() {
    if (done_)
        return Progress::Done;
    const int begun = sqlite3_exec(into_, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr);
    const int prepared = begun == SQLITE_OK && !insert_
                             ? sqlite3_prepare_v2(into_, insertSql, -1, &insert_, nullptr)
                             : begun;
    if (prepared != SQLITE_OK) {
        if (!sqlite3_get_autocommit(into_))
            sqlite3_exec(into_, "ROLLBACK;", nullptr, nullptr, nullptr);
        if (HistoryDatabaseLockWait::isBusy(prepared))
            return Progress::Locked;
        Logger::history().error(QStringLiteral("履歴を新しいデータベースに移せません: %s"),
                                HistoryDatabase::failureReason(into_, prepared));
        done_ = true;
        return Progress::Done;
    }
    pass_ = {};
    int current = 0;
    int highwater = 0;
    sqlite3_db_status(from_, SQLITE_DBSTATUS_CACHE_MISS, &current, &highwater, 1);

    // Each failure moves the start on by at least one row or one leaf page, each step one seek:
    // the work grows with the file's rows and pages, not with the gaps between their rowids.
    std::int64_t first = next_;
    Run run = Run::End;
    for (;;) {
        std::int64_t unread = first;
        run = copyFrom(first, unread);
        first = unread;
        if (run != Run::Damage)
            break;
        ++pass_.unreadable;
        ++pass_.rows;
        run = resumeAfter(unread, first);
        if (run != Run::GoOn)
            break;
        if (stepSpent()) {
            run = Run::Bound;
            break;
        }
    }
    // No read stays open on the damaged file between steps.
    sqlite3_reset(read_);
    sqlite3_reset(readKey_);
    return commit(run, first);
}

HistoryDatabaseSalvage::Progress HistoryDatabaseSalvage::commit(Run run, std::int64_t next) {
    const int committed = run == Run::Locked
                              ? SQLITE_BUSY
                              : sqlite3_exec(into_, "COMMIT;", nullptr, nullptr, nullptr);
    if (committed != SQLITE_OK) {
        if (!sqlite3_get_autocommit(into_))
            sqlite3_exec(into_, "ROLLBACK;", nullptr, nullptr, nullptr);
        if (HistoryDatabaseLockWait::isBusy(committed))
            return Progress::Locked;
        Logger::history().error(QStringLiteral("履歴を新しいデータベースに移せません: %s"),
                                HistoryDatabase::failureReason(into_, committed));
        done_ = true;
        return Progress::Done;
    }
    copied_ += pass_.copied;
    unreadableParts_ += pass_.unreadable;
    next_ = next;
    if (run == Run::Bound) {
        Logger::history().debug(
            QStringLiteral(
                "損傷した履歴データベースから%ld件の履歴を移しました。続きを移します: %s"),
            copied_, fromPath_);
        return Progress::More;
    }
    done_ = true;
    return Progress::Done;
}

bool HistoryDatabaseSalvage::stepSpent() const {
    int pages = 0;
    int highwater = 0;
    sqlite3_db_status(from_, SQLITE_DBSTATUS_CACHE_MISS, &pages, &highwater, 0);
    return pass_.rows >= stepRows || pages >= stepPages;
}

HistoryDatabaseSalvage::Run HistoryDatabaseSalvage::copyFrom(std::int64_t first,
                                                             std::int64_t& next) {
    sqlite3_reset(read_);
    sqlite3_bind_int64(read_, 1, first);
    next = first;
    int result = SQLITE_OK;
    while ((result = sqlite3_step(read_)) == SQLITE_ROW) {
        const std::int64_t rowid = sqlite3_column_int64(read_, 0);
        sqlite3_reset(insert_);
        for (int column = 1; column <= 8; ++column)
            sqlite3_bind_value(insert_, column, sqlite3_column_value(read_, column));
        const int inserted = sqlite3_step(insert_);
        if (inserted != SQLITE_DONE) {
            if (HistoryDatabaseLockWait::isBusy(inserted))
                return Run::Locked;
            // The new database cannot take more (a full disk): keep what it has.
            Logger::history().error(QStringLiteral("履歴を新しいデータベースに移せません: %s"),
                                    HistoryDatabase::failureReason(into_, inserted));
            return Run::Stop;
        }
        pass_.copied += sqlite3_changes(into_);
        ++pass_.rows;
        if (rowid == highest)
            return Run::End;
        next = rowid + 1;
        if (stepSpent())
            return Run::Bound;
    }
    if (result == SQLITE_DONE)
        return Run::End;
    if (meansDamage(result))
        return Run::Damage;
    Logger::history().info(QStringLiteral("損傷した履歴データベースを読めません: %s"),
                           HistoryDatabase::failureReason(from_, result));
    return Run::Stop;
}

HistoryDatabaseSalvage::Run HistoryDatabaseSalvage::resumeAfter(std::int64_t unread,
                                                                std::int64_t& next) {
    sqlite3_reset(readKey_);
    sqlite3_bind_int64(readKey_, 1, unread);
    const int result = sqlite3_step(readKey_);
    if (result == SQLITE_ROW) {
        // The scan reached this row and could not read it: its record (or an overflow page of
        // it) is damaged, the rows behind it may not be.
        const std::int64_t rowid = sqlite3_column_int64(readKey_, 0);
        if (rowid == highest)
            return Run::End;
        next = rowid + 1;
        return Run::GoOn;
    }
    if (result == SQLITE_DONE)
        return Run::End;
    if (!meansDamage(result)) {
        Logger::history().info(QStringLiteral("損傷した履歴データベースを読めません: %s"),
                               HistoryDatabase::failureReason(from_, result));
        return Run::Stop;
    }
    // Not even the key: the page that holds it, or one above it, cannot be read.
    return pastLeafOf(unread, next) ? Run::GoOn : Run::End;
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

} // namespace quillory
