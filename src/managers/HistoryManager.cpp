#include "managers/HistoryManager.h"

#include "common/AppPaths.h"
#include "common/Logger.h"
#include "common/MainThread.h"
#include "common/PrivateFile.h"
#include "common/SerialQueue.h"
#include "managers/HistoryAudioFolder.h"
#include "managers/HistoryDatabase.h"

#include <QDir>

#include <algorithm>
#include <utility>

namespace quillory {

HistoryManager& HistoryManager::shared() {
    // Not shut down when the event loop returns: the program's end still saves the dictation it
    // was recognising then, and waits for the saves within its bound before it shuts the store.
    static HistoryManager* const instance = new HistoryManager(AppPaths::dataFolder());
    return *instance;
}

HistoryManager::HistoryManager(const QString& folder)
    : queue_(std::make_unique<SerialQueue>(QStringLiteral("com.quillory.history")))
    , alive_(std::make_shared<int>(0)) {
    queueThread_ = queue_.get();
    PrivateFile::makeFolder(folder);
    const QDir dir(folder);
    audioFolder_ =
        std::make_unique<HistoryAudioFolder>(dir.filePath(QStringLiteral("audio_history")));
    database_ = std::make_unique<HistoryDatabase>(dir.filePath(QStringLiteral("history.db")));
    retention_ = std::make_unique<HistoryRetention>(*database_, *audioFolder_);
    // Opening checks the whole file and may wait for another program's lock: on the queue, so
    // the main thread never waits for it, and before any other statement. The import of what an
    // earlier run kept on disk starts right after it; a short one ends before the rows are
    // counted and the first page is read.
    submit([this] {
        openDatabase();
        continueImport(false);
    });
    updateTotalCount();
    loadEntries(50, 0);
}

HistoryManager::~HistoryManager() {
    shutdown();
    alive_.reset();
}

const QString& HistoryManager::databasePath() const {
    return database_->path();
}

const QString& HistoryManager::audioDirectoryPath() const {
    return audioFolder_->path();
}

void HistoryManager::updateTotalCount() {
    submit([this] {
        if (const auto rows = database_->countRows())
            postToMain([this, rows = *rows] { setTotalCount(rows); });
    });
}

bool HistoryManager::submit(std::function<void()> task) {
    std::lock_guard lock(submitMutex_);
    if (stopped_)
        return false;
    queue_->async(std::move(task));
    return true;
}

void HistoryManager::announceEntries(bool assigned) {
    if (assigned)
        emit entriesChanged();
}

void HistoryManager::setLoading(bool loading) {
    isLoading_ = loading;
    emit isLoadingChanged();
}

void HistoryManager::setTotalCount(std::int64_t count) {
    totalCount_ = count;
    emit totalCountChanged();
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
        // An import under way stops after its current batch: the rest stays on disk for the next
        // start, and the end does not wait for it; so does a salvage after its current step.
        // Set with the refusal of new work, so that whoever is refused knows they stop too.
        stopping_ = true;
    }
    // Runs what was accepted, then joins; nothing uses the connection afterwards.
    queue_.reset();
    database_->close();
    // What close() could not store is lost with the process.
    auto unsaved = std::move(pendingOutcomes_);
    for (auto& [id, done] : unsaved)
        done(false);
}

void HistoryManager::reportOutcome(const QUuid& id, bool saved) {
    const auto found = pendingOutcomes_.find(id);
    if (found == pendingOutcomes_.end())
        return;
    const auto done = std::move(found->second);
    pendingOutcomes_.erase(found);
    done(saved);
}

void HistoryManager::waitUntilIdle() {
    std::lock_guard lock(submitMutex_);
    if (queue_)
        queue_->waitUntilIdle();
}

