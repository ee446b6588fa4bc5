#pragma once

#include "managers/HistoryDatabaseLockWait.h"
#include "managers/HistoryDatabaseOpener.h"
#include "managers/HistoryPendingFile.h"
#include "managers/HistoryStatement.h"
#include "models/HistoryEntry.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>

struct sqlite3;

namespace quillory {

class HistoryDatabaseSalvage;

// The SQLite store of the history: the connection to "history.db" and the statements on the
// table. Made on the main thread; opened and used only from the history's serial queue.
// Failures are logged (category "History").
//
// Another program may hold the file locked for a while (a backup tool, a second reader): each
// statement then waits for it within a bound (HistoryDatabaseLockWait). Dictations that still
// find it locked, or that the file cannot take now (a full disk, a read-only database), wait
// here, in order, for a later try, and are kept on disk meanwhile (HistoryPendingFile): what the
// end of the process cannot store either is stored at the next start. None is dropped for that.
// What an earlier run kept on disk is imported in batches, each in one transaction, and leaves
// the disk only once all of it is stored. The rows that can still be read from a damaged database
// moved aside at the open are copied into the new one in steps (HistoryDatabaseSalvage).
class HistoryDatabase {
public:
    using OpenOutcome = HistoryDatabaseOpener::Opened::Outcome;
    // How a change of one row went.
    enum class RowChange { Done, Missing, Failed };
    // What keeps dictations waiting.
    enum class Hold {
        None,
        // Another program holds a lock; it goes by itself.
        Locked,
        // The file cannot take rows now (a full disk, a write error); it may again later.
        Refused,
        // Nothing can be stored before the next start: the database is read-only (for this
        // user, or in a read-only folder) or cannot be had at all.
        NextStart,
    };
    // What a try to store the waiting dictations came to: those stored now, oldest first, those
    // given up (the database refused the row itself), what kept the rest waiting, which of
    // those wait and which of them are kept on disk until they can be stored.
    struct Stored {
        QList<HistoryEntry> entries;
        QList<HistoryEntry> failed;
        Hold hold = Hold::None;
        QList<QUuid> waiting;
        QList<QUuid> keptOnDisk;
    };
    // What one batch of the import came to: the rows stored, and what kept the rest waiting.
    struct Imported {
        qsizetype stored = 0;
        Hold hold = Hold::None;
    };
    // How many kept dictations one transaction of the import stores: some tens of milliseconds
    // (most of it the write to the disk), after which dictations made meanwhile get their turn.
    static constexpr qsizetype importBatchSize = 500;

    explicit HistoryDatabase(QString path);
    ~HistoryDatabase();
    HistoryDatabase(const HistoryDatabase&) = delete;
    HistoryDatabase& operator=(const HistoryDatabase&) = delete;

    const QString& path() const { return path_; }
    // Opens the database at `path` (see HistoryDatabaseOpener) and makes the table if needed.
    // Open, ReadOnly and Unavailable are final; after Locked it may be called again. The first
    // call also takes up the dictations an earlier run kept on disk, to be imported.
    OpenOutcome open();
    // True until open() has given Open, ReadOnly or Unavailable.
    bool needsOpening() const { return !db_ && !unavailable_; }
    // After ReadOnly: the rows can be read, but none written, changed or deleted before the next
    // start.
    bool isReadOnly() const { return readOnly_; }
    // After Unavailable: why no history can be kept (for the user); empty otherwise.
    const QString& unavailableReason() const { return unavailableReason_; }
    // Why new dictations cannot be stored now (the database cannot be had, is read-only or
    // refuses rows), for the user; empty while they can.
    const QString& saveProblem() const { return saveProblem_; }
    // While off, opening and storing give up at once on another program's lock instead of
    // waiting for it within the bound.
    void setPatient(bool patient) { lockWait_.setPatient(patient); }
    // Null before the database is open, when it could not be opened (logged once) or after
    // close().
    sqlite3* handle() const { return db_; }
    // Gives the waiting dictations one last try without waiting for a lock (the process is
    // ending), opening the database first if a lock kept it closed until now; those that still
    // cannot be stored stay on disk for the next start, with the rest of an unfinished import.
    // Closes the connection.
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
    // The same through an insert statement prepared before (from insertStatement()).
    static int insertRow(HistoryStatement& insert, const HistoryEntry& entry);
    static HistoryStatement insertStatement(sqlite3* db);
    static std::optional<HistoryEntry> readRow(sqlite3* db, const QUuid& id, int& result);

