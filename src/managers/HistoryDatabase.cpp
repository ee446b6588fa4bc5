/*
 * Stores dictation history in an SQLite table while keeping every entry that could not be written
 * yet. New entries queue in waiting_ through keep and are written by storeWaiting. Entries an
 * earlier run left in the pending file are loaded once by open into backlog_ and imported in
 * transactions by importBatch, while salvageStep copies rows from a damaged file that was moved
 * aside. keepWaitingOnDisk mirrors backlog_ plus waiting_ into the pending file and tracks the ids
 * it holds in onDisk_. Write failures are sorted into Locked, Refused and Failed, and noteRefusal
 * holds one refusal state and saveProblem_ until a write succeeds again.
 */
#include "managers/HistoryDatabase.h"

#include "common/Logger.h"
#include "managers/HistoryDatabaseOpener.h"
#include "managers/HistoryDatabaseSalvage.h"
#include "managers/HistoryStatement.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>

namespace quillory {

namespace {

const char* const countSql = "SELECT COUNT(*) FROM history;";

const char* const insertSql = "INSERT INTO history (id, text, original_text, audio_duration, "
                              "audio_path, app_context, created_at, feedback)\n"
                              "VALUES (?, ?, ?, ?, ?, ?, ?, ?);";

// Newest first by created_at; the two placeholders take the limit and the offset.
const char* const pageSql = "SELECT id, text, original_text, audio_duration, audio_path, "
                            "app_context, created_at, feedback\n"
                            "FROM history\n"
                            "ORDER BY created_at DESC\n"
                            "LIMIT ? OFFSET ?;";

const char* const rowSql = "SELECT id, text, original_text, audio_duration, audio_path, "
                           "app_context, created_at, feedback\n"
                           "FROM history\n"
                           "WHERE id = ?;";

// Matches either column, newest first, with at most 100 rows; both placeholders take the same
// pattern.
const char* const searchSql = "SELECT id, text, original_text, audio_duration, audio_path, "
                              "app_context, created_at, feedback\n"
                              "FROM history\n"
                              "WHERE text LIKE ? ESCAPE '\\' OR original_text LIKE ? ESCAPE '\\'\n"
                              "ORDER BY created_at DESC\n"
                              "LIMIT 100;";

const char* const deleteSql = "DELETE FROM history WHERE id = ?;";
const char* const clearSql = "DELETE FROM history;";
const char* const feedbackSql = "UPDATE history SET feedback = ? WHERE id = ?;";

// `text` as a LIKE pattern that matches exactly that text: the pattern characters "%" and "_"
// and the escape character itself are escaped (the statements declare "\\" as the escape).
QString likeLiteral(const QString& text) {
    // For example, "50%_off" becomes "50\%\_off", so the percent sign and the underscore match
    // only themselves.
    QString escaped;
    escaped.reserve(text.size());
    for (const QChar c : text) {
        if (c == u'\\' || c == u'%' || c == u'_')
            escaped += u'\\';
        escaped += c;
    }
    return escaped;
}

// Result codes that say the file cannot take rows now, whatever the row (a full disk, a write
// error, a folder or file made read-only), as opposed to the database refusing the row itself.
bool meansFileRefuses(int result) {
    // Masking with 0xff keeps the primary code, so an extended code such as SQLITE_IOERR_WRITE is
    // treated as SQLITE_IOERR.
    switch (result & 0xff) {
    case SQLITE_FULL:
    case SQLITE_IOERR:
    case SQLITE_READONLY:
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_NOMEM:
    case SQLITE_NOLFS:
    case SQLITE_PROTOCOL:
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return true;
    default:
        return false;
    }
}

QList<QUuid> idsOf(const std::deque<HistoryEntry>& entries) {
    QList<QUuid> ids;
    ids.reserve(static_cast<qsizetype>(entries.size()));
    for (const HistoryEntry& entry : entries)
        ids.append(entry.id);
    return ids;
}

} // namespace

HistoryDatabase::HistoryDatabase(QString path)
    : path_(std::move(path))
    , lockWait_(path_)
    , pendingFile_(path_) {}

HistoryDatabase::~HistoryDatabase() {
    close();
}

HistoryDatabase::OpenOutcome HistoryDatabase::open() {
    // pendingTaken_ limits loading to the first open, so reopening after a lock does not load the
    // backlog a second time.
    if (!pendingTaken_) {
        pendingTaken_ = true;
        // Made before anything of this run; imported beside this run's dictations.
        const HistoryPendingFile::Kept kept = pendingFile_.load();
        backlog_.assign(kept.entries.begin(), kept.entries.end());
        // fileHeld_ records that a pending file exists, so it is removed once nothing waits.
        fileHeld_ = kept.onDisk;
        // backlogOnDisk_ is true when the file already holds the backlog or there is none, so
        // keepWaitingOnDisk need not rewrite it for the backlog alone.
        backlogOnDisk_ = kept.onDisk || kept.entries.isEmpty();
        if (kept.onDisk) {
            for (const HistoryEntry& entry : kept.entries)
                onDisk_.insert(entry.id);
        }
    }
    const HistoryDatabaseOpener::Opened opened = HistoryDatabaseOpener::open(path_, lockWait_);
    db_ = opened.db;
    unavailable_ = opened.outcome == OpenOutcome::Unavailable;
    readOnly_ = opened.outcome == OpenOutcome::ReadOnly;
    unavailableReason_ = unavailable_ ? opened.reason : QString();
    // A read-only or unavailable database reports its opening reason as the save problem, while
    // only an unavailable one also keeps it as unavailableReason_.
    saveProblem_ = unavailable_ || readOnly_ ? opened.reason : QString();
    // Salvage needs an open handle to copy the damaged file's rows into.
    if (db_ && !opened.damagedAside.isEmpty())
        salvage_ = HistoryDatabaseSalvage::start(opened.damagedAside, db_);
    return opened.outcome;
}

void HistoryDatabase::close() {
    // Runs only when entries wait and the database is not unavailable; otherwise only a remaining
    // backlog is written back to the file.
    if (!waiting_.empty() && !unavailable_) {
        // The process is ending: one more try, without waiting for a lock, and with the open
        // that a lock kept from happening so far. An unfinished import stays on disk.
        lockWait_.setPatient(false);
        if (needsOpening())
            open();
        const Stored stored = storeWaiting();
        // Patience is restored right after the last try, before logging.
        lockWait_.setPatient(true);
        if (!stored.waiting.isEmpty()) {
            const bool locked = stored.hold == Hold::Locked;
            // If every waiting entry is in the file, an info line names the file. Otherwise an
            // error counts the lost ones; for example, 5 waiting with 3 kept logs 2.
            if (stored.keptOnDisk.size() == stored.waiting.size())
                Logger::history().info(
                    locked
                        ? QStringLiteral(
                              "ロックが解けないため、%ld件の履歴を次回の起動時に保存します: %s")
                        : QStringLiteral(
                              "履歴を保存できないため、%ld件の履歴を次回の起動時に保存します: %s"),
                    stored.waiting.size(), pendingFile_.path());
            else
                Logger::history().error(
                    locked
                        ? QStringLiteral(
                              "ロックが解けないまま終了し、%ld件の履歴を保存できませんでした: %s")
                        : QStringLiteral("履歴を保存できないまま終了し、%"
                                         "ld件の履歴を保存できませんでした: %s"),
                    stored.waiting.size() - stored.keptOnDisk.size(), path_);
        }
    } else if (!backlog_.empty()) {
        keepWaitingOnDisk();
    }
    // The queues are emptied only after the last store and file write above.
    waiting_.clear();
    backlog_.clear();
    // The rows not copied yet stay in the damaged file, where the log says they are.
    salvage_.reset();
    if (db_) {
        sqlite3_close(db_);
        db_ = nullptr;
    }
}

QString HistoryDatabase::failureReason(sqlite3* db, int result) {
    // With a handle, the connection's latest message is used; without one, the generic text for
    // the code.
    QString reason = QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(result));
    // The operating system's error number for the last failure, when SQLite recorded one, is
    // appended as its text.
    const int systemError = db ? sqlite3_system_errno(db) : 0;
    if (systemError != 0)
        reason += QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(systemError));
    return reason;
}

