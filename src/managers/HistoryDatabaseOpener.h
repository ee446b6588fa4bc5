#pragma once

#include <QString>

#include <optional>

struct sqlite3;

namespace quillory {

// Opens the history database file for HistoryDatabase. What lies at the path and cannot serve as
// our database (a folder, an empty file, a file of another kind, a database with damaged pages or
// indexes) is moved aside whole with its journal files, with one error line, and a new database is
// made in its place.
class HistoryDatabaseOpener {
public:
    // The open connection; null (logged once) when no database can be had at `path`.
    static sqlite3* open(const QString& path);

private:
    explicit HistoryDatabaseOpener(QString path);

    sqlite3* run();
    // Opens and reads the database header; an SQLite result code.
    int openConnection();
    void closeConnection();
    // Why what lies at the database path cannot be opened as our database (a folder, an empty
    // file, a file of another kind); none when SQLite may try.
    std::optional<QString> unusableFileReason() const;
    // The first fault SQLite's integrity check finds in the open database; none when it finds
    // none.
    std::optional<QString> damageFound();

    QString path_;
    sqlite3* db_ = nullptr;
};

} // namespace quillory
