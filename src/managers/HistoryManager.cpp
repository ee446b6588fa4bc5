#include "managers/HistoryManager.h"

#include "common/AppPaths.h"
#include "common/Logger.h"
#include "common/MainThread.h"
#include "common/PrivateFile.h"
#include "common/SerialQueue.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QSet>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace quillory {

namespace {

namespace fs = std::filesystem;

const char* const schemaSql =
    "CREATE TABLE IF NOT EXISTS history (\n"
    "    id TEXT PRIMARY KEY,\n"
    "    text TEXT NOT NULL,\n"
    "    original_text TEXT,\n"
    "    audio_duration REAL,\n"
    "    audio_path TEXT,\n"
    "    app_context TEXT,\n"
    "    created_at REAL NOT NULL,\n"
    "    feedback TEXT\n"
    ");\n"
    "CREATE INDEX IF NOT EXISTS idx_created_at ON history(created_at DESC);";

const char* const countSql = "SELECT COUNT(*) FROM history;";

const char* const insertSql = "INSERT INTO history (id, text, original_text, audio_duration, "
                              "audio_path, app_context, created_at, feedback)\n"
                              "VALUES (?, ?, ?, ?, ?, ?, ?, ?);";

const char* const pageSql = "SELECT id, text, original_text, audio_duration, audio_path, "
                            "app_context, created_at, feedback\n"
                            "FROM history\n"
                            "ORDER BY created_at DESC\n"
                            "LIMIT ? OFFSET ?;";

const char* const searchSql = "SELECT id, text, original_text, audio_duration, audio_path, "
                              "app_context, created_at, feedback\n"
                              "FROM history\n"
                              "WHERE text LIKE ? ESCAPE '\\' OR original_text LIKE ? ESCAPE '\\'\n"
                              "ORDER BY created_at DESC\n"
                              "LIMIT 100;";

const char* const deleteSql = "DELETE FROM history WHERE id = ?;";
const char* const clearSql = "DELETE FROM history;";
const char* const feedbackSql = "UPDATE history SET feedback = ? WHERE id = ?;";

// Answers the ids it removed, so the loaded list can let go of them too.
const char* const deleteOldestSql = "DELETE FROM history WHERE id IN (\n"
                                    "    SELECT id FROM history ORDER BY created_at ASC LIMIT ?\n"
                                    ") RETURNING id;";

// Reads every page once and stops at the first fault it finds.
const char* const quickCheckSql = "PRAGMA quick_check(1);";

const char* const oldestAudioSql = "SELECT audio_path FROM history \n"
                                   "WHERE audio_path IS NOT NULL \n"
                                   "ORDER BY created_at ASC \n"
                                   "LIMIT 50;";

const char* const clearAudioPathSql = "UPDATE history SET audio_path = NULL WHERE audio_path = ?;";

const char* const statsSql =
    "SELECT \n"
    "    COUNT(*) as total_entries,\n"
    "    COALESCE(SUM(LENGTH(text)), 0) as total_characters,\n"
    "    COALESCE(SUM(audio_duration), 0) as total_audio_duration,\n"
    "    COALESCE(SUM(CASE WHEN created_at >= ? THEN 1 ELSE 0 END), 0) as today_entries,\n"
    "    COALESCE(SUM(CASE WHEN created_at >= ? THEN 1 ELSE 0 END), 0) as week_entries,\n"
    "    COALESCE(SUM(CASE WHEN created_at >= ? THEN 1 ELSE 0 END), 0) as month_entries\n"
    "FROM history;";

// One prepared statement, finalized when it goes out of scope. Without a connection, or when
// preparation fails, it is invalid and nothing else may be called on it.
class Statement {
public:
    Statement(sqlite3* db, const char* sql) {
        if (db && sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) {
            sqlite3_finalize(stmt_);
            stmt_ = nullptr;
        }
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    explicit operator bool() const { return stmt_ != nullptr; }
    sqlite3_stmt* get() const { return stmt_; }

    // Texts go in as UTF-8 with their length, copied at once: a NUL inside a dictation is kept
    // with everything after it.
    void bindText(int index, const QString& text) {
        const QByteArray utf8 = text.toUtf8();
        sqlite3_bind_text64(stmt_, index, utf8.constData(),
                            static_cast<sqlite3_uint64>(utf8.size()), SQLITE_TRANSIENT,
                            SQLITE_UTF8);
    }
    void bindText(int index, const std::optional<QString>& text) {
        if (text)
            bindText(index, *text);
        else
            sqlite3_bind_null(stmt_, index);
    }
    void bindDouble(int index, double value) { sqlite3_bind_double(stmt_, index, value); }
    void bindDouble(int index, std::optional<double> value) {
        if (value)
            bindDouble(index, *value);
        else
            sqlite3_bind_null(stmt_, index);
    }
    void bindInt(int index, int value) { sqlite3_bind_int(stmt_, index, value); }
    void bindInt64(int index, std::int64_t value) { sqlite3_bind_int64(stmt_, index, value); }
    int step() { return sqlite3_step(stmt_); }

private:
    sqlite3_stmt* stmt_ = nullptr;
};

std::optional<QString> columnText(sqlite3_stmt* stmt, int column) {
    if (sqlite3_column_type(stmt, column) == SQLITE_NULL)
        return std::nullopt;
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
    return QString::fromUtf8(bytes, sqlite3_column_bytes(stmt, column));
}

// A row of the common column list; none for a row without a UUID id or without a text.
std::optional<HistoryEntry> readEntry(sqlite3_stmt* stmt) {
    const auto idText = columnText(stmt, 0);
    if (!idText)
        return std::nullopt;
    const auto id = HistoryEntry::uuidFromText(*idText);
    if (!id)
        return std::nullopt;
    auto text = columnText(stmt, 1);
    if (!text)
        return std::nullopt;
    HistoryEntry entry;
    entry.id = *id;
    entry.text = std::move(*text);
    entry.originalText = columnText(stmt, 2);
    if (sqlite3_column_type(stmt, 3) != SQLITE_NULL)
        entry.audioDuration = sqlite3_column_double(stmt, 3);
    entry.audioPath = columnText(stmt, 4);
    entry.appContext = columnText(stmt, 5);
    entry.createdAt = HistoryEntry::dateFromSecondsSince1970(sqlite3_column_double(stmt, 6));
    if (const auto feedback = columnText(stmt, 7))
        entry.feedback = HistoryEntry::feedbackFromRawValue(*feedback);
    return entry;
}

QList<HistoryEntry> readEntries(Statement& statement) {
    QList<HistoryEntry> result;
    while (statement.step() == SQLITE_ROW) {
        if (auto entry = readEntry(statement.get()))
            result.append(std::move(*entry));
    }
    return result;
}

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

bool isRealDirectory(const QByteArray& path) {
    struct stat info {};
    return lstat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string canonicalPath(const QByteArray& path) {
    char* resolved = realpath(path.constData(), nullptr);
    if (!resolved)
        return {};
    std::string result(resolved);
    std::free(resolved);
    return result;
}

} // namespace

HistoryManager& HistoryManager::shared() {
    static HistoryManager* const instance = [] {
        auto* manager = new HistoryManager(AppPaths::dataFolder());
        if (auto* app = QCoreApplication::instance())
            QObject::connect(app, &QCoreApplication::aboutToQuit,
                             [manager] { manager->shutdown(); });
        return manager;
    }();
    return *instance;
}

HistoryManager::HistoryManager(const QString& folder)
    : queue_(std::make_unique<SerialQueue>(QStringLiteral("com.quillory.history")))
    , alive_(std::make_shared<int>(0)) {
    PrivateFile::makeFolder(folder);
    dbPath_ = QDir(folder).filePath(QStringLiteral("history.db"));
    audioDirectoryPath_ = QDir(folder).filePath(QStringLiteral("audio_history"));
    PrivateFile::makeFolder(audioDirectoryPath_);
    openDatabase();
    createTableIfNeeded();
    updateTotalCount();
    loadEntries(50, 0);
}

HistoryManager::~HistoryManager() {
    shutdown();
    alive_.reset();
}

void HistoryManager::openDatabase() {
    // What lies at the path is looked at before SQLite sees it: SQLite takes an empty file for a
    // new database and discards the journal of a file that is plainly no database.
    std::optional<QString> problem = unusableFileReason();
    int result = SQLITE_OK;
    if (!problem) {
        result = openConnection();
        if (result == SQLITE_NOTADB || result == SQLITE_CORRUPT)
            problem = failureReason(result);
        else if (result == SQLITE_OK)
            problem = damageFound();
    }
    if (problem) {
        // Keeping an unusable database would drop every later dictation; keep it for the user
        // instead and start a new history beside it.
        Logger::history().error(
            QStringLiteral("履歴データベースを使えないため退避し、新しく作成します: %s (%s)"),
            dbPath_, *problem);
        closeConnection();
        bool movedAside = true;
        for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
            const QString path = dbPath_ + QLatin1String(suffix);
            if (QFileInfo::exists(path) || QFileInfo(path).isSymLink())
                movedAside =
                    PrivateFile::moveAside(path, Logger::history()).has_value() && movedAside;
        }
        // Never write new dictations into what could not be kept aside.
        result = movedAside ? openConnection() : SQLITE_CANTOPEN;
    }
    if (result == SQLITE_OK) {
        Logger::history().info(QStringLiteral("履歴データベースを開きました: %s"), dbPath_);
        return;
    }
    // Logged once here; later requests find no connection and are dropped without a line each.
    Logger::history().error(QStringLiteral("履歴データベースを開けませんでした: %s (%s)"), dbPath_,
                            failureReason(result));
    closeConnection();
}

std::optional<QString> HistoryManager::unusableFileReason() const {
    const QByteArray native = QFile::encodeName(dbPath_);
    struct stat info {};
    if (lstat(native.constData(), &info) != 0)
        return std::nullopt; // nothing there: a new database
    if (S_ISDIR(info.st_mode))
        return QStringLiteral("データベースの場所にフォルダがあります");
    // The database this program creates holds its table from the first start on, so an empty
    // file is not one of ours: most likely a database emptied by a full disk or another program.
    if (S_ISREG(info.st_mode) && info.st_size == 0)
        return QStringLiteral("ファイルが空です");
    QFile file(dbPath_);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt; // SQLite reports why
    const QByteArray header = file.read(16);
    if (!header.isEmpty() && header != QByteArray("SQLite format 3\0", 16))
        return QStringLiteral("SQLiteデータベースではありません");
    return std::nullopt;
}

std::optional<QString> HistoryManager::damageFound() {
    // Damaged pages in the middle of the file pass the header and the schema, then fail every
    // count, insert or page that touches them. SQLite's quick check reads each page once: about
    // 7 ms for a history at its 10,000-row limit (see history_benchmark). A time budget keeps a
    // far larger file, placed here by hand, from holding start-up much longer.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    sqlite3_progress_handler(
        db_, 10000,
        [](void* limit) -> int {
            return std::chrono::steady_clock::now() >
                   *static_cast<std::chrono::steady_clock::time_point*>(limit);
        },
        &deadline);
    std::optional<QString> damage;
    {
        Statement check(db_, quickCheckSql);
        const int stepped = check ? check.step() : sqlite3_errcode(db_);
        if (stepped == SQLITE_ROW) {
            const auto verdict = columnText(check.get(), 0);
            if (verdict != QStringLiteral("ok"))
                damage = verdict.value_or(QStringLiteral("不明な損傷"))
                             .replace(QLatin1Char('\n'), QLatin1Char(' '));
        } else if (stepped == SQLITE_CORRUPT || stepped == SQLITE_NOTADB) {
            damage = failureReason(stepped);
        } else if (stepped == SQLITE_INTERRUPT) {
            Logger::history().info(
                QStringLiteral("履歴データベースが大きいため、点検を途中で打ち切りました: %s"),
                dbPath_);
        } else {
            // Not damage (a read error, no memory): the database stays in use.
            Logger::history().error(QStringLiteral("履歴データベースを点検できません: %s (%s)"),
                                    dbPath_, failureReason(stepped));
        }
    }
    sqlite3_progress_handler(db_, 0, nullptr, nullptr);
    return damage;
}

