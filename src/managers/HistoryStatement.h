#pragma once

#include "models/HistoryEntry.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

struct sqlite3;
struct sqlite3_stmt;

namespace quillory {

// One prepared statement of the history database, finalized when it goes out of scope. Without
// a connection, or when preparation fails, it is invalid and nothing else may be called on it.
class HistoryStatement {
public:
    HistoryStatement(sqlite3* db, const char* sql);
    ~HistoryStatement();
    HistoryStatement(const HistoryStatement&) = delete;
    HistoryStatement& operator=(const HistoryStatement&) = delete;

    explicit operator bool() const { return stmt_ != nullptr; }

    // Texts go in as UTF-8 with their length, copied at once: a NUL inside a dictation is kept
    // with everything after it.
    void bindText(int index, const QString& text);
    void bindText(int index, const std::optional<QString>& text);
    void bindDouble(int index, double value);
    void bindDouble(int index, std::optional<double> value);
    void bindInt(int index, int value);
    void bindInt64(int index, std::int64_t value);
    // An SQLite result code.
    int step();
    // Makes the statement ready to be bound and stepped anew.
    void reset();

    // Columns of the current row (indexes from 0); a NULL text is none.
    std::optional<QString> columnText(int column) const;
    std::int64_t columnInt64(int column) const;
    double columnDouble(int column) const;

    // Steps through every row of the common column list (id, text, original_text,
    // audio_duration, audio_path, app_context, created_at, feedback); a row without a UUID id or
    // without a text is skipped.
    QList<HistoryEntry> readEntries();
    // The same; `lastResult` is the result of the last step (SQLITE_DONE when every row was read).
    QList<HistoryEntry> readEntries(int& lastResult);

private:
    std::optional<HistoryEntry> readEntry() const;

    sqlite3_stmt* stmt_ = nullptr;
};

} // namespace quillory