void HistoryDatabase::logUnprepared(const QString& message) const {
    // Without db_ the failure follows from an open that was already logged, so only a debug line
    // is written.
    if (db_)
        Logger::history().error(message);
    else
        Logger::history().debug(message);
}

std::optional<std::int64_t> HistoryDatabase::countRows() const {
    if (!db_)
        return std::nullopt; // logged once when opening
    HistoryStatement count(db_, countSql);
    // If preparing failed, the connection's error code stands in for the step result.
    const int stepped = count ? count.step() : sqlite3_errcode(db_);
    if (stepped == SQLITE_ROW)
        return count.columnInt64(0);
    Logger::history().error(QStringLiteral("履歴の件数を数えられません: %s"),
                            failureReason(stepped));
    return std::nullopt;
}

int HistoryDatabase::insertRow(sqlite3* db, const HistoryEntry& entry, bool& prepared) {
    HistoryStatement insert = insertStatement(db);
    // Tells the caller whether preparing succeeded, so insert can tell a preparation failure from
    // a failed step.
    prepared = static_cast<bool>(insert);
    if (!insert)
        return db ? sqlite3_errcode(db) : SQLITE_MISUSE;
    return insertRow(insert, entry);
}

HistoryStatement HistoryDatabase::insertStatement(sqlite3* db) {
    return HistoryStatement(db, insertSql);
}

