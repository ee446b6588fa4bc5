#pragma once

#include "models/HistoryEntry.h"

#include <QList>
#include <QString>

#include <deque>

namespace quillory {

// Dictations that could not go into "history.db" because another program held it locked, kept
// on disk so that ending the program (or its being killed) does not lose them: the file
// "history-pending.json" beside the database, replaced whole and atomically, private to the
// user (0600). Its content:
//
//     {"version": 1, "entries": [<HistoryEntry::toJson()>, ...]}
//
// with the entries oldest first. Used only from the history's queue (or after it has ended).
class HistoryPendingFile {
public:
    static constexpr int version = 1;

    // The file beside the database at `databasePath`.
    explicit HistoryPendingFile(const QString& databasePath);

    const QString& path() const { return path_; }

    // The dictations an earlier run kept, oldest first; none when there is no file. A file that
    // cannot be read whole (damaged, or written by a later version) is moved aside with a log
    // line, so that nothing in it is overwritten, and gives none.
    QList<HistoryEntry> load() const;
    // Replaces the file with `entries`; false (logged) when it could not be written.
    bool save(const std::deque<HistoryEntry>& entries) const;
    // Removes the file once its dictations are stored.
    void remove() const;

private:
    QString path_;
};

} // namespace quillory
