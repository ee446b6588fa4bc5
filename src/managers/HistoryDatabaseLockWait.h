#pragma once

#include "common/Scheduler.h"

#include <QString>

struct sqlite3;

namespace quillory {

// How a history connection waits when another program (a backup tool, a second reader) holds a
// lock on the database: it tries again every few milliseconds for up to `bound`, then gives up
// with SQLITE_BUSY and the caller keeps its work for later. The bound is measured on the main
// scheduler's clock, so that tests can run it on their virtual clock; the pauses between tries
// are real. Used only on the thread that uses the connection.
class HistoryDatabaseLockWait {
public:
    static constexpr Scheduler::Duration bound = std::chrono::seconds(5);
    // How long a database found locked is left alone before the next try.
    static constexpr Scheduler::Duration retryAfter = std::chrono::seconds(10);

    explicit HistoryDatabaseLockWait(QString path);
    HistoryDatabaseLockWait(const HistoryDatabaseLockWait&) = delete;
    HistoryDatabaseLockWait& operator=(const HistoryDatabaseLockWait&) = delete;

    // Makes `db` wait as above. This object must outlive the connection.
    void install(sqlite3* db);
    // While off, every connection installed here gives up at once on a lock: for a quick try
    // while a retry is already due, and for the last try while the program ends.
    void setPatient(bool patient) { patient_ = patient; }

    // Whether an SQLite result code means a lock held elsewhere.
    static bool isBusy(int result);

private:
    // SQLite's busy handler: `count` is how often it was called for this lock before.
    static int onBusy(void* self, int count);

    QString path_;
    Scheduler::Clock::time_point startedAt_{};
    bool patient_ = true;
};

} // namespace quillory