int HistoryDatabase::insertRow(HistoryStatement& insert, const HistoryEntry& entry) {
    // Resetting first lets a statement reused across a batch take new bindings after an earlier
    // step.
    insert.reset();
    insert.bindText(1, entry.idText());
    insert.bindText(2, entry.text);
    insert.bindText(3, entry.originalText);
    insert.bindDouble(4, entry.audioDuration);
    insert.bindText(5, entry.audioPath);
    insert.bindText(6, entry.appContext);
    // created_at is stored as seconds since 1970, the column that page and search sort by.
    insert.bindDouble(7, HistoryEntry::secondsSince1970(entry.createdAt));
    if (entry.feedback)
        insert.bindText(8, HistoryEntry::feedbackRawValue(*entry.feedback));
    else
        insert.bindText(8, std::optional<QString>());
    const int stepped = insert.step();
    // Ends the statement's hold on the table, also when the next row never comes.
    insert.reset();
    return stepped;
}

std::optional<HistoryEntry> HistoryDatabase::readRow(sqlite3* db, const QUuid& id, int& result) {
    HistoryStatement read(db, rowSql);
    if (!read) {
        result = db ? sqlite3_errcode(db) : SQLITE_MISUSE;
        return std::nullopt;
    }
    read.bindText(1, HistoryEntry::uuidText(id));
    QList<HistoryEntry> rows = read.readEntries(result);
    // readEntries reports SQLITE_DONE only when every row was read; any other code is left in
    // result.
    if (result != SQLITE_DONE)
        return std::nullopt;
    // SQLITE_OK together with no entry means no such row, which is not an error.
    result = SQLITE_OK;
    if (rows.isEmpty())
        return std::nullopt;
    return rows.front();
}

void HistoryDatabase::keep(const HistoryEntry& entry) {
    // Only queues the entry; nothing is written until storeWaiting.
    waiting_.push_back(entry);
}

HistoryDatabase::Stored HistoryDatabase::storeWaiting() {
    Stored stored;
    // Not open yet: a lock kept it closed.
    if (needsOpening())
        stored.hold = Hold::Locked;
    else if (readOnly_)
        stored.hold = Hold::NextStart;
    // Stops at the first Locked or Refused and leaves that entry at the front, keeping the order
    // for the next try; Failed entries are dropped.
    while (stored.hold == Hold::None && !waiting_.empty()) {
        const HistoryEntry& entry = waiting_.front();
        switch (const Insert outcome = insert(entry)) {
        case Insert::Stored:
        case Insert::AlreadyStored:
            // Any success ends a refusal that was in progress.
            noteRefusal(std::nullopt);
            Logger::history().info(QStringLiteral("履歴エントリを追加しました: %s"),
                                   entry.idText());
            stored.entries.append(entry);
            waiting_.pop_front();
            break;
        case Insert::Failed:
            stored.failed.append(entry);
            waiting_.pop_front();
            break;
        case Insert::Locked:
        case Insert::Refused:
            stored.hold = holdFor(outcome);
            break;
        }
    }
    stored.waiting = idsOf(waiting_);
    // keptOnDisk lists the waiting entries that the pending file holds after this write.
    stored.keptOnDisk = keepWaitingOnDisk();
    return stored;
}

