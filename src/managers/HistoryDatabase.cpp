#include "managers/HistoryDatabase.h"

#include "common/Logger.h"
#include "managers/HistoryDatabaseOpener.h"
#include "managers/HistoryStatement.h"

#include <sqlite3.h>

#include <cstring>

namespace quillory {

namespace {

const char* const countSql = "SELECT COUNT(*) FROM history;";

const char* const insertSql = "INSERT INTO history (id, text, original_text, audio_duration, "
                              "audio_path, app_context, created_at, feedback)\n"
                              "VALUES (?, ?, ?, ?, ?, ?, ?, ?);";

const char* const pageSql = "SELECT id, text, original_text, audio_duration, audio_path, "
                            "app_context, created_at, feedback\n"
                            "FROM history\n"
                            "ORDER BY created_at DESC\n"
                            "LIMIT ? OFFSET ?;";

const char* const rowSql = "SELECT id, text, original_text, audio_duration, audio_path, "
                           "app_context, created_at, feedback\n"
                           "FROM history\n"
                           "WHERE id = ?;";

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
    QString escaped;
    escaped.reserve(text.size());
    for (const QChar c : text) {
        if (c == u'\\' || c == u'%' || c == u'_')
            escaped += u'\\';
        escaped += c;
    }
    return escaped;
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
    if (!pendingTaken_) {
        pendingTaken_ = true;
        // Made before anything of this run: they go first, in their order.
        const QList<HistoryEntry> kept = pendingFile_.load();
        waiting_.insert(waiting_.begin(), kept.begin(), kept.end());
        for (const HistoryEntry& entry : kept)
            onDisk_.append(entry.id);
    }
    const HistoryDatabaseOpener::Opened opened = HistoryDatabaseOpener::open(path_, lockWait_);
    db_ = opened.db;
    unavailable_ = opened.outcome == OpenOutcome::Unavailable;
    unavailableReason_ = unavailable_ ? opened.reason : QString();
    return opened.outcome;
}

void HistoryDatabase::close() {
    if (!waiting_.empty() && !unavailable_) {
        // The process is ending: one more try, without waiting for a lock, and with the open
        // that a lock kept from happening so far.
        lockWait_.setPatient(false);
        if (needsOpening())
            open();
        const Stored stored = storeWaiting();
        lockWait_.setPatient(true);
        if (!waiting_.empty()) {
            if (stored.keptOnDisk.size() == static_cast<qsizetype>(waiting_.size()))
                Logger::history().info(
                    QStringLiteral(
                        "ロックが解けないため、%ld件の履歴を次回の起動時に保存します: %s"),
                    waiting_.size(), pendingFile_.path());
            else
                Logger::history().error(
                    QStringLiteral(
                        "ロックが解けないまま終了し、%ld件の履歴を保存できませんでした: %s"),
                    waiting_.size(), path_);
        }
    }
    waiting_.clear();
    if (db_) {
        sqlite3_close(db_);
        db_ = nullptr;
    }
}

QString HistoryDatabase::failureReason(sqlite3* db, int result) {
    QString reason = QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(result));
    const int systemError = db ? sqlite3_system_errno(db) : 0;
    if (systemError != 0)
        reason += QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(systemError));
    return reason;
}

void HistoryDatabase::logUnprepared(const QString& message) const {
    if (db_)
        Logger::history().error(message);
    else
        Logger::history().debug(message);
}

std::optional<std::int64_t> HistoryDatabase::countRows() const {
    if (!db_)
        return std::nullopt; // logged once when opening
    HistoryStatement count(db_, countSql);
    const int stepped = count ? count.step() : sqlite3_errcode(db_);
    if (stepped == SQLITE_ROW)
        return count.columnInt64(0);
    Logger::history().error(QStringLiteral("履歴の件数を数えられません: %s"),
                            failureReason(stepped));
    return std::nullopt;
}

