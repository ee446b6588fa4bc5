/*
 * Counts the history table in one aggregate query: totals over every row, plus the rows created
 * since three bounds taken from one given time. The bounds are turned into seconds since 1970 and
 * bound to the placeholders in query order. With no open handle, an unpreparable statement or no
 * result row, the counts stay at zero.
 */
#include "managers/HistoryDatabaseStats.h"

#include "common/Logger.h"
#include "managers/HistoryDatabase.h"
#include "managers/HistoryStatement.h"
#include "models/HistoryEntry.h"

#include <sqlite3.h>

namespace quillory {

namespace {

// COALESCE turns the NULL sums of an empty table into 0; COUNT(*) already gives 0 there.
const char* const statsSql =
    "SELECT \n"
    "    COUNT(*) as total_entries,\n"
    "    COALESCE(SUM(LENGTH(text)), 0) as total_characters,\n"
    "    COALESCE(SUM(audio_duration), 0) as total_audio_duration,\n"
    "    COALESCE(SUM(CASE WHEN created_at >= ? THEN 1 ELSE 0 END), 0) as today_entries,\n"
    "    COALESCE(SUM(CASE WHEN created_at >= ? THEN 1 ELSE 0 END), 0) as week_entries,\n"
    "    COALESCE(SUM(CASE WHEN created_at >= ? THEN 1 ELSE 0 END), 0) as month_entries\n"
    "FROM history;";

} // namespace

HistoryDatabaseStats HistoryDatabaseStats::read(const HistoryDatabase& database,
                                                const QDateTime& now) {
    if (!database.handle())
        return {};
    const QDateTime local = now.toLocalTime();
    // At 15:30 local time this bound is 00:00 of that day, while the week bound is 15:30 seven
    // days earlier.
    const QDateTime todayBound = local.date().startOfDay();
    const QDateTime weekBound = local.addDays(-7);
    const QDateTime monthBound = local.addMonths(-1);

    HistoryStatement statement(database.handle(), statsSql);
    if (!statement) {
        database.logUnprepared(QStringLiteral("統計取得のSQL準備に失敗しました"));
        return {};
    }
    statement.bindDouble(1, HistoryEntry::secondsSince1970(todayBound));
    statement.bindDouble(2, HistoryEntry::secondsSince1970(weekBound));
    statement.bindDouble(3, HistoryEntry::secondsSince1970(monthBound));
    HistoryDatabaseStats stats;
    // Any other result, such as a read error, leaves every count at zero.
    if (statement.step() == SQLITE_ROW) {
        stats.totalEntries = statement.columnInt64(0);
        stats.totalCharacters = statement.columnInt64(1);
        stats.totalAudioDuration = statement.columnDouble(2);
        stats.todayEntries = statement.columnInt64(3);
        stats.weekEntries = statement.columnInt64(4);
        stats.monthEntries = statement.columnInt64(5);
    }
    Logger::history().debug(QStringLiteral("DB統計を取得: %ld件, %ld文字"), stats.totalEntries,
                            stats.totalCharacters);
    return stats;
}

} // namespace quillory
