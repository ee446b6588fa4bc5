#pragma once

#include <QString>

#include <optional>

struct sqlite3;

namespace quillory {

// The table the history's rows go into: making it, and finding out whether a database at hand
// can take the rows this program writes and give them back unchanged. A database made by another
// version or by hand may hold a `history` of another shape (a view, a missing column, an extra
// NOT NULL column, a trigger that rejects or rewrites rows); only storing a row tells for sure.
class HistoryDatabaseShape {
public:
    // How the database at hand takes our rows.
    struct Verdict {
        enum class Kind {
            Fits,
            // It cannot take them; `reason` says why.
            Unfit,
            // It cannot be written at all (a file this user may not write, a file in a read-only
            // folder, a file format this SQLite cannot write); `reason` says why.
            ReadOnly,
            // Another program holds a lock; try again later.
            Locked,
            // Something else went wrong (a full disk, a read error): nothing is known of the
            // shape; the database stays in use and `reason` is logged.
            Unknown,
        };
        Kind kind = Kind::Fits;
        QString reason;
        // SQLite's extended result code of the failure; SQLITE_OK when it fits.
        int result = 0;
    };

    // Makes the table and its index within a transaction, stores two sample rows (one with every
    // optional column empty, one with each filled), reads them back and rolls everything back:
    // the file is left as it was. An extra nullable column, an extra index or a trigger that
    // leaves our rows alone is no obstacle.
    static Verdict check(sqlite3* db);
    // Makes the table and its index if missing; an SQLite result code, the message in `error`.
    static int create(sqlite3* db, QString& error);

private:
    static std::optional<QString> storeAndReadBack(sqlite3* db, int& result);
};

} // namespace quillory