int HistoryManager::openConnection() {
    // SQLite gives its journal files the database file's permissions.
    PrivateFile::prepareFile(dbPath_);
    const int result = sqlite3_open_v2(QFile::encodeName(dbPath_).constData(), &db_,
                                       SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (result != SQLITE_OK)
        return result;
    // A search reads every row. SQLite's default page cache (2 MB) is smaller than the table at
    // its retention bound, so each search fetched most pages from the file again; with room for
    // the whole table the pages stay in memory between searches. Grows only as pages are read.
    sqlite3_exec(db_, "PRAGMA cache_size = -16384;", nullptr, nullptr, nullptr);
    // Opening reads nothing; the first statement tells whether the file is a database.
    return sqlite3_exec(db_, "SELECT COUNT(*) FROM sqlite_master;", nullptr, nullptr, nullptr);
}

void HistoryManager::closeConnection() {
    sqlite3_close(db_);
    db_ = nullptr;
}

QString HistoryManager::failureReason(int result) const {
    QString reason = QString::fromUtf8(db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(result));
    const int systemError = db_ ? sqlite3_system_errno(db_) : 0;
    if (systemError != 0)
        reason += QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(systemError));
    return reason;
}

void HistoryManager::logUnprepared(const QString& message) const {
    // Without a connection the failure was logged once when opening.
    if (db_)
        Logger::history().error(message);
    else
        Logger::history().debug(message);
}

