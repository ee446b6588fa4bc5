/*
 * Reads the program's history table straight from its SQLite file, opened read-only, so a test can
 * check what was stored. A missing file, a database that fails to open or a query that fails to
 * prepare each yield an empty list rather than a failure.
 */
#include "e2e/HistoryRow.h"

#include <QFile>

#include <sqlite3.h>

namespace quillory::test {

std::vector<HistoryRow> readHistory(const QString& path) {
    std::vector<HistoryRow> rows;
    if (!QFile::exists(path))
        return rows;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) !=
        SQLITE_OK) {
        // SQLite may allocate a handle even when opening fails, so it is closed before returning.
        sqlite3_close(db);
        return rows;
    }
    sqlite3_busy_timeout(db, 2000);
    sqlite3_stmt* statement = nullptr;
    // COALESCE turns a NULL context into an empty string and a NULL duration into 0.
    if (sqlite3_prepare_v2(db,
                           "SELECT text, COALESCE(app_context, ''), COALESCE(audio_duration, 0) "
                           "FROM history ORDER BY created_at",
                           -1, &statement, nullptr) == SQLITE_OK) {
        while (sqlite3_step(statement) == SQLITE_ROW) {
            auto column = [&](int i) {
                return QString::fromUtf8(
                    reinterpret_cast<const char*>(sqlite3_column_text(statement, i)));
            };
            rows.push_back({column(0), column(1), sqlite3_column_double(statement, 2)});
        }
    }
    // Finalizing a null statement does nothing, so this also runs when preparation failed.
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return rows;
}

} // namespace quillory::test
