/*
 * Wraps one sqlite3_stmt. The constructor prepares it, leaving it null without a connection or
 * when preparation fails; the binders and column readers forward to the SQLite C API; the
 * destructor finalizes it. readEntries steps to the end and maps each row through readEntry, so
 * any query handed to it must select the eight history columns in the fixed order.
 */
#include "managers/HistoryStatement.h"

#include <sqlite3.h>

namespace quillory {

HistoryStatement::HistoryStatement(sqlite3* db, const char* sql) {
    // With length -1 the SQL is read up to its NUL, and only its first statement is compiled.
    // Finalizing whatever prepare left, null included, is a no-op in SQLite.
    if (db && sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) {
        sqlite3_finalize(stmt_);
        stmt_ = nullptr;
    }
}

HistoryStatement::~HistoryStatement() {
    sqlite3_finalize(stmt_);
}

void HistoryStatement::bindText(int index, const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the bytes before returning, which is needed because utf8
    // ends with this function. The explicit byte length keeps any NUL inside the text.
    sqlite3_bind_text64(stmt_, index, utf8.constData(), static_cast<sqlite3_uint64>(utf8.size()),
                        SQLITE_TRANSIENT, SQLITE_UTF8);
}

void HistoryStatement::bindText(int index, const std::optional<QString>& text) {
    if (text)
        bindText(index, *text);
    else
        sqlite3_bind_null(stmt_, index);
}

void HistoryStatement::bindDouble(int index, double value) {
    sqlite3_bind_double(stmt_, index, value);
}

void HistoryStatement::bindDouble(int index, std::optional<double> value) {
    if (value)
        bindDouble(index, *value);
    else
        sqlite3_bind_null(stmt_, index);
}

void HistoryStatement::bindInt(int index, int value) {
    sqlite3_bind_int(stmt_, index, value);
}

void HistoryStatement::bindInt64(int index, std::int64_t value) {
    sqlite3_bind_int64(stmt_, index, value);
}

int HistoryStatement::step() {
    return sqlite3_step(stmt_);
}

void HistoryStatement::reset() {
    sqlite3_reset(stmt_);
    // sqlite3_reset alone keeps the old bindings; clearing them makes any parameter left unbound
    // NULL on the next run.
    sqlite3_clear_bindings(stmt_);
}

std::optional<QString> HistoryStatement::columnText(int column) const {
    // Checked first so that NULL and an empty text stay distinct.
    if (sqlite3_column_type(stmt_, column) == SQLITE_NULL)
        return std::nullopt;
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    // The byte count is taken after sqlite3_column_text, so it is the length of the UTF-8 form
    // just produced.
    return QString::fromUtf8(bytes, sqlite3_column_bytes(stmt_, column));
}

std::int64_t HistoryStatement::columnInt64(int column) const {
    return sqlite3_column_int64(stmt_, column);
}

double HistoryStatement::columnDouble(int column) const {
    return sqlite3_column_double(stmt_, column);
}

std::optional<HistoryEntry> HistoryStatement::readEntry() const {
    const auto idText = columnText(0);
    if (!idText)
        return std::nullopt;
    const auto id = HistoryEntry::uuidFromText(*idText);
    if (!id)
        return std::nullopt;
    auto text = columnText(1);
    if (!text)
        return std::nullopt;
    HistoryEntry entry;
    entry.id = *id;
    entry.text = std::move(*text);
    entry.originalText = columnText(2);
    // Checked explicitly because sqlite3_column_double reads NULL as 0.0; a NULL duration stays
    // unset.
    if (sqlite3_column_type(stmt_, 3) != SQLITE_NULL)
        entry.audioDuration = columnDouble(3);
    entry.audioPath = columnText(4);
    entry.appContext = columnText(5);
    entry.createdAt = HistoryEntry::dateFromSecondsSince1970(columnDouble(6));
    if (const auto feedback = columnText(7))
        entry.feedback = HistoryEntry::feedbackFromRawValue(*feedback);
    return entry;
}

QList<HistoryEntry> HistoryStatement::readEntries() {
    int lastResult = SQLITE_OK;
    return readEntries(lastResult);
}

QList<HistoryEntry> HistoryStatement::readEntries(int& lastResult) {
    QList<HistoryEntry> result;
    // A row readEntry rejects is skipped and stepping goes on; the loop stops at SQLITE_DONE or at
    // the first error, which lastResult then holds.
    while ((lastResult = step()) == SQLITE_ROW) {
        if (auto entry = readEntry())
            result.append(std::move(*entry));
    }
    return result;
}

} // namespace quillory
