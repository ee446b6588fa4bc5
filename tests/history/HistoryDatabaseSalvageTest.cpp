// The salvage of a damaged history where the rowids leave gaps: a damaged record or page before,
// behind or between long runs of unused rowids costs only what SQLite itself cannot read. A file
// too large to copy at once goes over in steps, with the store's other work between them.

#include "HistoryManagerTest.h"

#include "common/LogSink.h"
#include "common/Logger.h"
#include "managers/HistoryDatabaseLockWait.h"
#include "managers/HistoryDatabaseSalvage.h"
#include "support/LogCapture.h"

#include <QFile>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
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

// Holds the thread that writes a log line beginning with `start` (the first time one comes)
// until released, or until this goes: what the test asks of the store meanwhile is queued behind
// the task that wrote the line and ahead of all that task queues afterwards. While it holds, no
// other thread can log.
class HoldAtLine {
public:
    explicit HoldAtLine(const QString& start)
        : sink_(std::make_shared<Sink>(start)) {
        Logger::addSink(sink_);
    }
    ~HoldAtLine() {
        release();
        Logger::removeSink(sink_);
    }
    HoldAtLine(const HoldAtLine&) = delete;
    HoldAtLine& operator=(const HoldAtLine&) = delete;

    // False when the line has not come within a bound in real time.
    bool reached() {
        std::unique_lock lock(sink_->mutex);
        return sink_->changed.wait_for(lock, std::chrono::seconds(30),
                                       [this] { return sink_->reached; });
    }
    void release() {
        std::lock_guard lock(sink_->mutex);
        sink_->released = true;
        sink_->changed.notify_all();
    }

private:
    struct Sink : LogSink {
        explicit Sink(QString line)
            : start(std::move(line)) {}
        void write(const LogRecord& record) override {
            if (!record.unredactedMessage.startsWith(start))
                return;
            std::unique_lock lock(mutex);
            if (reached)
                return;
            reached = true;
            changed.notify_all();
            changed.wait(lock, [this] { return released; });
        }
        const QString start;
        std::mutex mutex;
        std::condition_variable changed;
        bool reached = false;
        bool released = false;
    };
    std::shared_ptr<Sink> sink_;
};

struct Readable {
    double createdAt = 0;
    std::int64_t rowid = 0;
};

// Each row SQLite can read from the history at `path`, looked up by its rowid (from 1 to
// `rowids`), by its id.
std::map<QString, Readable> readableRows(const QString& path, std::int64_t rowids) {
    std::map<QString, Readable> rows;
    test::RawDatabase raw(path);
    sqlite3_stmt* stmt = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(raw.handle(), "SELECT id, created_at FROM history WHERE rowid = ?",
                                 -1, &stmt, nullptr),
              SQLITE_OK);
    for (std::int64_t rowid = 1; stmt && rowid <= rowids; ++rowid) {
        sqlite3_reset(stmt);
        sqlite3_bind_int64(stmt, 1, rowid);
        if (sqlite3_step(stmt) == SQLITE_ROW)
            rows[QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)))] = {
                sqlite3_column_double(stmt, 1), rowid};
    }
    sqlite3_finalize(stmt);
    return rows;
}

// The ids of the rows of the history at `path` (each as often as it is there).
std::multiset<QString> storedIds(const QString& path) {
    std::multiset<QString> ids;
    test::RawDatabase raw(path);
    sqlite3_stmt* stmt = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(raw.handle(), "SELECT id FROM history", -1, &stmt, nullptr),
              SQLITE_OK);
    while (stmt && sqlite3_step(stmt) == SQLITE_ROW)
        ids.insert(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0))));
    sqlite3_finalize(stmt);
    return ids;
}

// `count` rows of `length` characters each ("row <i> xxx…"), created one second apart from
// `createdAt` on, in one transaction.
void insertLongRows(test::RawDatabase& raw, int count, int length, double createdAt) {
    raw.exec("BEGIN");
    for (int i = 0; i < count; ++i)
        raw.insert(HistoryEntry::uuidText(QUuid::createUuid()),
                   QStringLiteral("row %1 ").arg(i) + QString(length, u'x'), createdAt + i);
    raw.exec("COMMIT");
}