void HistoryManager::addEntry(const QString& text, const std::optional<QString>& originalText,
                              std::optional<double> audioDuration,
                              const std::optional<QString>& audioPath,
                              const std::optional<QString>& appContext,
                              std::function<void(bool saved)> done) {
    HistoryEntry entry;
    entry.id = QUuid::createUuid();
    entry.text = text;
    entry.originalText = originalText;
    entry.audioDuration = audioDuration;
    entry.audioPath = audioPath;
    entry.appContext = appContext;
    entry.createdAt = MainThread::scheduler().currentDateTime().toUTC();

    const bool accepted = submit([this, entry = std::move(entry), done] {
        if (done)
            pendingOutcomes_.emplace(entry.id, done);
        database_->keep(entry);
        if (!retryArmed_) {
            storeWaiting();
            return;
        }
        // A lock kept earlier dictations waiting for the retry. It may be gone by now: this one
        // tries at once, without waiting for it again (the retry comes as planned if it is not).
        database_->setPatient(false);
        resume();
        database_->setPatient(true);
    });
    if (!accepted && done)
        done(false);
}

void HistoryManager::openDatabase() {
    const HistoryDatabase::OpenOutcome outcome = database_->open();
    if (outcome == HistoryDatabase::OpenOutcome::Locked)
        waitForLock();
    reportSaveProblem();
    if (outcome != HistoryDatabase::OpenOutcome::Open)
        return;
    // The rows of a damaged database moved aside: a history within the retention limit is copied
    // whole here, before the rows are counted and the first page is read; the rest of a larger
    // file follows in steps behind the work asked for meanwhile.
    if (database_->isSalvaging()) {
        salvageStep(false);
        return;
    }
    // A run ended by a kill during its import may have left the table above the row limit with
    // nothing left to import. An import applies the limits when it is over; without one, the
    // row limit holds from the start on, not from the next dictation.
    if (!database_->isImporting())
        forgetTrimmed(retention_->applyRowLimit());
}

bool HistoryManager::takingInOlderRows() const {
    return database_->isImporting() || database_->isSalvaging();
}

void HistoryManager::reportSaveProblem() {
    const QString& problem = database_->saveProblem();
    const bool readOnly = database_->isReadOnly();
    if (problem == reportedProblem_ && readOnly == reportedReadOnly_)
        return;
    reportedProblem_ = problem;
    reportedReadOnly_ = readOnly;
    // In one task: the banner and the actions it explains change together.
    postToMain([this, problem, readOnly] {
        unavailableReason_ = problem;
        isReadOnly_ = readOnly;
        emit unavailableReasonChanged();
        emit isReadOnlyChanged();
    });
}

void HistoryManager::holdFor(HistoryDatabase::Hold hold) {
    if (hold == HistoryDatabase::Hold::Locked) {
        waitForLock();
    } else if (lockReported_) {
        lockReported_ = false;
        Logger::history().info(QStringLiteral("履歴データベースのロックが解けました: %s"),
                               database_->path());
    }
    // A full disk may have room again later: the same retry as for a lock.
    if (hold == HistoryDatabase::Hold::Refused)
        armRetry();
    reportSaveProblem();
}

void HistoryManager::storeWaiting() {
    const HistoryDatabase::Stored stored = database_->storeWaiting();
    holdFor(stored.hold);
    for (const HistoryEntry& entry : stored.entries)
        reportOutcome(entry.id, true);
    for (const HistoryEntry& entry : stored.failed)
        reportOutcome(entry.id, false);
    // Safe on disk until the database takes them: stored at the latest at the next start.
    for (const QUuid& id : stored.keptOnDisk)
        reportOutcome(id, true);
    // Neither stored nor on disk (a full disk, a read-only folder): said so now, and still
    // tried again while the program runs.
    for (const QUuid& id : stored.waiting)
        reportOutcome(id, false);
    if (stored.entries.isEmpty())
        return;
    postToMain([this, entries = stored.entries] {
        for (const HistoryEntry& entry : entries)
            announceEntries(pages_.prepend(entry));
        setTotalCount(totalCount_ + entries.size());
    });
    // During an import or a salvage the limits apply once it is over: trimming after each
    // dictation would delete again and again the older rows still being added.
    if (!takingInOlderRows())
        cleanupIfNeeded();
}

void HistoryManager::importStep(bool reloadWhenDone) {
    if (stopping_ || !database_->isImporting())
        return;
    const HistoryDatabase::Imported imported = database_->importBatch();
    if (imported.hold != HistoryDatabase::Hold::None) {
        // Taken up again by the retry (or at the next start).
        holdFor(imported.hold);
        return;
    }
    reportSaveProblem();
    if (database_->isImporting()) {
        // Behind the work asked for meanwhile: a dictation made during a long import is stored
        // after the current batch, not after the whole import.
        queueImportStep();
        return;
    }
    // The row limit holds for the imported rows too; the count and the first page follow them.
    if (!database_->isSalvaging())
        cleanupIfNeeded();
    if (reloadWhenDone)
        postToMain([this] {
            updateTotalCount();
            loadEntries(50, 0);
        });
}