void HistoryManager::createTableIfNeeded() {
    if (!db_)
        return;
    char* message = nullptr;
    if (sqlite3_exec(db_, schemaSql, nullptr, nullptr, &message) == SQLITE_OK) {
        Logger::history().debug(QStringLiteral("履歴テーブルを確認しました"));
    } else if (message) {
        Logger::history().error(QStringLiteral("テーブル作成エラー: %s"), message);
        sqlite3_free(message);
    }
}

void HistoryManager::updateTotalCount() {
    submit([this] {
        if (const auto rows = countRows())
            postToMain([this, rows = *rows] { totalCount_ = rows; });
    });
}

std::optional<std::int64_t> HistoryManager::countRows() const {
    if (!db_)
        return std::nullopt; // logged once when opening
    Statement count(db_, countSql);
    const int stepped = count ? count.step() : sqlite3_errcode(db_);
    if (stepped == SQLITE_ROW)
        return sqlite3_column_int64(count.get(), 0);
    Logger::history().error(QStringLiteral("履歴の件数を数えられません: %s"),
                            failureReason(stepped));
    return std::nullopt;
}

bool HistoryManager::submit(std::function<void()> task) {
    std::lock_guard lock(submitMutex_);
    if (stopped_)
        return false;
    queue_->async(std::move(task));
    return true;
}