int HistoryDatabase::insertRow(sqlite3* db, const HistoryEntry& entry, bool& prepared) {
    HistoryStatement insert(db, insertSql);
    prepared = static_cast<bool>(insert);
    if (!insert)
        return db ? sqlite3_errcode(db) : SQLITE_MISUSE;
    insert.bindText(1, entry.idText());
    insert.bindText(2, entry.text);
    insert.bindText(3, entry.originalText);
    insert.bindDouble(4, entry.audioDuration);
    insert.bindText(5, entry.audioPath);
    insert.bindText(6, entry.appContext);
    insert.bindDouble(7, HistoryEntry::secondsSince1970(entry.createdAt));
    if (entry.feedback)
        insert.bindText(8, HistoryEntry::feedbackRawValue(*entry.feedback));
    else
        insert.bindText(8, std::optional<QString>());
    return insert.step();
}

std::optional<HistoryEntry> HistoryDatabase::readRow(sqlite3* db, const QUuid& id, int& result) {
    HistoryStatement read(db, rowSql);
    if (!read) {
        result = db ? sqlite3_errcode(db) : SQLITE_MISUSE;
        return std::nullopt;
    }
    read.bindText(1, HistoryEntry::uuidText(id));
    QList<HistoryEntry> rows = read.readEntries(result);
    if (result != SQLITE_DONE)
        return std::nullopt;
    result = SQLITE_OK;
    if (rows.isEmpty())
        return std::nullopt;
    return rows.front();
}

void HistoryDatabase::keep(const HistoryEntry& entry) {
    waiting_.push_back(entry);
}

HistoryDatabase::Stored HistoryDatabase::storeWaiting() {
    Stored stored;
    // Not open yet: a lock kept it closed.
    stored.locked = needsOpening();
    while (!stored.locked && !waiting_.empty()) {
        switch (insert(waiting_.front())) {
        case Insert::Stored:
            stored.entries.append(waiting_.front());
            waiting_.pop_front();
            break;
        case Insert::Locked:
            stored.locked = true;
            break;
        case Insert::Failed:
            stored.failed.append(waiting_.front());
            waiting_.pop_front();
            break;
        }
    }
    stored.keptOnDisk = keepWaitingOnDisk();
    return stored;
}

void HistoryDatabase::dropWaiting() {
    waiting_.clear();
    keepWaitingOnDisk();
}

QList<QUuid> HistoryDatabase::keepWaitingOnDisk() {
    // Nothing can be written beside an unusable database; a file an earlier run left there is
    // kept for a later one.
    if (unavailable_)
        return {};
    QList<QUuid> ids;
    for (const HistoryEntry& entry : waiting_)
        ids.append(entry.id);
    if (ids == onDisk_)
        return onDisk_;
    if (ids.isEmpty()) {
        pendingFile_.remove();
        onDisk_.clear();
    } else if (pendingFile_.save(waiting_)) {
        onDisk_ = ids;
    }
    return onDisk_;
}

HistoryDatabase::Insert HistoryDatabase::insert(const HistoryEntry& entry) {
    bool prepared = false;
    const int stepped = insertRow(db_, entry, prepared);
    // Preparing reads the schema, so a lock can stop it too.
    if (HistoryDatabaseLockWait::isBusy(stepped))
        return Insert::Locked; // kept for a later try; the caller logs the wait
    if (!prepared) {
        logUnprepared(QStringLiteral("履歴追加のSQL準備に失敗しました"));
        return Insert::Failed;
    }
    if (stepped != SQLITE_DONE) {
        // One error per run of failures (a read-only folder fails every dictation).
        if (!insertFailing_)
            Logger::history().error(QStringLiteral("履歴エントリの追加に失敗しました: %s (%s)"),
                                    path_, failureReason(stepped));
        insertFailing_ = true;
        return Insert::Failed;
    }
    insertFailing_ = false;
    Logger::history().info(QStringLiteral("履歴エントリを追加しました: %s"), entry.idText());
    return Insert::Stored;
}

std::optional<QList<HistoryEntry>> HistoryDatabase::page(int limit, int offset) const {
    HistoryStatement page(db_, pageSql);
    if (!page) {
        logUnprepared(QStringLiteral("履歴読み込みのSQL準備に失敗しました"));
        return std::nullopt;
    }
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
    if (sqlite3_changes(db_) == 0) {
        // Already gone (deleted twice, or by another program): nothing was deleted now.
        Logger::history().debug(QStringLiteral("削除する履歴エントリがありません: %s"), idText);
        return RowChange::Missing;
    }
    Logger::history().info(QStringLiteral("履歴エントリを削除しました: %s"), idText);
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
