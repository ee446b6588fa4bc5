#pragma once

#include "coordinators/HistoryPort.h"
#include "managers/HistoryDatabase.h"
#include "managers/HistoryDatabaseStats.h"
#include "managers/HistoryPageCache.h"
#include "managers/HistoryRetention.h"
#include "models/HistoryEntry.h"
#include "ports/HistoryPagePort.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace quillory {

class HistoryAudioFolder;
class SerialQueue;

// The history of delivered dictations: the SQLite database "history.db" and the folder
// "audio_history" in the program's data folder, and the entries loaded for display.
//
// Every statement runs on a private serial queue, in the order requested; results reach the
// loaded entries, the count and the loading flag, and the completions on the main thread, in the
// same order; each assignment of those three is signalled. Failures are logged (category
// "History"); only an added entry's outcome is reported to the caller.
class HistoryManager : public HistoryPagePort, public HistoryPort {
    Q_OBJECT
public:
    // Aggregate counts of the whole table; all zero when the database cannot be read.
    using DatabaseStats = HistoryDatabaseStats;
    // One date section of the loaded entries.
    using Section = HistoryPageCache::Section;

    static constexpr std::int64_t rowLimit = HistoryRetention::rowLimit;
    static constexpr std::int64_t audioLimitBytes = HistoryRetention::audioLimitBytes;
    static constexpr int audioBatchSize = HistoryRetention::audioBatchSize;

    // The program's store, in AppPaths::dataFolder(); made on first use (thread-safe). It is
    // never destroyed: the program's end shuts it down (QuilloryApplication::shutdown).
    static HistoryManager& shared();

    // A store in `folder` (created if missing). Must be made on the main thread; its queue opens
    // and checks the database, then counts the rows and loads the first page of 50. A database
    // another program holds locked is opened later (then counted and loaded again). A damaged
    // one is replaced, and the rows that can still be read from it are copied over first; those
    // of a file too large to copy at once, in steps between the other work, after which the rows
    // are counted and loaded again.
    explicit HistoryManager(const QString& folder);
    // Shuts down (see shutdown()); results still queued for the main thread are dropped.
    ~HistoryManager() override;

    // Main thread only. The loaded entries, newest first.
    const QList<HistoryEntry>& entries() const override { return pages_.entries(); }
    // True from a page request until its result has been applied.
    bool isLoading() const override { return isLoading_; }
    // The rows counted at start-up, plus adds, minus deletes; zero after a clear; counted again
    // when the retention limit trims the table or a delete or rating finds its row gone.
    std::int64_t totalCount() const override { return totalCount_; }
    // Why new dictations cannot be stored now (the database can neither be opened nor made anew,
    // cannot be written, or the disk refuses them); empty while they can. The loaded entries
    // are still shown when the database can be read.
    QString unavailableReason() const override { return unavailableReason_; }
    // Main thread. True once the database has opened read-only: its rows are shown, but nothing
    // can be deleted or rated, until the next start.
    bool isReadOnly() const override { return isReadOnly_; }

    // Any thread. Stores a new entry (new id, created now, no feedback) and puts it first in
    // `entries`; then applies the retention limits (trimmed rows leave `entries` too). While
    // another program holds the database locked or the disk refuses rows, entries wait in order,
    // kept on disk, and are stored once that is over: each new entry tries at once, a retry
    // follows, and shutdown tries a last time; what it cannot store is stored at the next start
    // (so are those a read-only database keeps waiting). `done` runs once with whether the entry
    // is safe: on the queue when the row is stored or kept on disk, or neither (false; it is
    // still tried again while the program runs), or at once with false after shutdown.
    void addEntry(const QString& text, const std::optional<QString>& originalText = std::nullopt,
                  std::optional<double> audioDuration = std::nullopt,
                  const std::optional<QString>& audioPath = std::nullopt,
                  const std::optional<QString>& appContext = std::nullopt,
                  SaveDone done = {}) override;
    // Main thread. Loads one page, newest first: offset 0 replaces `entries`, any other offset
    // appends the entries not loaded yet.
    void loadEntries(int limit = 50, int offset = 0) override;
    // Main thread. Up to 100 entries whose text or original text contains `query` as typed
    // ("%" and "_" are plain characters; ASCII letters match either case). An empty query
    // answers at once with the loaded entries.
    void search(const QString& query, std::function<void(QList<HistoryEntry>)> completion) override;
    // Main thread. Deletes the row and the audio file of the loaded entry, if it names one
    // inside the audio folder; an entry whose row is already gone just leaves `entries`.
    void deleteEntry(const QUuid& id) override;
    // Any thread. Empties the audio folder and the table.
    void clearAll() override;
    // Any thread. Stores or withdraws a rating; an entry whose row is gone leaves `entries`.
    void updateFeedback(const QUuid& id, std::optional<HistoryEntry::Feedback> feedback) override;
    // Any thread. Queries the aggregate counts afresh; `completion` runs once on the main thread.
    void fetchDatabaseStats(std::function<void(DatabaseStats)> completion);

