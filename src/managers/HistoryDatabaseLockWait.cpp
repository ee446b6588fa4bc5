/*
 * Retries a locked history database through SQLite's busy handler. Each call sleeps a real pause
 * and asks SQLite to try again; the first call of a lock notes the scheduler time, and once
 * `bound` has passed since then, the handler gives up.
 */
#include "managers/HistoryDatabaseLockWait.h"

#include "common/Logger.h"
#include "common/MainThread.h"

#include <sqlite3.h>

#include <thread>

namespace quillory {

namespace {

// Between tries; short against the bound, long enough not to keep a processor busy.
constexpr std::chrono::milliseconds pause(20);

} // namespace

HistoryDatabaseLockWait::HistoryDatabaseLockWait(QString path)
    : path_(std::move(path)) {}

void HistoryDatabaseLockWait::install(sqlite3* db) {
    sqlite3_busy_handler(db, &HistoryDatabaseLockWait::onBusy, this);
}

bool HistoryDatabaseLockWait::isBusy(int result) {
    // Masking keeps the primary code, so extended busy codes also count as a lock.
    return (result & 0xff) == SQLITE_BUSY;
}

int HistoryDatabaseLockWait::onBusy(void* self, int count) {
    auto* wait = static_cast<HistoryDatabaseLockWait*>(self);
    if (!wait->patient_)
        return 0;
    const auto now = MainThread::scheduler().now();
    if (count == 0) {
        wait->startedAt_ = now;
        Logger::history().debug(
            QStringLiteral("履歴データベースが他のプログラムに使われています。待機します: %s"),
            wait->path_);
    } else if (now - wait->startedAt_ >= bound) {
        // Returning 0 makes the statement fail with SQLITE_BUSY.
        return 0;
    }
    std::this_thread::sleep_for(pause);
    return 1;
}

} // namespace quillory