void HistoryManager::continueImport(bool reloadWhenDone) {
    if (importQueued_ || !database_->handle() || !database_->isImporting())
        return;
    // A short import is done at once (at the start, before the rows are counted and the first
    // page is read); a long one starts behind the work already asked for.
    if (database_->importSize() <= HistoryDatabase::importBatchSize)
        importStep(reloadWhenDone);
    else
        queueImportStep();
}

void HistoryManager::queueImportStep() {
    // Straight onto the queue: a submit() here would wait for waitUntilIdle(), which waits for
    // this task.
    importQueued_ = true;
    queueThread_->async([this] {
        importQueued_ = false;
        importStep(true);
    });
}

void HistoryManager::salvageStep(bool reloadWhenDone) {
    if (stopping_ || !database_->isSalvaging())
        return;
    const HistoryDatabase::Hold hold = database_->salvageStep();
    if (hold != HistoryDatabase::Hold::None) {
        // Taken up again by the retry.
        holdFor(hold);
        return;
    }
    if (database_->isSalvaging()) {
        // Behind the work asked for meanwhile: a dictation made during a long salvage is stored
        // after the current step, not after the whole copy.
        queueSalvageStep();
        return;
    }
    if (!database_->isImporting())
        forgetTrimmed(reloadWhenDone ? retention_->apply() : retention_->applyRowLimit());
    // The count and the first page were read before the last steps.
    if (reloadWhenDone)
        postToMain([this] {
            updateTotalCount();
            loadEntries(50, 0);
        });
}

void HistoryManager::continueSalvage() {
    if (!salvageQueued_ && database_->handle() && database_->isSalvaging())
        queueSalvageStep();
}

void HistoryManager::queueSalvageStep() {
    // Straight onto the queue, as the import's steps.
    salvageQueued_ = true;
    queueThread_->async([this] {
        salvageQueued_ = false;
        salvageStep(true);
    });
}

void HistoryManager::armRetry() {
    // Armed before the line that says so: whoever reads the line (a test moving its virtual
    // clock on) finds the retry already counting.
    if (retryArmed_)
        return;
    retryArmed_ = true;
    MainThread::scheduler().postDelayed(HistoryDatabaseLockWait::retryAfter,
                                        [this, alive = std::weak_ptr<int>(alive_)] {
                                            if (alive.lock())
                                                submit([this] { retryAfterLock(); });
                                        });
}

void HistoryManager::waitForLock() {
    armRetry();
    if (!lockReported_) {
        lockReported_ = true;
        Logger::history().info(
            QStringLiteral(
                "履歴データベースが他のプログラムに使われているため、後でもう一度試みます: %s"),
            database_->path());
    }
}

void HistoryManager::retryAfterLock() {
    retryArmed_ = false;
    resume();
}

void HistoryManager::resume() {
    const bool opening = database_->needsOpening();
    if (opening)
        openDatabase();
    // Still locked: the waiting dictations are kept on disk, and the next retry is armed.
    storeWaiting();
    continueImport(!opening);
    continueSalvage();
    // The count and the first page could not be read before; entries stored just now are in
    // them as well.
    if (opening && !database_->needsOpening())
        postToMain([this] {
            updateTotalCount();
            loadEntries(50, 0);
        });
}

void HistoryManager::loadEntries(int limit, int offset) {
    setLoading(true);
    const bool accepted = submit([this, limit, offset] {
        auto page = database_->page(limit, offset);
        if (!page) {
            postToMain([this] { setLoading(false); });
            return;
        }
        const qsizetype count = page->size();
        postToMain([this, offset, result = std::move(*page)] {
            announceEntries(pages_.applyPage(offset, result));
            setLoading(false);
        });
        Logger::history().info(QStringLiteral("履歴を読み込みました: %ld件"), count);
    });
    if (!accepted)
        setLoading(false);
}

