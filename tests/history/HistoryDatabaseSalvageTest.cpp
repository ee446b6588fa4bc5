// The salvage of a damaged history where the rowids leave gaps: a damaged record or page before,
// behind or between long runs of unused rowids costs only what SQLite itself cannot read.

#include "HistoryManagerTest.h"

#include <QFile>
#include <QStringList>

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <utility>
#include <vector>

using namespace quillory;
using quillory::test::HistoryManagerTest;

namespace {

// Every column of a row, by its id.
using Rows = std::map<QString, QStringList>;

const char* const columns =
    "id, text, original_text, audio_duration, audio_path, app_context, created_at, feedback";

// A column as stored, its type included, so that a value changed on the way shows.
QString columnValue(sqlite3_stmt* stmt, int column) {
    switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_NULL:
        return QStringLiteral("null");
    case SQLITE_FLOAT:
        return QStringLiteral("real ") +
               QString::number(sqlite3_column_double(stmt, column), 'g', 17);
    case SQLITE_INTEGER:
        return QStringLiteral("integer ") + QString::number(sqlite3_column_int64(stmt, column));
    default:
        return QStringLiteral("text ") +
               QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, column)));
    }
}

void addRow(Rows& rows, sqlite3_stmt* stmt) {
    QStringList values;
    for (int column = 0; column < 8; ++column)
        values << columnValue(stmt, column);
    rows[values.front()] = values;
}

// Rows with the rowids `first` to `last`, every third one with each optional column filled.
void insertSpan(test::RawDatabase& raw, std::int64_t first, std::int64_t last, double createdAt) {
    sqlite3_stmt* stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(raw.handle(),
                                 "INSERT INTO history (rowid, id, text, original_text, "
                                 "audio_duration, audio_path, app_context, created_at, feedback) "
                                 "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
                                 -1, &stmt, nullptr),
              SQLITE_OK);
    raw.exec("BEGIN");
    for (std::int64_t rowid = first; rowid <= last; ++rowid) {
        const auto text = [&](int column, const QString& value) {
            sqlite3_bind_text(stmt, column, value.toUtf8().constData(), -1, SQLITE_TRANSIENT);
        };
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
        sqlite3_bind_int64(stmt, 1, rowid);
        text(2, HistoryEntry::uuidText(QUuid::createUuid()));
        text(3, QStringLiteral("行 %1").arg(rowid));
        if (rowid % 3 == 0) {
            text(4, QStringLiteral("ぎょう %1").arg(rowid));
            sqlite3_bind_double(stmt, 5, 1.25 + static_cast<double>(rowid % 7));
            text(6, QStringLiteral("/audio/%1.wav").arg(rowid));
            text(7, QStringLiteral("editor"));
            text(9, rowid % 2 ? QStringLiteral("positive") : QStringLiteral("negative"));
        }
        sqlite3_bind_double(stmt, 8, createdAt + static_cast<double>(rowid));
        ASSERT_EQ(sqlite3_step(stmt), SQLITE_DONE) << sqlite3_errmsg(raw.handle());
    }
    raw.exec("COMMIT");
    sqlite3_finalize(stmt);
}

// SQLite's variable-length integer at `at`; `at` moves behind it.
std::int64_t readVarint(const QByteArray& bytes, qsizetype& at) {
    std::uint64_t value = 0;
    for (int i = 0; i < 9; ++i) {
        const auto byte = static_cast<unsigned char>(bytes.at(at++));
        if (i == 8)
            return static_cast<std::int64_t>((value << 8) | byte);
        value = (value << 7) | (byte & 0x7f);
        if (!(byte & 0x80))
            break;
    }
    return static_cast<std::int64_t>(value);
}

unsigned bigEndian16(const QByteArray& bytes, qsizetype at) {
    return (static_cast<unsigned char>(bytes.at(at)) << 8) |
           static_cast<unsigned char>(bytes.at(at + 1));
}

// Where the row `rowid` of the history table lies in the file: its leaf page, and the offset in
// the file of its record and the record's size.
struct Cell {
    std::int64_t page = 0;
    qsizetype record = 0;
    std::int64_t size = 0;
};

std::optional<Cell> findCell(const QString& path, const QByteArray& bytes, std::int64_t rowid) {
    const qsizetype pageSize = bigEndian16(bytes, 16) == 1 ? 65536 : bigEndian16(bytes, 16);
    for (const std::int64_t page : test::RawDatabase(path).leafPages("history")) {
        const qsizetype start = (page - 1) * pageSize;
        const qsizetype header = start + (page == 1 ? 100 : 0);
        const unsigned cells = bigEndian16(bytes, header + 3);
        for (unsigned i = 0; i < cells; ++i) {
            qsizetype at = start + bigEndian16(bytes, header + 8 + 2 * static_cast<qsizetype>(i));
            const std::int64_t size = readVarint(bytes, at);
            if (readVarint(bytes, at) == rowid)
                return Cell{page, at, size};
        }
    }
    return std::nullopt;
}