HistoryDatabase::Imported HistoryDatabase::importBatch() {
    Imported imported;
    if (backlog_.empty())
        return imported;
    if (needsOpening()) {
        imported.hold = Hold::Locked;
        return imported;
    }
    if (readOnly_ || unavailable_) {
        imported.hold = Hold::NextStart;
        keepWaitingOnDisk();
        return imported;
    }
    // One transaction: one write to the disk for the whole batch, instead of one per row.
    const int begun = sqlite3_exec(db_, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr);
    if (begun != SQLITE_OK) {
        imported.hold = HistoryDatabaseLockWait::isBusy(begun) ? Hold::Locked : Hold::Refused;
        if (imported.hold == Hold::Refused)
            noteRefusal(failureReason(begun));
        keepWaitingOnDisk();
        return imported;
    }
    // For example, a backlog of 7 shorter than the batch size imports all 7 in one transaction.
    const qsizetype batch = std::min<qsizetype>(importBatchSize, backlog_.size());
    HistoryStatement statement = insertStatement(db_);
    qsizetype taken = 0;
    for (; taken < batch && imported.hold == Hold::None; ++taken) {
        const Insert outcome =
            insert(backlog_[static_cast<std::size_t>(taken)], statement ? &statement : nullptr);
        if (outcome == Insert::Stored)
            ++imported.stored;
        else if (outcome == Insert::Locked || outcome == Insert::Refused)
            imported.hold = holdFor(outcome);
        else if (outcome == Insert::Failed && sqlite3_get_autocommit(db_)) {
            // A trigger that refused the row rolled back the whole batch: the row goes (it was
            // logged), the rest of the batch comes again.
            backlog_.erase(backlog_.begin() + taken);
            keepWaitingOnDisk();
            // Returns zero stored and no hold, so the caller may call again for the rest.
            return {};
        }
    }
    if (imported.hold == Hold::None) {
        const int committed = sqlite3_exec(db_, "COMMIT;", nullptr, nullptr, nullptr);
        if (committed != SQLITE_OK) {
            imported.hold =
                HistoryDatabaseLockWait::isBusy(committed) ? Hold::Locked : Hold::Refused;
            if (imported.hold == Hold::Refused)
                noteRefusal(failureReason(committed));
        }
    }
    if (imported.hold != Hold::None) {
        // None of the batch is stored; it is tried again as a whole.
        if (!sqlite3_get_autocommit(db_))
            sqlite3_exec(db_, "ROLLBACK;", nullptr, nullptr, nullptr);
        imported.stored = 0;
        keepWaitingOnDisk();
        return imported;
    }
    noteRefusal(std::nullopt);
    // taken counts each row handled, including AlreadyStored and Failed ones, and they leave the
    // backlog together.
    backlog_.erase(backlog_.begin(), backlog_.begin() + taken);
    Logger::history().info(
        QStringLiteral("前回保存できなかった履歴を保存しました: %ld件（残り%ld件）"),
        imported.stored, backlog_.size());
    keepWaitingOnDisk();
    return imported;
}

HistoryDatabase::Hold HistoryDatabase::salvageStep() {
    if (!salvage_)
        return Hold::None;
    const HistoryDatabaseSalvage::Progress progress = salvage_->step();
    // A locked salvage makes the caller wait, while any other progress lets it go on; Done frees
    // the salvage.
    if (progress == HistoryDatabaseSalvage::Progress::Locked)
        return Hold::Locked;
    if (progress == HistoryDatabaseSalvage::Progress::Done)
        salvage_.reset();
    return Hold::None;
}

void HistoryDatabase::dropWaiting() {
    waiting_.clear();
    backlog_.clear();
    salvage_.reset();
    // With both queues empty, this removes the pending file when one is held.
    keepWaitingOnDisk();
}