void HistoryManager::postToMain(std::function<void()> task) {
    MainThread::post([alive = std::weak_ptr<int>(alive_), task = std::move(task)] {
        if (alive.lock())
            task();
    });
}

void HistoryManager::shutdown() {
    {
        std::lock_guard lock(submitMutex_);
        if (stopped_)
            return;
        stopped_ = true;
    }
    // Runs what was accepted, then joins; nothing uses the connection afterwards.
    queue_.reset();
    if (db_) {
        sqlite3_close(db_);
        db_ = nullptr;
    }
}

void HistoryManager::waitUntilIdle() {
    std::lock_guard lock(submitMutex_);
    if (queue_)
        queue_->waitUntilIdle();
}

void HistoryManager::addEntry(const QString& text, const std::optional<QString>& originalText,
                              std::optional<double> audioDuration,
                              const std::optional<QString>& audioPath,
                              const std::optional<QString>& appContext) {
    HistoryEntry entry;
    entry.id = QUuid::createUuid();
    entry.text = text;
    entry.originalText = originalText;
    entry.audioDuration = audioDuration;
    entry.audioPath = audioPath;
    entry.appContext = appContext;
    entry.createdAt = MainThread::scheduler().currentDateTime().toUTC();

    submit([this, entry = std::move(entry)] {
        Statement insert(db_, insertSql);
        if (!insert) {
            logUnprepared(QStringLiteral("履歴追加のSQL準備に失敗しました"));
            return;
        }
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
        const int stepped = insert.step();
        if (stepped != SQLITE_DONE) {
            // One error per run of failures (a read-only folder fails every dictation).
            if (!addFailing_)
                Logger::history().error(QStringLiteral("履歴エントリの追加に失敗しました: %s (%s)"),
                                        dbPath_, failureReason(stepped));
            addFailing_ = true;
            return;
        }
        addFailing_ = false;
        Logger::history().info(QStringLiteral("履歴エントリを追加しました: %s"), entry.idText());
        postToMain([this, entry] {
            auto list = entries_.get();
            list.prepend(entry);
            entries_ = std::move(list);
            totalCount_ = totalCount_.get() + 1;
        });
        cleanupIfNeeded();
    });
}

