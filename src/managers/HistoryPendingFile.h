#pragma once

#include "models/HistoryEntry.h"

#include <QList>
#include <QString>

namespace quillory {

// Dictations that could not go into "history.db" yet (another program held it locked, the disk
// was full, the database is read-only), kept on disk so that ending the program (or its being
// killed) does not lose them: the file "history-pending.json" beside the database, replaced whole
// and atomically, private to the user (0600). Its content:
//
//     {"version": 1, "entries": [<HistoryEntry::toJson()>, ...]}
//
// with the entries oldest first. Used only from the history's queue (or after it has ended).
class HistoryPendingFile {
public:
    static constexpr int version = 1;

    // What an earlier run kept: the dictations, oldest first, and whether the file at path()
    // holds every one of them (it may hold more: entries already stored or unreadable ones).
    struct Kept {
        QList<HistoryEntry> entries;
        bool onDisk = false;
    };

    // The file beside the database at `databasePath`.
    explicit HistoryPendingFile(const QString& databasePath);

    const QString& path() const { return path_; }

    // The dictations an earlier run kept. A replacement that a kill cut short leaves its
    // temporary file beside the file: it is taken as the file when it is the newer and can be
    // read, and removed otherwise (PrivateFile::takeUpLeftovers). A file that cannot be read at all
    // (damaged, or written by a later version) is moved aside with a log line, so that nothing in
    // it is overwritten, and gives none; one whose entries cannot all be read is copied aside whole
    // and gives the readable ones.
    Kept load() const;
    // Replaces the file with `entries`; false (logged) when it could not be written.
    bool save(const QList<HistoryEntry>& entries) const;
    // Removes the file once its dictations are stored.
    void remove() const;

private:
    QString path_;
};

} // namespace quillory
