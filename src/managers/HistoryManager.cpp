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
                              "WHERE text LIKE ? OR original_text LIKE ?\n"
                              "ORDER BY created_at DESC\n"
                              "LIMIT 100;";

const char* const deleteSql = "DELETE FROM history WHERE id = ?;";
const char* const clearSql = "DELETE FROM history;";
const char* const feedbackSql = "UPDATE history SET feedback = ? WHERE id = ?;";

const char* const deleteOldestSql = "DELETE FROM history WHERE id IN (\n"
                                    "    SELECT id FROM history ORDER BY created_at ASC LIMIT ?\n"
                                    ");";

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

    // Texts go in as NUL-terminated UTF-8, copied at once: a text is stored up to its first NUL.
    void bindText(int index, const QString& text) {
        const QByteArray utf8 = text.toUtf8();
        sqlite3_bind_text(stmt_, index, utf8.constData(), -1, SQLITE_TRANSIENT);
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
    QDir().mkpath(audioDirectoryPath_);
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
    // A file that is plainly no database is set aside before SQLite sees it (SQLite would
    // discard its journal files on the way).
    int result = hasForeignHeader() ? SQLITE_NOTADB : openConnection();
    if (result == SQLITE_NOTADB || result == SQLITE_CORRUPT) {
        // Keeping the damaged file would drop every later dictation; keep it for the user
        // instead and start a new history beside it.
        Logger::history().error(
            QStringLiteral("履歴データベースが壊れているため退避し、新しく作成します: %s (%s)"),
            dbPath_, failureReason(result));
        closeConnection();
        for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
            const QString path = dbPath_ + QLatin1String(suffix);
            if (QFileInfo::exists(path))
                PrivateFile::moveAside(path, Logger::history());
        }
        result = openConnection();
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

bool HistoryManager::hasForeignHeader() const {
    QFile file(dbPath_);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray header = file.read(16);
    return !header.isEmpty() && header != QByteArray("SQLite format 3\0", 16);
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
        Statement count(db_, countSql);
        if (!count || count.step() != SQLITE_ROW)
            return;
        const std::int64_t rows = sqlite3_column_int64(count.get(), 0);
        postToMain([this, rows] { totalCount_ = rows; });
    });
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
            // Bound, never spliced into the SQL; "%" and "_" in the query stay wildcards.
            const QString pattern = QStringLiteral("%") + query + QStringLiteral("%");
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
        // A delete that matched no row (already gone, or never saved) leaves the count alone.
        const bool removedRow = sqlite3_changes(db_) > 0;
        Logger::history().info(QStringLiteral("履歴エントリを削除しました: %s"), idText);
        postToMain([this, id, removedRow] {
            auto list = entries_.get();
            list.removeIf([&](const HistoryEntry& entry) { return entry.id == id; });
            entries_ = std::move(list);
            if (removedRow)
                totalCount_ = totalCount_.get() - 1;
        });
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
    Statement count(db_, countSql);
    if (!count)
        return;
    if (count.step() == SQLITE_ROW) {
        const std::int64_t rows = sqlite3_column_int64(count.get(), 0);
        if (rows > rowLimit)
            deleteOldestEntries(rows - rowLimit);
    }
    if (calculateAudioStorageSize() > audioLimitBytes)
        cleanupAudioStorage();
}

void HistoryManager::deleteOldestEntries(std::int64_t count) {
    Statement statement(db_, deleteOldestSql);
    if (!statement)
        return;
    statement.bindInt64(1, count);
    if (statement.step() == SQLITE_DONE)
        Logger::history().info(QStringLiteral("古い履歴を削除しました: %ld件"), count);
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
    if (!query)
        return;
    QStringList paths;
    while (query.step() == SQLITE_ROW) {
        if (auto path = columnText(query.get(), 0))
            paths.append(*path);
    }
    for (const auto& path : paths) {
        removeAudioFile(path);
        Statement clear(db_, clearAudioPathSql);
        if (!clear)
            continue;
        clear.bindText(1, path);
        clear.step();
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