QList<QUuid> HistoryDatabase::keepWaitingOnDisk() {
    // Nothing can be written beside an unusable database; a file an earlier run left there is
    // kept for a later one.
    if (unavailable_)
        return {};
    // Nothing left: a held file is removed and the tracking is reset.
    if (backlog_.empty() && waiting_.empty()) {
        if (fileHeld_) {
            pendingFile_.remove();
            fileHeld_ = false;
        }
        onDisk_.clear();
        onDiskStale_ = false;
        return {};
    }
    const auto onDisk = [this](const HistoryEntry& entry) { return onDisk_.contains(entry.id); };
    // Entries already stored may stay in the file until the whole of it is stored: storing one
    // again is a quiet no-op. Only an entry it lacks, or a row deleted since, writes it anew.
    const bool complete = backlogOnDisk_ && std::all_of(waiting_.begin(), waiting_.end(), onDisk);
    if (!complete || onDiskStale_) {
        QList<HistoryEntry> entries(backlog_.begin(), backlog_.end());
        entries.append(QList<HistoryEntry>(waiting_.begin(), waiting_.end()));
        // If saving fails, onDisk_ keeps describing the previous file, and the next call tries
        // again.
        if (pendingFile_.save(entries)) {
            onDisk_.clear();
            for (const HistoryEntry& entry : entries)
                onDisk_.insert(entry.id);
            onDiskStale_ = false;
            fileHeld_ = true;
            backlogOnDisk_ = true;
        }
    }
    QList<QUuid> kept;
    // Only waiting entries are reported, since storeWaiting and close report on those.
    for (const HistoryEntry& entry : waiting_) {
        if (onDisk(entry))
            kept.append(entry.id);
    }
    return kept;
}

HistoryDatabase::Insert HistoryDatabase::insert(const HistoryEntry& entry,
                                                HistoryStatement* statement) {
    bool prepared = statement != nullptr;
    const int stepped = statement ? insertRow(*statement, entry) : insertRow(db_, entry, prepared);
    // Preparing reads the schema, so a lock can stop it too.
    if (HistoryDatabaseLockWait::isBusy(stepped))
        return Insert::Locked; // kept for a later try; the caller logs the wait
    if (stepped == SQLITE_DONE) {
        insertFailing_ = false;
        return Insert::Stored;
    }
    // A constraint error is taken as a duplicate only if the row with this id can be read.
    // Otherwise it falls through to the checks below.
    if ((stepped & 0xff) == SQLITE_CONSTRAINT) {
        // Stored before, by a run killed before it could remove the file that kept the entry.
        int read = SQLITE_OK;
        if (readRow(db_, entry.id, read) && read == SQLITE_OK) {
            Logger::history().debug(QStringLiteral("履歴エントリは保存済みです: %s"),
                                    entry.idText());
            return Insert::AlreadyStored;
        }
    }
    // Needs db_, because noteRefusal's reason comes from the connection.
    if (db_ && meansFileRefuses(stepped)) {
        noteRefusal(failureReason(stepped));
        return Insert::Refused;
    }
    if (!prepared) {
        logUnprepared(QStringLiteral("履歴追加のSQL準備に失敗しました"));
        return Insert::Failed;
    }
    // One error per run of failures (a trigger that refuses every dictation).
    if (!insertFailing_)
        Logger::history().error(QStringLiteral("履歴エントリの追加に失敗しました: %s (%s)"), path_,
                                failureReason(stepped));
    insertFailing_ = true;
    return Insert::Failed;
}

HistoryDatabase::Hold HistoryDatabase::holdFor(Insert outcome) const {
    switch (outcome) {
    case Insert::Locked:
        return Hold::Locked;
    case Insert::Refused:
        // A refusal from a read-only file waits for the next start, since writes cannot succeed
        // before then.
        return readOnly_ ? Hold::NextStart : Hold::Refused;
    case Insert::Stored:
    case Insert::AlreadyStored:
    case Insert::Failed:
        return Hold::None;
    }
    // Covers values outside the enumeration.
    return Hold::None;
}

void HistoryDatabase::noteRefusal(std::optional<QString> reason) {
    if (reason) {
        // Only the first refusal of a run is logged; later ones just update the reason and the
        // message.
        if (!refusal_)
            Logger::history().error(
                QStringLiteral("履歴を保存できないため、保存できるようになるまで待ちます: %s (%s)"),
                path_, *reason);
        refusal_ = reason;
        saveProblem_ = QStringLiteral("%1 に履歴を保存できません（%2）。保存できるようになり次第、"
                                      "保存を待っている履歴も保存します")
                           .arg(path_, *reason);
        return;
    }
    // Returns quietly when no refusal was in progress, so success logs nothing extra.
    if (!refusal_)
        return;
    refusal_.reset();
    saveProblem_.clear();
    Logger::history().info(QStringLiteral("履歴を再び保存できるようになりました: %s"), path_);
}