void HistoryManager::loadEntries(int limit, int offset) {
    isLoading_ = true;
    const bool accepted = submit([this, limit, offset] {
        Statement page(db_, pageSql);
        if (!page) {
            logUnprepared(QStringLiteral("履歴読み込みのSQL準備に失敗しました"));
            postToMain([this] { isLoading_ = false; });
            return;
        }
        page.bindInt(1, limit);
        page.bindInt(2, offset);
        QList<HistoryEntry> result = readEntries(page);
        const qsizetype count = result.size();
        postToMain([this, offset, result = std::move(result)] {
            if (offset == 0) {
                entries_ = result;
            } else {
                // Offsets count rows, loaded entries do not (skipped rows, adds since the last
                // page), so a page may repeat entries already loaded: never list one twice.
                auto list = entries_.get();
                QSet<QUuid> loaded;
                loaded.reserve(list.size());
                for (const auto& entry : list)
                    loaded.insert(entry.id);
                const qsizetype before = list.size();
                for (const auto& entry : result) {
                    if (!loaded.contains(entry.id)) {
                        loaded.insert(entry.id);
                        list.append(entry);
                    }
                }
                if (list.size() != before)
                    entries_ = std::move(list);
            }
            isLoading_ = false;
        });
        Logger::history().info(QStringLiteral("履歴を読み込みました: %ld件"), count);
    });
    if (!accepted)
        isLoading_ = false;
}

void HistoryManager::search(const QString& query,
                            std::function<void(QList<HistoryEntry>)> completion) {
    if (query.isEmpty()) {
        completion(entries_.get());
        return;
    }
    auto shared = std::make_shared<std::function<void(QList<HistoryEntry>)>>(std::move(completion));
    const bool accepted = submit([this, query, shared] {
        QList<HistoryEntry> result;
        Statement statement(db_, searchSql);
        if (statement) {
            // Bound, never spliced into the SQL; the user's text matches as typed.
            const QString pattern = QStringLiteral("%") + likeLiteral(query) + QStringLiteral("%");
            statement.bindText(1, pattern);
            statement.bindText(2, pattern);
            result = readEntries(statement);
        }
        MainThread::post([shared, result = std::move(result)] { (*shared)(result); });
    });
    if (!accepted)
        MainThread::post([shared] { (*shared)({}); });
}

