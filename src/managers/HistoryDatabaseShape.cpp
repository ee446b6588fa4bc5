#include "managers/HistoryDatabaseShape.h"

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

} // namespace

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
