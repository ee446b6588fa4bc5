#pragma once

#include "managers/HistoryDatabaseLockWait.h"
#include "managers/HistoryDatabaseOpener.h"
#include "models/HistoryEntry.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <deque>
#include <optional>

struct sqlite3;

namespace quillory {

// The SQLite store of the history: the connection to "history.db" and the statements on the
// table. Made on the main thread; opened and used only from the history's serial queue.
// Failures are logged (category "History").
//
// Another program may hold the file locked for a while (a backup tool, a second reader): each
// statement then waits for it within a bound (HistoryDatabaseLockWait). Dictations that still
// find it locked wait here, in order, for a later try; none is dropped for a lock while the
// process runs.
class HistoryDatabase {
public:
    using OpenOutcome = HistoryDatabaseOpener::Opened::Outcome;
    // How a change of one row went.
    enum class RowChange { Done, Missing, Failed };
    // What a try to store the waiting dictations came to: those stored now, oldest first, those
    // given up (an error other than a lock), and whether a lock kept the rest waiting.
    struct Stored {
        QList<HistoryEntry> entries;
        QList<HistoryEntry> failed;
        bool locked = false;
    };

    explicit HistoryDatabase(QString path);
    ~HistoryDatabase();
    HistoryDatabase(const HistoryDatabase&) = delete;
    HistoryDatabase& operator=(const HistoryDatabase&) = delete;

    const QString& path() const { return path_; }
    // Opens the database at `path` (see HistoryDatabaseOpener) and makes the table if needed.
    // Open and Unavailable are final; after Locked it may be called again.
    OpenOutcome open();
    // True until open() has given Open or Unavailable.
    bool needsOpening() const { return !db_ && !unavailable_; }
    // Null before the database is open, when it could not be opened (logged once) or after
    // close().
    sqlite3* handle() const { return db_; }
    // Gives the waiting dictations one last try without waiting for a lock (the process is
    // ending), logs those still unsaved, and closes the connection.
    void close();

    // SQLite's message and the system's reason, for the log.
    static QString failureReason(sqlite3* db, int result);
    QString failureReason(int result) const { return failureReason(db_, result); }
    // Logs a statement that could not be prepared: an error with a connection; without one the
    // failure was logged once when opening.
    void logUnprepared(const QString& message) const;

    // The statements every row of ours goes through; SQLite result codes (SQLITE_DONE for a
    // stored row, with `prepared` false when the statement could not be prepared; SQLITE_OK when
    // the read ran, whether or not it found the row).
    static int insertRow(sqlite3* db, const HistoryEntry& entry, bool& prepared);
    static std::optional<HistoryEntry> readRow(sqlite3* db, const QUuid& id, int& result);

    // The rows of the table; none (logged) when they cannot be counted.
    std::optional<std::int64_t> countRows() const;
    // Puts a new dictation behind those waiting to be stored.
    void keep(const HistoryEntry& entry);
    // Stores the waiting dictations in order until one finds the database locked; one that
    // fails otherwise is dropped (logged once per run of failures). Without a connection
    // (unopenable database) every waiting one fails; before the open, all keep waiting.
    Stored storeWaiting();
    bool hasWaiting() const { return !waiting_.empty(); }
    // Forgets the waiting dictations (everything was deleted after they were made).
    void dropWaiting() { waiting_.clear(); }
    // One page, newest first; none (logged) when the statement cannot be prepared.
    std::optional<QList<HistoryEntry>> page(int limit, int offset) const;
    // Up to 100 entries whose text or original text contains `query` as typed.
    QList<HistoryEntry> search(const QString& query) const;
    RowChange remove(const QUuid& id);
    RowChange setFeedback(const QUuid& id, std::optional<HistoryEntry::Feedback> feedback);
    // Empties the table; false (logged) on failure.
    bool clear();

private:
    enum class Insert { Stored, Locked, Failed };
    Insert insert(const HistoryEntry& entry);

    QString path_;
    HistoryDatabaseLockWait lockWait_;
    sqlite3* db_ = nullptr;
    bool unavailable_ = false;
    bool insertFailing_ = false;
    std::deque<HistoryEntry> waiting_;
};

} // namespace quillory