void HistoryManager::deleteEntry(const QUuid& id) {
    // The path is taken here, on the main thread, where `entries` changes.
    std::optional<QString> audioPath;
    const auto& list = entries_.get();
    const auto found = std::find_if(list.begin(), list.end(),
                                    [&](const HistoryEntry& entry) { return entry.id == id; });
    if (found != list.end())
        audioPath = found->audioPath;

    submit([this, id, audioPath] {
        if (audioPath)
            removeAudioFile(*audioPath);
        Statement statement(db_, deleteSql);
        if (!statement) {
            logUnprepared(QStringLiteral("履歴削除のSQL準備に失敗しました"));
            return;
        }
        const QString idText = HistoryEntry::uuidText(id);
        statement.bindText(1, idText);
        if (statement.step() != SQLITE_DONE)
            return;
        if (sqlite3_changes(db_) == 0) {
            // Already gone (deleted twice, or by another program): nothing was deleted now.
            Logger::history().debug(QStringLiteral("削除する履歴エントリがありません: %s"), idText);
            forgetMissingEntry(id);
            return;
        }
        Logger::history().info(QStringLiteral("履歴エントリを削除しました: %s"), idText);
        postToMain([this, id] {
            auto list = entries_.get();
            list.removeIf([&](const HistoryEntry& entry) { return entry.id == id; });
            entries_ = std::move(list);
            totalCount_ = totalCount_.get() - 1;
        });
    });
}

void HistoryManager::forgetMissingEntry(const QUuid& id) {
    // The loaded list and the total follow the table, whatever removed the row.
    const auto rows = countRows();
    postToMain([this, id, rows] {
        auto list = entries_.get();
        const auto gone = list.removeIf([&](const HistoryEntry& entry) { return entry.id == id; });
        if (gone > 0)
            entries_ = std::move(list);
        if (rows)
            totalCount_ = *rows;
    });
}

void HistoryManager::clearAll() {
    submit([this] {
        removeAudioFolderContents();
        if (!db_)
            return;
        char* message = nullptr;
        if (sqlite3_exec(db_, clearSql, nullptr, nullptr, &message) == SQLITE_OK) {
            Logger::history().info(QStringLiteral("すべての履歴を削除しました"));
            postToMain([this] {
                entries_ = QList<HistoryEntry>();
                totalCount_ = 0;
            });
        } else if (message) {
            Logger::history().error(QStringLiteral("履歴一括削除エラー: %s"), message);
            sqlite3_free(message);
        }
    });
}

void HistoryManager::updateFeedback(const QUuid& id,
                                    std::optional<HistoryEntry::Feedback> feedback) {
    submit([this, id, feedback] {
        Statement statement(db_, feedbackSql);
        if (!statement) {
            logUnprepared(QStringLiteral("フィードバック更新のSQL準備に失敗しました"));
            return;
        }
        std::optional<QString> raw;
        if (feedback)
            raw = HistoryEntry::feedbackRawValue(*feedback);
        const QString idText = HistoryEntry::uuidText(id);
        statement.bindText(1, raw);
        statement.bindText(2, idText);
        if (statement.step() != SQLITE_DONE)
            return;
        if (sqlite3_changes(db_) == 0) {
            Logger::history().error(
                QStringLiteral("フィードバックを保存できません。履歴エントリがありません: %s"),
                idText);
            forgetMissingEntry(id);
            return;
        }
        Logger::history().debug(QStringLiteral("フィードバックを更新しました: %s"), idText);
        postToMain([this, id, feedback] {
            auto list = entries_.get();
            const auto it = std::find_if(list.begin(), list.end(),
                                         [&](const HistoryEntry& entry) { return entry.id == id; });
            if (it == list.end())
                return;
            it->feedback = feedback;
            entries_ = std::move(list);
        });
    });
}