void HistoryManager::search(const QString& query,
                            std::function<void(QList<HistoryEntry>)> completion) {
    if (query.isEmpty()) {
        completion(pages_.entries());
        return;
    }
    auto shared = std::make_shared<std::function<void(QList<HistoryEntry>)>>(std::move(completion));
    const bool accepted = submit([this, query, shared] {
        QList<HistoryEntry> result = database_->search(query);
        MainThread::post([shared, result = std::move(result)] { (*shared)(result); });
    });
    if (!accepted)
        MainThread::post([shared] { (*shared)({}); });
}

void HistoryManager::deleteEntry(const QUuid& id) {
    // The path is taken here, on the main thread, where `entries` changes.
    std::optional<QString> audioPath;
    const auto& list = pages_.entries();
    const auto found = std::find_if(list.begin(), list.end(),
                                    [&](const HistoryEntry& entry) { return entry.id == id; });
    if (found != list.end())
        audioPath = found->audioPath;

    submit([this, id, audioPath] {
        if (audioPath)
            audioFolder_->removeFile(*audioPath);
        switch (database_->remove(id)) {
        case HistoryDatabase::RowChange::Failed:
            return;
        case HistoryDatabase::RowChange::Missing:
            forgetMissingEntry(id);
            return;
        case HistoryDatabase::RowChange::Done:
            postToMain([this, id] {
                announceEntries(pages_.removeDeleted(id));
                setTotalCount(totalCount_ - 1);
            });
            return;
        }
    });
}

void HistoryManager::forgetMissingEntry(const QUuid& id) {
    // The loaded list and the total follow the table, whatever removed the row.
    const auto rows = database_->countRows();
    postToMain([this, id, rows] {
        announceEntries(pages_.remove({id}));
        if (rows)
            setTotalCount(*rows);
    });
}

void HistoryManager::clearAll() {
    submit([this] {
        audioFolder_->removeContents();
        if (!database_->clear())
            return;
        // Dictations still waiting for a lock were made before the clear was asked for.
        // The clear takes them as it takes the stored rows: they were kept, then cleared.
        for (auto& [id, done] : std::exchange(pendingOutcomes_, {}))
            done(true);
        database_->dropWaiting();
        postToMain([this] {
            announceEntries(pages_.clear());
            setTotalCount(0);
        });
    });
}

void HistoryManager::updateFeedback(const QUuid& id,
                                    std::optional<HistoryEntry::Feedback> feedback) {
    submit([this, id, feedback] {
        switch (database_->setFeedback(id, feedback)) {
        case HistoryDatabase::RowChange::Failed:
            return;
        case HistoryDatabase::RowChange::Missing:
            forgetMissingEntry(id);
            return;
        case HistoryDatabase::RowChange::Done:
            postToMain([this, id, feedback] { announceEntries(pages_.setFeedback(id, feedback)); });
            return;
        }
    });
}

void HistoryManager::fetchDatabaseStats(std::function<void(DatabaseStats)> completion) {
    auto shared = std::make_shared<std::function<void(DatabaseStats)>>(std::move(completion));
    const bool accepted = submit([this, shared] {
        // One reading of the clock for every bound.
        const DatabaseStats stats =
            HistoryDatabaseStats::read(*database_, MainThread::scheduler().currentDateTime());
        MainThread::post([shared, stats] { (*shared)(stats); });
    });
    if (!accepted)
        MainThread::post([shared] { (*shared)({}); });
}

std::optional<HistoryEntry> HistoryManager::latestEntry() const {
    return pages_.latest();
}

std::vector<HistoryManager::Section> HistoryManager::groupedEntries() const {
    return pages_.grouped(MainThread::scheduler().currentDateTime());
}

void HistoryManager::cleanupIfNeeded() {
    forgetTrimmed(retention_->apply());
}

void HistoryManager::forgetTrimmed(const std::optional<HistoryRetention::Trimmed>& trimmed) {
    if (!trimmed)
        return;
    // The removed rows leave what is shown with them: no entry is listed, rated or deleted that
    // the table no longer holds, and the total is the table's.
    postToMain([this, removed = trimmed->removed, remaining = trimmed->remaining] {
        announceEntries(pages_.remove(removed));
        setTotalCount(remaining);
    });
}

} // namespace quillory
