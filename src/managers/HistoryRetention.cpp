/*
 * Enforces the history's two limits on the open database. apply() counts the rows and, beyond
 * rowLimit, deletes the oldest in one DELETE … RETURNING. Then, when the audio folder is over
 * audioLimitBytes, it removes the recordings of up to 50 of the oldest entries that still have one
 * and clears their audio_path. A failed row count ends apply() before either limit; every other
 * failure is logged. The Trimmed result carries the deleted ids and the rows left, so the caller
 * can drop those entries from its loaded list.
 */
#include "managers/HistoryRetention.h"

#include "common/Logger.h"
#include "managers/HistoryAudioFolder.h"
#include "managers/HistoryDatabase.h"
#include "managers/HistoryStatement.h"
#include "models/HistoryEntry.h"

#include <QStringList>

#include <sqlite3.h>

namespace quillory {

namespace {

// Answers the ids it removed, so the loaded list can let go of them too.
const char* const deleteOldestSql = "DELETE FROM history WHERE id IN (\n"
                                    "    SELECT id FROM history ORDER BY created_at ASC LIMIT ?\n"
                                    ") RETURNING id;";

// One batch per apply(): if the folder is still over the limit, the next apply() takes the next
// 50, since the rows just cleared no longer match audio_path IS NOT NULL.
const char* const oldestAudioSql = "SELECT audio_path FROM history \n"
                                   "WHERE audio_path IS NOT NULL \n"
                                   "ORDER BY created_at ASC \n"
                                   "LIMIT 50;";
// Changing audioBatchSize without this literal LIMIT stops the build here.
static_assert(HistoryRetention::audioBatchSize == 50, "the LIMIT of oldestAudioSql");

// Matched by path, so every row naming the same recording is cleared at once.
const char* const clearAudioPathSql = "UPDATE history SET audio_path = NULL WHERE audio_path = ?;";

} // namespace

HistoryRetention::HistoryRetention(HistoryDatabase& database, const HistoryAudioFolder& audioFolder)
    : database_(database)
    , audioFolder_(audioFolder) {}

std::optional<HistoryRetention::Trimmed> HistoryRetention::apply() {
    const auto rows = database_.countRows();
    // Without a row count neither limit runs, not even the audio cleanup.
    if (!rows)
        return std::nullopt;
    std::optional<Trimmed> trimmed = trimRows(*rows);
    // The audio limit is checked whether trimming ran, was not needed or failed.
    if (audioFolder_.size() > audioLimitBytes)
        cleanupAudioStorage();
    return trimmed;
}

std::optional<HistoryRetention::Trimmed> HistoryRetention::applyRowLimit() {
    const auto rows = database_.countRows();
    return rows ? trimRows(*rows) : std::nullopt;
}

std::optional<HistoryRetention::Trimmed> HistoryRetention::trimRows(std::int64_t rows) {
    // For example, 10003 rows give count 3; 10000 or fewer give none, meaning nothing was trimmed.
    if (rows <= rowLimit)
        return std::nullopt;
    return deleteOldestEntries(rows, rows - rowLimit);
}

std::optional<HistoryRetention::Trimmed> HistoryRetention::deleteOldestEntries(std::int64_t rows,
                                                                               std::int64_t count) {
    sqlite3* const db = database_.handle();
    HistoryStatement statement(db, deleteOldestSql);
    if (!statement) {
        Logger::history().error(QStringLiteral("古い履歴を削除できません: %s"),
                                database_.failureReason(sqlite3_errcode(db)));
        return std::nullopt;
    }
    statement.bindInt64(1, count);
    Trimmed trimmed;
    int stepped = SQLITE_ROW;
    // Each returned id is collected as the statement steps; an id that is NULL or not a UUID is
    // still deleted but left out of removed.
    while ((stepped = statement.step()) == SQLITE_ROW) {
        if (const auto idText = statement.columnText(0)) {
            if (const auto id = HistoryEntry::uuidFromText(*idText))
                trimmed.removed.insert(*id);
        }
    }
    // Any end other than SQLITE_DONE gives none, and the ids gathered so far are dropped.
    if (stepped != SQLITE_DONE) {
        Logger::history().error(QStringLiteral("古い履歴を削除できません: %s"),
                                database_.failureReason(stepped));
        return std::nullopt;
    }
    // Counts the rows this DELETE actually changed rather than trusting count: 10003 rows with 3
    // deleted leave 10000.
    trimmed.remaining = rows - sqlite3_changes64(db);
    Logger::history().info(QStringLiteral("古い履歴を削除しました: %ld件"), count);
    return trimmed;
}

void HistoryRetention::cleanupAudioStorage() {
    sqlite3* const db = database_.handle();
    HistoryStatement query(db, oldestAudioSql);
    if (!query) {
        Logger::history().error(QStringLiteral("音声ストレージを整理できません: %s"),
                                database_.failureReason(sqlite3_errcode(db)));
        return;
    }
    // All paths are read before any UPDATE runs, so the table is not changed while the SELECT is
    // still stepping.
    QStringList paths;
    int stepped = SQLITE_ROW;
    while ((stepped = query.step()) == SQLITE_ROW) {
        if (auto path = query.columnText(0))
            paths.append(*path);
    }
    // A failed step still cleans up the paths read before it.
    if (stepped != SQLITE_DONE)
        Logger::history().error(QStringLiteral("音声ストレージを整理できません: %s"),
                                database_.failureReason(stepped));
    for (const auto& path : paths) {
        audioFolder_.removeFile(path);
        // Prepared anew for each path; when preparation fails, cleared keeps the connection's
        // error code for the log line.
        HistoryStatement clear(db, clearAudioPathSql);
        int cleared = sqlite3_errcode(db);
        if (clear) {
            clear.bindText(1, path);
            cleared = clear.step();
        }
        if (cleared != SQLITE_DONE)
            Logger::history().error(QStringLiteral("音声ファイルの記録を消せません: %s (%s)"), path,
                                    database_.failureReason(cleared));
    }
    // Counts the paths handled, including those whose UPDATE failed.
    Logger::history().info(QStringLiteral("音声ストレージをクリーンアップしました: %ld件"),
                           paths.size());
}

} // namespace quillory