void HistoryManager::fetchDatabaseStats(std::function<void(DatabaseStats)> completion) {
    auto shared = std::make_shared<std::function<void(DatabaseStats)>>(std::move(completion));
    const bool accepted = submit([this, shared] {
        auto deliver = [shared](DatabaseStats stats) {
            MainThread::post([shared, stats] { (*shared)(stats); });
        };
        if (!db_) {
            deliver({});
            return;
        }
        // One reading of the clock; the week and month bounds keep its clock time.
        const QDateTime now = MainThread::scheduler().currentDateTime().toLocalTime();
        const QDateTime todayBound = now.date().startOfDay();
        const QDateTime weekBound = now.addDays(-7);
        const QDateTime monthBound = now.addMonths(-1);

        Statement statement(db_, statsSql);
        if (!statement) {
            logUnprepared(QStringLiteral("統計取得のSQL準備に失敗しました"));
            deliver({});
            return;
        }
        statement.bindDouble(1, HistoryEntry::secondsSince1970(todayBound));
        statement.bindDouble(2, HistoryEntry::secondsSince1970(weekBound));
        statement.bindDouble(3, HistoryEntry::secondsSince1970(monthBound));
        DatabaseStats stats;
        if (statement.step() == SQLITE_ROW) {
            sqlite3_stmt* row = statement.get();
            stats.totalEntries = sqlite3_column_int64(row, 0);
            stats.totalCharacters = sqlite3_column_int64(row, 1);
            stats.totalAudioDuration = sqlite3_column_double(row, 2);
            stats.todayEntries = sqlite3_column_int64(row, 3);
            stats.weekEntries = sqlite3_column_int64(row, 4);
            stats.monthEntries = sqlite3_column_int64(row, 5);
        }
        Logger::history().debug(QStringLiteral("DB統計を取得: %ld件, %ld文字"), stats.totalEntries,
                                stats.totalCharacters);
        deliver(stats);
    });
    if (!accepted)
        MainThread::post([shared] { (*shared)({}); });
}

std::optional<HistoryEntry> HistoryManager::latestEntry() const {
    const auto& list = entries_.get();
    if (list.isEmpty())
        return std::nullopt;
    return list.first();
}

std::vector<HistoryManager::Section> HistoryManager::groupedEntries() const {
    const QDateTime now = MainThread::scheduler().currentDateTime();
    std::vector<Section> sections;
    QHash<DateGroupKey, std::size_t> indexOf;
    for (const auto& entry : entries_.get()) {
        const DateGroupKey key = DateGroupKey::from(entry.createdAt, now);
        const auto it = indexOf.constFind(key);
        if (it == indexOf.constEnd()) {
            indexOf.insert(key, sections.size());
            sections.push_back(Section{key, {entry}});
        } else {
            sections[*it].entries.append(entry);
        }
    }
    std::stable_sort(sections.begin(), sections.end(),
                     [](const Section& a, const Section& b) { return a.key < b.key; });
    return sections;
}

void HistoryManager::cleanupIfNeeded() {
    const auto rows = countRows();
    if (!rows)
        return;
    if (*rows > rowLimit)
        deleteOldestEntries(*rows, *rows - rowLimit);
    if (calculateAudioStorageSize() > audioLimitBytes)
        cleanupAudioStorage();
}

void HistoryManager::deleteOldestEntries(std::int64_t rows, std::int64_t count) {
    Statement statement(db_, deleteOldestSql);
    if (!statement) {
        Logger::history().error(QStringLiteral("古い履歴を削除できません: %s"),
                                failureReason(sqlite3_errcode(db_)));
        return;
    }
    statement.bindInt64(1, count);
    QSet<QUuid> removed;
    int stepped = SQLITE_ROW;
    while ((stepped = statement.step()) == SQLITE_ROW) {
        if (const auto idText = columnText(statement.get(), 0)) {
            if (const auto id = HistoryEntry::uuidFromText(*idText))
                removed.insert(*id);
        }
    }
    if (stepped != SQLITE_DONE) {
        Logger::history().error(QStringLiteral("古い履歴を削除できません: %s"),
                                failureReason(stepped));
        return;
    }
    const std::int64_t remaining = rows - sqlite3_changes64(db_);
    Logger::history().info(QStringLiteral("古い履歴を削除しました: %ld件"), count);
    // The removed rows leave what is shown with them: no entry is listed, rated or deleted that
    // the table no longer holds, and the total is the table's.
    postToMain([this, removed = std::move(removed), remaining] {
        auto list = entries_.get();
        const auto gone =
            list.removeIf([&](const HistoryEntry& entry) { return removed.contains(entry.id); });
        if (gone > 0)
            entries_ = std::move(list);
        totalCount_ = remaining;
    });
}

