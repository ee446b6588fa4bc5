#pragma once

// Helpers shared by the history tests: a fixed local time zone, and direct access to a history
// database to make rows the program itself would never write.

#include "models/HistoryEntry.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sqlite3.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <ostream>
#include <vector>

// Readable QString values in assertion messages.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace quillory::test {

// Sets the process's local time zone for the lifetime of the object.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone)
        : previous_(qgetenv("TZ"))
        , hadPrevious_(qEnvironmentVariableIsSet("TZ")) {
        qputenv("TZ", zone);
        tzset();
    }
    ~ScopedTimeZone() {
        if (hadPrevious_)
            qputenv("TZ", previous_);
        else
            qunsetenv("TZ");
        tzset();
    }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    QByteArray previous_;
    bool hadPrevious_;
};

inline QDateTime localTime(int year, int month, int day, int hour = 0, int minute = 0,
                           int second = 0) {
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second), Qt::LocalTime);
}

// While it lives, this thread, and every thread it starts meanwhile (a store's queue), is held to
// the file permissions as an ordinary user is: the tests run as root, whom a read-only file or
// folder would not stop otherwise. Root keeps its capabilities to override them in its permitted
// set and takes them back at the end. Without root, nothing changes. `active()` is false when
// root could not give them up.
class ObeyFilePermissions {
public:
    ObeyFilePermissions() {
        if (geteuid() != 0)
            return;
        if (syscall(SYS_capget, &header_, saved_) != 0)
            return;
        __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
        reduced[0].effective &=
            ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER));
        dropped_ = syscall(SYS_capset, &header_, reduced) == 0;
        active_ = dropped_;
    }
    ~ObeyFilePermissions() {
        if (dropped_)
            syscall(SYS_capset, &header_, saved_);
    }
    ObeyFilePermissions(const ObeyFilePermissions&) = delete;
    ObeyFilePermissions& operator=(const ObeyFilePermissions&) = delete;

    bool active() const { return active_; }

private:
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved_[2]{};
    bool dropped_ = false;
    bool active_ = geteuid() != 0;
};

// A second connection to a history database, for arranging and inspecting rows.
class RawDatabase {
public:
    explicit RawDatabase(const QString& path) {
        EXPECT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db_), SQLITE_OK);
    }
    ~RawDatabase() { sqlite3_close(db_); }
    RawDatabase(const RawDatabase&) = delete;
    RawDatabase& operator=(const RawDatabase&) = delete;

    sqlite3* handle() const { return db_; }

    void exec(const char* sql) {
        char* message = nullptr;
        const int result = sqlite3_exec(db_, sql, nullptr, nullptr, &message);
        EXPECT_EQ(result, SQLITE_OK) << (message ? message : "") << " in " << sql;
        sqlite3_free(message);
    }

    // Inserts one row; `createdAt` in seconds since 1970.
    void insert(const QString& id, const std::optional<QString>& text, double createdAt,
                const std::optional<QString>& originalText = std::nullopt,
                const std::optional<QString>& audioPath = std::nullopt,
                std::optional<double> audioDuration = std::nullopt,
                const std::optional<QString>& feedback = std::nullopt) {
        sqlite3_stmt* stmt = nullptr;
        ASSERT_EQ(
            sqlite3_prepare_v2(db_,
                               "INSERT INTO history (id, text, original_text, audio_duration, "
                               "audio_path, created_at, feedback) VALUES (?, ?, ?, ?, ?, ?, ?)",
                               -1, &stmt, nullptr),
            SQLITE_OK);
        bindText(stmt, 1, id);
        bindText(stmt, 2, text);
        bindText(stmt, 3, originalText);
        if (audioDuration)
            sqlite3_bind_double(stmt, 4, *audioDuration);
        bindText(stmt, 5, audioPath);
        sqlite3_bind_double(stmt, 6, createdAt);
        bindText(stmt, 7, feedback);
        EXPECT_EQ(sqlite3_step(stmt), SQLITE_DONE) << sqlite3_errmsg(db_);
        sqlite3_finalize(stmt);
    }

    // Inserts `count` well-formed rows with text "row <i>", created one second apart from
    // `firstCreatedAt` on, in one transaction.
    void insertMany(int count, double firstCreatedAt) {
        exec("BEGIN");
        for (int i = 0; i < count; ++i)
            insert(HistoryEntry::uuidText(QUuid::createUuid()), QStringLiteral("row %1").arg(i),
                   firstCreatedAt + i);
        exec("COMMIT");
    }

    std::int64_t queryInt(const char* sql) {
        sqlite3_stmt* stmt = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db_, sql, -1, &stmt, nullptr), SQLITE_OK) << sql;
        std::int64_t value = -1;
        if (stmt && sqlite3_step(stmt) == SQLITE_ROW)
            value = sqlite3_column_int64(stmt, 0);
        sqlite3_finalize(stmt);
        return value;
    }

    // The text of the first column of the first row, or none for NULL or no row.
    std::optional<QString> queryText(const char* sql, const QString& parameter = {}) {
        sqlite3_stmt* stmt = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db_, sql, -1, &stmt, nullptr), SQLITE_OK) << sql;
        std::optional<QString> value;
        if (!parameter.isNull())
            bindText(stmt, 1, parameter);
        if (stmt && sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_type(stmt, 0) != SQLITE_NULL)
            value = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
        sqlite3_finalize(stmt);
        return value;
    }

    // The leaf pages of one table or index, in page order (from SQLite's dbstat table).
    std::vector<std::int64_t> leafPages(const char* name) { return leaves(name, "pageno"); }
    // The leaf pages of one table in the order of its rowids (the tree's own order).
    std::vector<std::int64_t> leafPagesInKeyOrder(const char* name) { return leaves(name, "path"); }

    // How many cells (rows, on a table's leaf page) page `page` holds.
    std::int64_t cellCount(std::int64_t page) {
        sqlite3_stmt* stmt = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db_, "SELECT ncell FROM dbstat WHERE pageno = ?", -1, &stmt,
                                     nullptr),
                  SQLITE_OK)
            << sqlite3_errmsg(db_);
        sqlite3_bind_int64(stmt, 1, page);
        std::int64_t cells = -1;
        if (stmt && sqlite3_step(stmt) == SQLITE_ROW)
            cells = sqlite3_column_int64(stmt, 0);
        sqlite3_finalize(stmt);
        return cells;
    }