    // Main thread. The newest loaded entry; the database is not read.
    std::optional<HistoryEntry> latestEntry() const;
    // Main thread. The loaded entries in date sections: today, yesterday, the days of this
    // week, the days of this month, older months; newest first within each.
    std::vector<Section> groupedEntries() const;

    // Stops taking work, runs what is queued, joins the queue and closes the connection. Later
    // requests are dropped (a completion still runs, with an empty result). Idempotent; never
    // call from the queue.
    void shutdown();
    // Blocks until the work queued so far has run (its main-thread results are then posted).
    void waitUntilIdle();

    const QString& databasePath() const;
    const QString& audioDirectoryPath() const;

private:
    // Queues `task`; false once shut down.
    bool submit(std::function<void()> task);
    // Runs `task` on the main thread unless this store is gone by then.
    void postToMain(std::function<void()> task);
    void updateTotalCount();
    // Main-thread changes of what the pages see, each signalled.
    void announceEntries(bool assigned);
    void setLoading(bool loading);
    void setTotalCount(std::int64_t count);

    // Queue-only work.
    // Opens the database; a lock arms a retry, and a database that cannot be had or written is
    // reported to the pages. Once open with no import to do, the row limit applies.
    void openDatabase();
    // Tells the pages why dictations cannot be stored now, and whether the rows can be changed,
    // when that changed.
    void reportSaveProblem();
    // Stores this run's dictations waiting in the database, in order; those stored go first in
    // `entries`, and the retention limits follow.
    void storeWaiting();
    // Starts the import of what an earlier run kept on disk, unless it is under way already.
    void continueImport(bool reloadWhenDone);
    // Stores one batch of the import and queues the next behind the work requested meanwhile;
    // once the import is done, the retention limits follow, and with `reloadWhenDone` the pages
    // are given the count and the first page anew.
    void importStep(bool reloadWhenDone);
    // Queues the next step of the import behind the work requested so far.
    void queueImportStep();
    // Copies one step of the rows of a damaged database moved aside at the open, and queues the
    // next behind the work requested meanwhile; once the copy is done, the retention limits
    // follow (the row limit alone at the open), and with `reloadWhenDone` the pages are given the
    // count and the first page anew.
    void salvageStep(bool reloadWhenDone);
    // Queues the next step of a salvage that a lock held up, unless one is queued already.
    void continueSalvage();
    void queueSalvageStep();
    // Rows older than this run's dictations are still going in (an import, a salvage): the
    // retention limits wait for them.
    bool takingInOlderRows() const;
    // Acts on what kept dictations waiting: a lock or a full disk arms a retry.
    void holdFor(HistoryDatabase::Hold hold);
    // One retry armed on the main scheduler after HistoryDatabaseLockWait::retryAfter.
    void armRetry();
    // Another program holds the database: logged once per spell, and a retry armed.
    void waitForLock();
    // Runs and forgets the outcome callback of the entry `id`, if it has one.
    void reportOutcome(const QUuid& id, bool saved);
    // The armed retry: resume().
    void retryAfterLock();
    // Opens the database if a lock kept it closed (then counts the rows and loads the first page
    // again), and stores the waiting dictations.
    void resume();
    // A delete or rating found no row for `id`: the entry leaves the loaded list and the total is
    // counted again.
    void forgetMissingEntry(const QUuid& id);
    // Applies the retention limits; rows they remove leave the loaded list, and the total follows
    // the table.
    void cleanupIfNeeded();
    // The rows a retention limit removed leave the loaded list, and the total follows the table.
    void forgetTrimmed(const std::optional<HistoryRetention::Trimmed>& trimmed);

    HistoryPageCache pages_;
    bool isLoading_ = false;
    std::int64_t totalCount_ = 0;
    QString unavailableReason_;
    bool isReadOnly_ = false;

    std::unique_ptr<HistoryAudioFolder> audioFolder_;
    std::unique_ptr<HistoryDatabase> database_;
    std::unique_ptr<HistoryRetention> retention_;
    std::unique_ptr<SerialQueue> queue_;
    // The queue for its own tasks: lives until the queue has run its last task.
    SerialQueue* queueThread_ = nullptr;
    std::mutex submitMutex_;
    bool stopped_ = false;
    // Set by shutdown() before the queue runs its last tasks: an import or a salvage stops there.
    std::atomic<bool> stopping_ = false;
    // Queue-only: the next batch of the import is queued.
    bool importQueued_ = false;
    // Queue-only: the next step of a salvage is queued.
    bool salvageQueued_ = false;
    // Queue-only: what the pages were last told of why dictations cannot be stored, and whether
    // the rows can be changed.
    QString reportedProblem_;
    bool reportedReadOnly_ = false;
    // Queue-only: a retry after a lock is armed.
    bool retryArmed_ = false;
    // Queue only. The outcome callbacks of entries not stored yet, by entry id.
    std::map<QUuid, std::function<void(bool)>> pendingOutcomes_;
    // Queue-only: the current spell of a lock has been logged.
    bool lockReported_ = false;
    // Expires when the store is destroyed; main-thread results check it before touching us.
    std::shared_ptr<int> alive_;
};

} // namespace quillory
