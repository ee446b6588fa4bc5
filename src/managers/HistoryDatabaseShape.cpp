#include "managers/HistoryDatabaseShape.h"

#include "managers/HistoryDatabase.h"
#include "managers/HistoryDatabaseLockWait.h"
#include "models/HistoryEntry.h"

#include <QUuid>

#include <sqlite3.h>

namespace quillory {

namespace {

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

// The rows the program writes: a dictation with nothing but its text, and one with every field.
QList<HistoryEntry> sampleEntries() {
    HistoryEntry bare;
    bare.id = QUuid::createUuid();
    bare.text = QStringLiteral("見本");
    bare.createdAt = QDateTime::fromMSecsSinceEpoch(1767225600250, Qt::UTC);
    HistoryEntry full = bare;
    full.id = QUuid::createUuid();
    full.originalText = QStringLiteral("みほん");
    full.audioDuration = 2.5;
    full.audioPath = QStringLiteral("sample.wav");
    full.appContext = QStringLiteral("Quillory");
    full.feedback = HistoryEntry::Feedback::Positive;
    return {bare, full};
}

// Result codes that say the database cannot take our rows (as opposed to a passing trouble such
// as a full disk or a read error, after which nothing is known).
bool meansUnfit(int result) {
    switch (result & 0xff) {
    case SQLITE_ERROR:      // no such column, a view, a trigger's own error
    case SQLITE_CONSTRAINT: // NOT NULL, CHECK, a trigger's RAISE
    case SQLITE_MISMATCH:   // an integer key where our ids are text
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return true;
    default:
        return false;
    }
}

} // namespace

HistoryDatabaseShape::Verdict HistoryDatabaseShape::check(sqlite3* db) {
    // IMMEDIATE: the write lock is taken first, where a lock held by another program is waited
    // for; a read transaction that asks for it later would be refused at once.
    int result = sqlite3_exec(db, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr);
    std::optional<QString> mismatch;
    if (result == SQLITE_OK)
        result = sqlite3_exec(db, schemaSql, nullptr, nullptr, nullptr);
    if (result == SQLITE_OK)
        mismatch = storeAndReadBack(db, result);
    // Taken before the rollback replaces SQLite's message.
    const QString failure = HistoryDatabase::failureReason(db, result);
    const int extended = result == SQLITE_OK ? SQLITE_OK : sqlite3_extended_errcode(db);
    if (!sqlite3_get_autocommit(db))
        sqlite3_exec(db, "ROLLBACK;", nullptr, nullptr, nullptr);

    if (mismatch)
        return {Verdict::Kind::Unfit, *mismatch, extended};
    if (result == SQLITE_OK)
        return {Verdict::Kind::Fits, {}, SQLITE_OK};
    if (HistoryDatabaseLockWait::isBusy(result))
        return {Verdict::Kind::Locked, failure, extended};
    if ((result & 0xff) == SQLITE_READONLY)
        return {Verdict::Kind::ReadOnly, failure, extended};
    return {meansUnfit(result) ? Verdict::Kind::Unfit : Verdict::Kind::Unknown, failure, extended};
}

std::optional<QString> HistoryDatabaseShape::storeAndReadBack(sqlite3* db, int& result) {
    const QList<HistoryEntry> samples = sampleEntries();
    for (const HistoryEntry& sample : samples) {
        bool prepared = false;
        result = HistoryDatabase::insertRow(db, sample, prepared);
        if (result != SQLITE_DONE)
            return std::nullopt;
    }
    for (const HistoryEntry& sample : samples) {
        const std::optional<HistoryEntry> stored = HistoryDatabase::readRow(db, sample.id, result);
        if (result != SQLITE_OK)
            return std::nullopt;
        // A trigger may drop a row (RAISE(IGNORE)) or rewrite it.
        if (!stored)
            return QStringLiteral("保存した行が表にありません");
        if (*stored != sample)
            return QStringLiteral("保存した行が書き換えられます");
    }
    result = SQLITE_OK;
    return std::nullopt;
}

int HistoryDatabaseShape::create(sqlite3* db, QString& error) {
    char* message = nullptr;
    const int result = sqlite3_exec(db, schemaSql, nullptr, nullptr, &message);
    if (message) {
        error = QString::fromUtf8(message);
        sqlite3_free(message);
    }
    return result;
}

} // namespace quillory