std::optional<QList<HistoryEntry>> HistoryDatabase::page(int limit, int offset) const {
    // Without db_ preparing fails, and logUnprepared writes only a debug line.
    HistoryStatement page(db_, pageSql);
    if (!page) {
        logUnprepared(QStringLiteral("履歴読み込みのSQL準備に失敗しました"));
        return std::nullopt;
    }
    // For example, the third page of 20 binds limit 20 and offset 40.
    page.bindInt(1, limit);
    page.bindInt(2, offset);
    return page.readEntries();
}

QList<HistoryEntry> HistoryDatabase::search(const QString& query) const {
    HistoryStatement statement(db_, searchSql);
    if (!statement)
        return {};
    // Bound, never spliced into the SQL; the user's text matches as typed.
    const QString pattern = QStringLiteral("%") + likeLiteral(query) + QStringLiteral("%");
    statement.bindText(1, pattern);
    statement.bindText(2, pattern);
    return statement.readEntries();
}

HistoryDatabase::RowChange HistoryDatabase::remove(const QUuid& id) {
    HistoryStatement statement(db_, deleteSql);
    if (!statement) {
        logUnprepared(QStringLiteral("履歴削除のSQL準備に失敗しました"));
        return RowChange::Failed;
    }
    const QString idText = HistoryEntry::uuidText(id);
    statement.bindText(1, idText);
    if (statement.step() != SQLITE_DONE)
        return RowChange::Failed;
    // sqlite3_changes counts the rows changed by this DELETE.
    if (sqlite3_changes(db_) == 0) {
        // Already gone (deleted twice, or by another program): nothing was deleted now.
        Logger::history().debug(QStringLiteral("削除する履歴エントリがありません: %s"), idText);
        return RowChange::Missing;
    }
    Logger::history().info(QStringLiteral("履歴エントリを削除しました: %s"), idText);
    // Rewriting the file without the row keeps a later import from storing it again, since an
    // insert of a deleted id would succeed.
    if (onDisk_.contains(id)) {
        // An import's file still holds it: a kill now must not bring it back.
        onDiskStale_ = true;
        keepWaitingOnDisk();
    }
    return RowChange::Done;
}

HistoryDatabase::RowChange
HistoryDatabase::setFeedback(const QUuid& id, std::optional<HistoryEntry::Feedback> feedback) {
    HistoryStatement statement(db_, feedbackSql);
    if (!statement) {
        logUnprepared(QStringLiteral("フィードバック更新のSQL準備に失敗しました"));
        return RowChange::Failed;
    }
    std::optional<QString> raw;
    if (feedback)
        raw = HistoryEntry::feedbackRawValue(*feedback);
    const QString idText = HistoryEntry::uuidText(id);
    // No feedback binds no value, which clears the column.
    statement.bindText(1, raw);
    statement.bindText(2, idText);
    if (statement.step() != SQLITE_DONE)
        return RowChange::Failed;
    if (sqlite3_changes(db_) == 0) {
        Logger::history().error(
            QStringLiteral("フィードバックを保存できません。履歴エントリがありません: %s"), idText);
        return RowChange::Missing;
    }
    Logger::history().debug(QStringLiteral("フィードバックを更新しました: %s"), idText);
    return RowChange::Done;
}

bool HistoryDatabase::clear() {
    if (!db_)
        return false;
    char* message = nullptr;
    // The error message is allocated by SQLite and is freed with sqlite3_free once logged.
    if (sqlite3_exec(db_, clearSql, nullptr, nullptr, &message) == SQLITE_OK) {
        Logger::history().info(QStringLiteral("すべての履歴を削除しました"));
        return true;
    }
    if (message) {
        Logger::history().error(QStringLiteral("履歴一括削除エラー: %s"), message);
        sqlite3_free(message);
    }
    return false;
}

} // namespace quillory