QByteArray readWhole(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Spoils the records of the rows `rowids` as a stray write would: each record's header claims
// more bytes (16,383) than the record holds, so SQLite cannot read the row's columns, while its
// page, its key and every other row stay sound.
void damageRecords(const QString& path, const std::vector<std::int64_t>& rowids) {
    QByteArray bytes = readWhole(path);
    for (const std::int64_t rowid : rowids) {
        const std::optional<Cell> cell = findCell(path, bytes, rowid);
        ASSERT_TRUE(cell) << "no row " << rowid;
        ASSERT_LT(cell->size, 16383) << "the record must be shorter than its header claims";
        bytes[cell->record] = static_cast<char>(0xff);
        bytes[cell->record + 1] = static_cast<char>(0x7f);
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

} // namespace

// Whatever lies between the damage and the next row SQLite can read (a gap of unused rowids of
// any length, more damaged records, a damaged page), every row it can still read, asked for by
// its rowid, goes over exactly as stored, and no other.
TEST_F(HistoryManagerTest, ASalvageCopiesEveryRowSQLiteCanReadAcrossRowidGaps) {
    using Spans = std::vector<std::pair<std::int64_t, std::int64_t>>;
    const Spans withGap = {{1, 2000}, {10001, 12000}};
    const struct {
        const char* name;
        Spans spans;
        std::vector<std::int64_t> damagedRecords;
        // The leaf page that holds this row is overwritten.
        std::optional<std::int64_t> damagedPageOf;
    } cases[] = {
        {"the first row behind a gap of 8,000 rowids", withGap, {10001}, {}},
        {"the first row behind a gap of a million rowids",
         {{1, 500}, {1000001, 1000500}},
         {1000001},
         {}},
        {"five rows in a row behind the gap", withGap, {10001, 10002, 10003, 10004, 10005}, {}},
        {"the first row of the table", {{1, 2000}}, {1}, {}},
        {"the last row of the table", {{1, 2000}}, {2000}, {}},
        {"the page that holds the rows on both sides of the gap", withGap, {}, 10001},
        {"the first row behind the gap and a page further on", withGap, {10001}, 10500},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        folder = test::TestEnvironment::makeFolder(QStringLiteral("gaps"));
        std::int64_t count = 0;
        prepareRows([&](test::RawDatabase& raw) {
            for (const auto& [first, last] : c.spans) {
                insertSpan(raw, first, last, nowSeconds() - 1e7);
                count += last - first + 1;
            }
        });
        damageRecords(dbPath(), c.damagedRecords);
        std::int64_t lostWithPage = 0;
        if (c.damagedPageOf) {
            const std::optional<Cell> cell =
                findCell(dbPath(), readWhole(dbPath()), *c.damagedPageOf);
            ASSERT_TRUE(cell);
            lostWithPage = test::RawDatabase(dbPath()).cellCount(cell->page);
            ASSERT_GT(lostWithPage, 1);
            test::damagePages(dbPath(), {cell->page});
        }

        // What SQLite reads row by row, before the store moves the file aside.
        Rows readable;
        {
            test::RawDatabase raw(dbPath());
            sqlite3_stmt* stmt = nullptr;
            const QByteArray sql =
                QByteArray("SELECT ") + columns + " FROM history WHERE rowid = ?";
            ASSERT_EQ(sqlite3_prepare_v2(raw.handle(), sql.constData(), -1, &stmt, nullptr),
                      SQLITE_OK);
            for (const auto& [first, last] : c.spans) {
                for (std::int64_t rowid = first; rowid <= last; ++rowid) {
                    sqlite3_reset(stmt);
                    sqlite3_bind_int64(stmt, 1, rowid);
                    if (sqlite3_step(stmt) == SQLITE_ROW)
                        addRow(readable, stmt);
                }
            }
            sqlite3_finalize(stmt);
        }
        // The damage costs exactly its rows.
        ASSERT_EQ(static_cast<std::int64_t>(readable.size()),
                  count - static_cast<std::int64_t>(c.damagedRecords.size()) - lostWithPage);
        openSettled();

        Rows copied;
        {
            test::RawDatabase now(dbPath());
            sqlite3_stmt* stmt = nullptr;
            const QByteArray sql = QByteArray("SELECT ") + columns + " FROM history";
            ASSERT_EQ(sqlite3_prepare_v2(now.handle(), sql.constData(), -1, &stmt, nullptr),
                      SQLITE_OK);
            while (sqlite3_step(stmt) == SQLITE_ROW)
                addRow(copied, stmt);
            sqlite3_finalize(stmt);
        }
        EXPECT_EQ(copied.size(), readable.size()) << "copied of readable";
        EXPECT_TRUE(copied == readable) << "the copied rows differ from those SQLite reads";
        EXPECT_EQ(manager->totalCount(), static_cast<std::int64_t>(readable.size()));
        manager.reset();
    }
}