private:
    std::vector<std::int64_t> leaves(const char* name, const char* order) {
        const QByteArray sql = QByteArray("SELECT pageno FROM dbstat WHERE name = ? AND pagetype = "
                                          "'leaf' ORDER BY ") +
                               order;
        sqlite3_stmt* stmt = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db_, sql.constData(), -1, &stmt, nullptr), SQLITE_OK)
            << sqlite3_errmsg(db_);
        sqlite3_bind_text(stmt, 1, name, -1, SQLITE_TRANSIENT);
        std::vector<std::int64_t> pages;
        while (stmt && sqlite3_step(stmt) == SQLITE_ROW)
            pages.push_back(sqlite3_column_int64(stmt, 0));
        sqlite3_finalize(stmt);
        return pages;
    }

    static void bindText(sqlite3_stmt* stmt, int index, const std::optional<QString>& text) {
        if (text)
            sqlite3_bind_text(stmt, index, text->toUtf8().constData(), -1, SQLITE_TRANSIENT);
        else
            sqlite3_bind_null(stmt, index);
    }

    sqlite3* db_ = nullptr;
};

// Overwrites pages of a database file (numbered from 1, 4096 bytes each) with a pattern, as a
// failing disk or a stray write would, and raises the file's change counter so that a connection
// that is already open reads them again instead of trusting its cache.
inline void damagePages(const QString& path, const std::vector<std::int64_t>& pages) {
    constexpr qint64 pageSize = 4096;
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite)) << path.toStdString();
    for (const std::int64_t page : pages) {
        ASSERT_TRUE(file.seek((page - 1) * pageSize));
        ASSERT_EQ(file.write(QByteArray(pageSize, '\x5a')), pageSize);
    }
    ASSERT_TRUE(file.seek(24));
    QByteArray counter = file.read(4);
    ASSERT_EQ(counter.size(), 4);
    counter[3] = static_cast<char>(counter[3] + 1);
    ASSERT_TRUE(file.seek(24));
    ASSERT_EQ(file.write(counter), 4);
}

// Changes one bit of a row's id where the index on `id` keeps it, in place, as a stray write or a
// failing disk may: every page stays well formed, so SQLite's quick check passes the file, but
// the index no longer matches its table.
inline void changeIndexedIdInPlace(const QString& path) {
    constexpr qint64 pageSize = 4096;
    std::int64_t page = 0;
    QStringList ids;
    {
        RawDatabase raw(path);
        const std::vector<std::int64_t> leaves = raw.leafPages("sqlite_autoindex_history_1");
        ASSERT_FALSE(leaves.empty());
        page = leaves.front();
        sqlite3_stmt* stmt = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(raw.handle(), "SELECT id FROM history", -1, &stmt, nullptr),
                  SQLITE_OK);
        while (sqlite3_step(stmt) == SQLITE_ROW)
            ids << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
        sqlite3_finalize(stmt);
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite)) << path.toStdString();
    ASSERT_TRUE(file.seek((page - 1) * pageSize));
    const QByteArray bytes = file.read(pageSize);
    for (const QString& id : ids) {
        const qsizetype at = bytes.indexOf(id.toUtf8());
        if (at < 0)
            continue;
        const qint64 last = (page - 1) * pageSize + at + id.size() - 1;
        ASSERT_TRUE(file.seek(last));
        const char changed = static_cast<char>(id.back().toLatin1() ^ 0x01);
        ASSERT_EQ(file.write(&changed, 1), 1);
        return;
    }
    FAIL() << "no id found in the index page";
}

} // namespace quillory::test
