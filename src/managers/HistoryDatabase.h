#pragma once

#include "managers/HistoryDatabaseLockWait.h"
#include "managers/HistoryDatabaseOpener.h"
#include "managers/HistoryPendingFile.h"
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
// find it locked wait here, in order, for a later try, and are kept on disk meanwhile
// (HistoryPendingFile): what the end of the process cannot store either is stored at the next
// start. None is dropped for a lock.
class HistoryDatabase {
public:
    using OpenOutcome = HistoryDatabaseOpener::Opened::Outcome;
    // How a change of one row went.
    enum class RowChange { Done, Missing, Failed };
    // What a try to store the waiting dictations came to: those stored now, oldest first, those
    // given up (an error other than a lock), whether a lock kept the rest waiting, and which of
    // those are kept on disk until they can be stored.
    struct Stored {
        QList<HistoryEntry> entries;
        QList<HistoryEntry> failed;
        bool locked = false;
        QList<QUuid> keptOnDisk;
    };

    explicit HistoryDatabase(QString path);
    ~HistoryDatabase();
    HistoryDatabase(const HistoryDatabase&) = delete;
    HistoryDatabase& operator=(const HistoryDatabase&) = delete;

    const QString& path() const { return path_; }
    // Opens the database at `path` (see HistoryDatabaseOpener) and makes the table if needed.
    // Open and Unavailable are final; after Locked it may be called again. The first call also
    // takes up the dictations an earlier run kept on disk: they wait first, to be stored next.
    OpenOutcome open();
    // True until open() has given Open or Unavailable.
    bool needsOpening() const { return !db_ && !unavailable_; }
    // After Unavailable: why no history can be kept (for the user); empty otherwise.
    const QString& unavailableReason() const { return unavailableReason_; }
    // While off, opening and storing give up at once on another program's lock instead of
    // waiting for it within the bound.
    void setPatient(bool patient) { lockWait_.setPatient(patient); }
    // Null before the database is open, when it could not be opened (logged once) or after
    // close().
    sqlite3* handle() const { return db_; }
    // Gives the waiting dictations one last try without waiting for a lock (the process is
    // ending), opening the database first if a lock kept it closed until now; those that still
    // cannot be stored stay on disk for the next start. Closes the connection.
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
    // (unopenable database) every waiting one fails; while a lock keeps the database from
    // opening, all keep waiting (and `locked` is set even with none waiting). Those
    // still waiting are then kept on disk.
    Stored storeWaiting();
    bool hasWaiting() const { return !waiting_.empty(); }
    // Forgets the waiting dictations (everything was deleted after they were made).
    void dropWaiting();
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
    // Brings the file of waiting dictations in step with them: rewritten when they changed,
    // removed when none is left. The ids it holds afterwards.
    QList<QUuid> keepWaitingOnDisk();

    QString path_;
    HistoryDatabaseLockWait lockWait_;
    sqlite3* db_ = nullptr;
    bool unavailable_ = false;
    QString unavailableReason_;
    bool insertFailing_ = false;
    std::deque<HistoryEntry> waiting_;
    HistoryPendingFile pendingFile_;
    // Whether the first open took up what an earlier run kept on disk.
    bool pendingTaken_ = false;
    // The ids of the dictations in the file on disk, in its order.
    QList<QUuid> onDisk_;
};

} // namespace quillory