    // The rows of the table; none (logged) when they cannot be counted.
    std::optional<std::int64_t> countRows() const;
    // Puts a new dictation behind those waiting to be stored.
    void keep(const HistoryEntry& entry);
    // Stores this run's waiting dictations in order until one finds the database locked or the
    // file cannot take it; one the database refuses is dropped (logged once per run of
    // failures). Without a connection (unopenable database) every waiting one fails; while a lock
    // keeps the database from opening, all keep waiting (and `hold` is Locked even with none
    // waiting). Those still waiting are then kept on disk.
    Stored storeWaiting();
    bool hasWaiting() const { return !waiting_.empty(); }
    // Whether dictations an earlier run kept wait to be imported.
    bool isImporting() const { return !backlog_.empty(); }
    // How many of them are left.
    qsizetype importSize() const { return static_cast<qsizetype>(backlog_.size()); }
    // Stores the next batch of them in one transaction; none of the batch when it fails.
    Imported importBatch();
    // Whether rows of a damaged database moved aside at the open are still to be copied in.
    bool isSalvaging() const { return salvage_ != nullptr; }
    // Copies the next step of them in one transaction; Locked when another program held the
    // database (nothing of the step is copied then; it comes again).
    Hold salvageStep();
    // Forgets the waiting dictations, the import and the rest of a salvage (everything was
    // deleted after they were made).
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
    enum class Insert { Stored, AlreadyStored, Locked, Refused, Failed };
    // Stores one row, through `statement` when one is given. A row with the entry's id already
    // there (a kill came between storing kept dictations and removing their file) counts as
    // stored, quietly.
    Insert insert(const HistoryEntry& entry, HistoryStatement* statement = nullptr);
    // What an insert's failure keeps waiting; None when the row itself is refused.
    Hold holdFor(Insert outcome) const;
    // Notes why the file refuses rows now (logged once per spell), or that it takes them again.
    void noteRefusal(std::optional<QString> reason);
    // Brings the file of waiting dictations in step with them: rewritten when it lacks one,
    // removed when none is left (an import's stored entries may stay in it until then). The ids
    // of this run's dictations it holds afterwards.
    QList<QUuid> keepWaitingOnDisk();

    QString path_;
    HistoryDatabaseLockWait lockWait_;
    sqlite3* db_ = nullptr;
    bool unavailable_ = false;
    bool readOnly_ = false;
    QString unavailableReason_;
    QString saveProblem_;
    // Why the file refused the last row, while it does.
    std::optional<QString> refusal_;
    bool insertFailing_ = false;
    // This run's dictations not stored yet, oldest first.
    std::deque<HistoryEntry> waiting_;
    // What an earlier run kept, not imported yet, oldest first.
    std::deque<HistoryEntry> backlog_;
    HistoryPendingFile pendingFile_;
    // The copy from a damaged database, while rows of it are left.
    std::unique_ptr<HistoryDatabaseSalvage> salvage_;
    // Whether the first open took up what an earlier run kept on disk.
    bool pendingTaken_ = false;
    // Whether a file of waiting dictations of ours is on disk.
    bool fileHeld_ = false;
    // The ids of the dictations in the file on disk.
    QSet<QUuid> onDisk_;
    // Whether the file holds every entry of the import still to do (which only ever shrinks).
    bool backlogOnDisk_ = false;
    // The file holds a row deleted since: written anew at the next chance.
    bool onDiskStale_ = false;
};

} // namespace quillory