std::int64_t HistoryManager::calculateAudioStorageSize() const {
    const QByteArray folder = QFile::encodeName(audioDirectoryPath_);
    // A folder replaced by a link is not ours to measure (nor to trim through).
    if (!isRealDirectory(folder))
        return 0;
    std::int64_t total = 0;
    std::error_code error;
    // Links are neither followed nor counted: only files that really lie below the folder.
    fs::recursive_directory_iterator it(folder.constData(),
                                        fs::directory_options::skip_permission_denied, error);
    for (const fs::recursive_directory_iterator end; !error && it != end; it.increment(error)) {
        std::error_code itemError;
        if (!it->is_regular_file(itemError) || it->is_symlink(itemError))
            continue;
        const auto size = it->file_size(itemError);
        if (!itemError)
            total += static_cast<std::int64_t>(size);
    }
    return total;
}

void HistoryManager::cleanupAudioStorage() {
    Statement query(db_, oldestAudioSql);
    if (!query) {
        Logger::history().error(QStringLiteral("音声ストレージを整理できません: %s"),
                                failureReason(sqlite3_errcode(db_)));
        return;
    }
    QStringList paths;
    int stepped = SQLITE_ROW;
    while ((stepped = query.step()) == SQLITE_ROW) {
        if (auto path = columnText(query.get(), 0))
            paths.append(*path);
    }
    if (stepped != SQLITE_DONE)
        Logger::history().error(QStringLiteral("音声ストレージを整理できません: %s"),
                                failureReason(stepped));
    for (const auto& path : paths) {
        removeAudioFile(path);
        Statement clear(db_, clearAudioPathSql);
        int cleared = sqlite3_errcode(db_);
        if (clear) {
            clear.bindText(1, path);
            cleared = clear.step();
        }
        if (cleared != SQLITE_DONE)
            Logger::history().error(QStringLiteral("音声ファイルの記録を消せません: %s (%s)"), path,
                                    failureReason(cleared));
    }
    Logger::history().info(QStringLiteral("音声ストレージをクリーンアップしました: %ld件"),
                           paths.size());
}

void HistoryManager::removeAudioFile(const QString& path) const {
    // The path comes from the database, which anything may have written: delete only a regular
    // file that really lies inside our own audio folder.
    const QByteArray folder = QFile::encodeName(audioDirectoryPath_);
    if (!isRealDirectory(folder))
        return;
    const std::string root = canonicalPath(folder);
    const std::string target = canonicalPath(QFile::encodeName(path));
    if (root.empty() || target.size() <= root.size() + 1 ||
        target.compare(0, root.size(), root) != 0 || target[root.size()] != '/')
        return;
    struct stat info {};
    if (lstat(target.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return;
    unlink(target.c_str());
}

void HistoryManager::removeAudioFolderContents() const {
    const QByteArray folder = QFile::encodeName(audioDirectoryPath_);
    // A folder replaced by a link would lead the deletion elsewhere: delete nothing through it.
    if (!isRealDirectory(folder))
        return;
    std::error_code error;
    std::vector<fs::path> items;
    for (fs::directory_iterator it(folder.constData(), error), end; !error && it != end;
         it.increment(error))
        items.push_back(it->path());
    // remove_all removes a link itself, never what it points to.
    for (const auto& item : items) {
        std::error_code itemError;
        fs::remove_all(item, itemError);
    }
}

} // namespace quillory
