#pragma once

#include <QString>

#include <optional>

struct sqlite3;

namespace quillory {

class HistoryDatabaseLockWait;

// Opens the history database file for HistoryDatabase. What lies at the path and cannot serve as
// our database (a folder, an empty file, a file this user may not read, a file of another kind, a
// database with damaged pages or indexes, a database that cannot take our rows) is moved aside
// whole with its journal files, with one error line, and a new database is made in its place; the
// rows that can still be read from a damaged one are left to the caller to copy into it
// (Opened::damagedAside). A sound database that cannot
// be written (made read-only, or in a read-only folder) stays where it is and is opened for
// reading. A database that another program holds locked is left as it is, to be opened later.
class HistoryDatabaseOpener {
public:
    struct Opened {
        enum class Outcome {
            Open,
            // Another program held a lock longer than the connection waits; nothing was changed.
            Locked,
            // Open, but only for reading: the history can be shown, not added to.
            ReadOnly,
            // No database can be had at the path (logged once).
            Unavailable,
        };
        Outcome outcome = Outcome::Unavailable;
        sqlite3* db = nullptr; // the open connection when `outcome` is Open or ReadOnly
        // When Unavailable or ReadOnly: why nothing can be stored, in words for the user.
        QString reason;
        // When Open: where a damaged database was moved aside whose rows that can still be read
        // are for HistoryDatabaseSalvage to copy into the new one; empty otherwise.
        QString damagedAside;
    };

    // Every connection made waits for locks through `lockWait`. Runs on the thread that will
    // use the connection.
    static Opened open(const QString& path, HistoryDatabaseLockWait& lockWait);

private:
    HistoryDatabaseOpener(QString path, HistoryDatabaseLockWait& lockWait);

    Opened run();
    // Opens and reads the database header; an SQLite result code.
    int openConnection();
    void closeConnection();
    // Why what lies at the database path cannot be opened as our database (a folder, an empty
    // file, a file this user may not read, a file of another kind); none when SQLite may try.
    std::optional<QString> unusableFileReason() const;
    // Moves the database and its journal files aside; false when one of them could not be moved.
    // `asidePath` becomes where the database went.
    bool moveAside(QString& asidePath);
    // The first fault SQLite's integrity check finds in the open database; none when it finds
    // none. `result` becomes SQLITE_BUSY when a lock kept the check from running.
    std::optional<QString> damageFound(int& result);
    // Why the open database cannot take our rows; none when it can. `result` as above;
    // `readOnly` becomes why it cannot be written at all, when that is so.
    std::optional<QString> unfitShape(int& result, std::optional<QString>& readOnly);
    // Whether the history's rows can be read from the open database.
    bool rowsReadable() const;
    // Whether the system refuses this user writes to the database file (its permissions, a
    // read-only file system).
    bool writesRefused() const;
    // Makes the table if it is missing; an SQLite result code.
    int createTable();

    QString path_;
    HistoryDatabaseLockWait& lockWait_;
    sqlite3* db_ = nullptr;
};

} // namespace quillory
