#pragma once

#include <QString>

struct sqlite3;

namespace quillory {

// The table the history's rows go into.
class HistoryDatabaseShape {
public:
    // Makes the table and its index if missing; an SQLite result code, the message in `error`.
    static int create(sqlite3* db, QString& error);
};

} // namespace quillory
