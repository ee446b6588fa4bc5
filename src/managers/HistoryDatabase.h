#pragma once

#include "models/HistoryEntry.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <optional>

struct sqlite3;

namespace quillory {

// The SQLite store of the history: the connection to "history.db" and the statements on the
// table. Made on the main thread; afterwards used only from the history's serial queue.
// Failures are logged (category "History").
class HistoryDatabase {
public:
    // How a change of one row went.
    enum class RowChange { Done, Missing, Failed };

    // Opens the database at `path` (see HistoryDatabaseOpener) and makes the table if needed.
    explicit HistoryDatabase(QString path);
    ~HistoryDatabase();
    HistoryDatabase(const HistoryDatabase&) = delete;
    HistoryDatabase& operator=(const HistoryDatabase&) = delete;

    const QString& path() const { return path_; }
    // Null when the database could not be opened (logged once) or after close().
    sqlite3* handle() const { return db_; }
    void close();

    // SQLite's message and the system's reason, for the log.
    static QString failureReason(sqlite3* db, int result);
    QString failureReason(int result) const { return failureReason(db_, result); }
    // Logs a statement that could not be prepared: an error with a connection; without one the
    // failure was logged once when opening.
    void logUnprepared(const QString& message) const;

    // The rows of the table; none (logged) when they cannot be counted.
    std::optional<std::int64_t> countRows() const;
    // False (logged once per run of failures) when the row could not be stored.
    bool insert(const HistoryEntry& entry);
    // One page, newest first; none (logged) when the statement cannot be prepared.
    std::optional<QList<HistoryEntry>> page(int limit, int offset) const;
    // Up to 100 entries whose text or original text contains `query` as typed.
    QList<HistoryEntry> search(const QString& query) const;
    RowChange remove(const QUuid& id);
    RowChange setFeedback(const QUuid& id, std::optional<HistoryEntry::Feedback> feedback);
    // Empties the table; false (logged) on failure.
    bool clear();

private:
    void createTableIfNeeded();

    QString path_;
    sqlite3* db_ = nullptr;
    bool insertFailing_ = false;
};

} // namespace quillory