// Overwrites the leaf page of the history table that lies `share` of the way through its rowids.
void damageLeafAt(const QString& path, double share) {
    const std::vector<std::int64_t> leaves = test::RawDatabase(path).leafPagesInKeyOrder("history");
    ASSERT_GT(leaves.size(), 1u);
    const auto at = static_cast<std::size_t>(share * static_cast<double>(leaves.size()));
    test::damagePages(path, {leaves[std::min(at, leaves.size() - 1)]});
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

// A damaged history far larger than one step of the salvage reads (in rows, or in the pages of
// long rows) goes over in steps, each bounded by its work: what the store is asked meanwhile is
// done between two steps, not after the whole file, and still every row SQLite can read is
// copied, within the row limit, which applies once the copy is over. A clear asked for meanwhile
// is not undone by the steps that follow it.
TEST_F(HistoryManagerTest, ALargeSalvageGoesInStepsWithOtherWorkBetween) {
    constexpr int manyRows = HistoryDatabaseSalvage::stepRows + 500;
    // Rows of 1 MB: a step reads about 8 of them.
    constexpr int longRows = 24;
    constexpr int longText = 1 << 20;
    const struct {
        const char* name;
        int rows;
        int textLength;
        bool clearMeanwhile;
    } cases[] = {
        {"more rows than a step reads", manyRows, 0, false},
        {"more pages than a step reads", longRows, longText, false},
        {"a clear asked for meanwhile", manyRows, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        folder = test::TestEnvironment::makeFolder(QStringLiteral("large-salvage"));
        prepareRows([&](test::RawDatabase& raw) {
            if (c.textLength == 0)
                raw.insertMany(c.rows, nowSeconds() - 1e6);
            else
                insertLongRows(raw, c.rows, c.textLength, nowSeconds() - 1e6);
        });
        damageLeafAt(dbPath(), 0.8);
        const std::map<QString, Readable> readable = readableRows(dbPath(), c.rows);
        ASSERT_LT(readable.size(), static_cast<std::size_t>(c.rows));
        // The text of the last row that can be read ("row <i>", each i once), which goes over
        // with the last step.
        const auto last = std::max_element(readable.begin(), readable.end(), [](auto& a, auto& b) {
            return a.second.rowid < b.second.rowid;
        });
        const QString lastText = QStringLiteral("row %1").arg(last->second.rowid - 1);

        std::optional<QList<HistoryEntry>> foundMeanwhile;
        {
            HoldAtLine hold(QStringLiteral("履歴データベースを開きました: ") + dbPath());
            open();
            ASSERT_TRUE(hold.reached());
            manager->search(lastText, [&](QList<HistoryEntry> found) { foundMeanwhile = found; });
            if (c.clearMeanwhile)
                manager->clearAll();
            else
                manager->addEntry(QStringLiteral("during"));
        }
        ASSERT_TRUE(sched.runUntil([&] { return foundMeanwhile.has_value(); }));
        manager->waitUntilIdle();

        test::RawDatabase now(dbPath());
        if (c.clearMeanwhile) {
            EXPECT_EQ(now.queryInt("SELECT COUNT(*) FROM history"), 0);
            ASSERT_TRUE(sched.runUntil([&] {
                manager->waitUntilIdle();
                return manager->totalCount() == 0 && !manager->isLoading();
            }));
            EXPECT_TRUE(manager->entries().isEmpty());
            manager.reset();
            continue;
        }
        EXPECT_TRUE(foundMeanwhile->isEmpty()) << "a search was answered only after the copy";
        EXPECT_EQ(search(lastText).size(), 1);
        EXPECT_GT(now.queryInt("SELECT COUNT(*) FROM history WHERE rowid > "
                               "(SELECT rowid FROM history WHERE text = 'during')"),
                  0)
            << "the dictation made meanwhile was stored only after the whole copy";

        // The newest rows, up to the limit with the dictation made meanwhile.
        std::vector<std::pair<double, QString>> byAge;
        for (const auto& [id, row] : readable)
            byAge.emplace_back(row.createdAt, id);
        std::sort(byAge.rbegin(), byAge.rend());
        byAge.resize(
            std::min(byAge.size(), static_cast<std::size_t>(HistoryManager::rowLimit - 1)));
        std::multiset<QString> expected;
        for (const auto& row : byAge)
            expected.insert(row.second);
        std::multiset<QString> copied = storedIds(dbPath());
        const auto during =
            now.queryText("SELECT id FROM history WHERE text = 'during'").value_or(QString());
        ASSERT_EQ(copied.count(during), 1u);
        copied.erase(during);
        EXPECT_EQ(copied.size(), expected.size());
        EXPECT_TRUE(copied == expected) << "the copied rows differ from the newest readable ones";
        // The count and the first page follow the whole copy.
        const auto total = static_cast<std::int64_t>(expected.size()) + 1;
        ASSERT_TRUE(sched.runUntil([&] {
            manager->waitUntilIdle();
            return manager->totalCount() == total && !manager->isLoading();
        }));
        ASSERT_FALSE(manager->entries().isEmpty());
        EXPECT_EQ(manager->entries().front().text, QStringLiteral("during"));
        EXPECT_EQ(manager->entries().size(), std::min<qsizetype>(total, 50));
        manager.reset();
    }
}

// A salvage that finds the new database held by another program waits within the bound, then
// goes on once the lock is gone: the rows of the step it could not commit are copied then, each
// once, and none is lost.
TEST_F(HistoryManagerTest, ASalvageHeldUpByALockGoesOnOnceItIsGone) {
    constexpr int rows = 2000;
    prepareRows([&](test::RawDatabase& raw) { raw.insertMany(rows, nowSeconds() - 1e6); });
    damageLeafAt(dbPath(), 0.5);
    const std::map<QString, Readable> readable = readableRows(dbPath(), rows);
    ASSERT_LT(readable.size(), static_cast<std::size_t>(rows));
    test::LogCapture logs;
    const auto logged = [&](LogLevel level, const QString& line) {
        return sched.runUntil(
            [&] { return logs.contains(QStringLiteral("History"), level, line + dbPath()); });
    };

    std::optional<test::RawDatabase> other;
    {
        HoldAtLine hold(QStringLiteral("履歴データベースを開きました: ") + dbPath());
        open();
        ASSERT_TRUE(hold.reached());
        // The new database, made in the damaged one's place; its first step comes next.
        other.emplace(dbPath());
        other->exec("BEGIN IMMEDIATE;");
    }
    ASSERT_TRUE(
        logged(LogLevel::Debug,
               QStringLiteral("履歴データベースが他のプログラムに使われています。待機します: ")));
    sched.advance(HistoryDatabaseLockWait::bound);
    ASSERT_TRUE(logged(LogLevel::Info, QStringLiteral("履歴データベースが他のプログラムに使われて"
                                                      "いるため、後でもう一度試みます: ")));
    manager->waitUntilIdle();
    EXPECT_EQ(other->queryInt("SELECT COUNT(*) FROM history"), 0);
    other->exec("COMMIT;");
    other.reset();

    sched.advance(HistoryDatabaseLockWait::retryAfter);
    const auto total = static_cast<std::int64_t>(readable.size());
    ASSERT_TRUE(sched.runUntil([&] {
        manager->waitUntilIdle();
        return manager->totalCount() == total && !manager->isLoading();
    }));
    std::multiset<QString> expected;
    for (const auto& row : readable)
        expected.insert(row.first);
    EXPECT_TRUE(storedIds(dbPath()) == expected) << "rows lost or copied twice";
    EXPECT_EQ(manager->entries().size(), 50);
}

// The end of the program during a long salvage stops it after the current step: the rows copied
// by then stay in the new database, the rest in the damaged file, which is left as it was, and
// the log says where they are. The next start takes the new database as it is.
TEST_F(HistoryManagerTest, TheEndDuringASalvageLeavesTheRestInTheDamagedFile) {
    // Rows of 1 MB, more than two steps read (and far fewer than the row limit).
    constexpr int rows = 24;
    prepareRows(
        [&](test::RawDatabase& raw) { insertLongRows(raw, rows, 1 << 20, nowSeconds() - 1e6); });
    damageLeafAt(dbPath(), 0.5);
    const std::map<QString, Readable> readable = readableRows(dbPath(), rows);
    const QByteArray damaged = readWhole(dbPath());
    test::LogCapture logs;

    {
        // The end of the first step, before the next is queued.
        HoldAtLine hold(QStringLiteral("損傷した履歴データベースから"));
        open();
        ASSERT_TRUE(hold.reached());
        std::thread ending([this] { manager->shutdown(); });
        // Refused work says the end has begun (a refused page load is over at once).
        const bool ended = sched.runUntil([&] {
            manager->loadEntries(50, 0);
            return !manager->isLoading();
        });
        hold.release();
        ending.join();
        ASSERT_TRUE(ended);
    }

    const std::multiset<QString> copied = storedIds(dbPath());
    EXPECT_GT(copied.size(), 0u);
    EXPECT_LT(copied.size(), readable.size()) << "the end waited for the whole copy";
    for (const QString& id : copied)
        EXPECT_EQ(readable.count(id), copied.count(id)) << id.toStdString();
    const QString stamp = sched.currentDateTime().toUTC().toString("yyyyMMdd'T'HHmmss'Z'");
    const QString aside = dbPath() + QStringLiteral(".unreadable-") + stamp;
    EXPECT_EQ(readWhole(aside), damaged) << "the damaged file was changed";
    EXPECT_TRUE(logs.contains(
        QStringLiteral("History"), LogLevel::Info,
        QStringLiteral(
            "損傷した履歴データベースから%1件の履歴を移したところで、移すのをやめました。"
            "残りは移していません: %2")
            .arg(copied.size())
            .arg(aside)))
        << logs.lines().join('\n').toStdString();

    openSettled();
    EXPECT_EQ(manager->totalCount(), static_cast<std::int64_t>(copied.size()));
    EXPECT_TRUE(storedIds(dbPath()) == copied);
}
