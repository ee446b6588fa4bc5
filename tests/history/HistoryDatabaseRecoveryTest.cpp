// A database that cannot be opened, is damaged or is no database at all; and its privacy.

#include "HistoryManagerTest.h"

#include "support/LogCapture.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <gtest/gtest.h>

#include <map>

#include <sys/stat.h>
#include <unistd.h>

using namespace quillory;
using quillory::test::HistoryManagerTest;
using quillory::test::textsOf;
using quillory::test::writeFile;

// One clear error (the path and why) when the database cannot be opened, not one per dictation.
TEST_F(HistoryManagerTest, AnUnopenableDatabaseTakesEveryFailurePath) {
    // The data folder lies below a file: nothing can be created there, the open fails.
    writeFile(folder + QStringLiteral("/plain-file"));
    folder += QStringLiteral("/plain-file/Quillory");
    test::LogCapture logs;
    open();
    settle();
    const QStringList openErrors = logs.messages(QStringLiteral("History"), LogLevel::Error);
    ASSERT_EQ(openErrors.size(), 1) << logs.lines().join('\n').toStdString();
    EXPECT_TRUE(openErrors[0].startsWith(QStringLiteral("履歴データベースを開けませんでした: ") +
                                         dbPath() + QStringLiteral(" (")))
        << openErrors[0].toStdString();
    EXPECT_FALSE(openErrors[0].endsWith(QStringLiteral("14"))) << "a reason, not a bare number";
    EXPECT_FALSE(manager->isLoading());

    for (int i = 0; i < 3; ++i)
        manager->addEntry(QStringLiteral("lost"));
    manager->updateFeedback(QUuid::createUuid(), HistoryEntry::Feedback::Positive);
    manager->deleteEntry(QUuid::createUuid());
    manager->clearAll();
    std::optional<HistoryManager::DatabaseStats> stats;
    manager->fetchDatabaseStats([&](HistoryManager::DatabaseStats s) { stats = s; });
    const auto found = search(QStringLiteral("lost"));
    ASSERT_TRUE(sched.runUntil([&] { return stats.has_value(); }));

    EXPECT_TRUE(found.isEmpty());
    EXPECT_EQ(*stats, HistoryManager::DatabaseStats());
    EXPECT_TRUE(manager->entries().isEmpty());
    EXPECT_EQ(manager->totalCount(), 0);
    EXPECT_EQ(logs.messages(QStringLiteral("History"), LogLevel::Error), openErrors);
}

// A damaged database is kept aside with its journal files, and the history goes on in a new one.
TEST_F(HistoryManagerTest, ADamagedDatabaseIsMovedAsideAndANewOneTakesOver) {
    const QByteArray garbage = QByteArray("this is no database\n").repeated(300);
    writeFile(dbPath(), garbage);
    writeFile(dbPath() + QStringLiteral("-journal"), "journal");
    test::LogCapture logs;
    openSettled();

    const QString stamp = sched.currentDateTime().toUTC().toString("yyyyMMdd'T'HHmmss'Z'");
    QFile aside(dbPath() + QStringLiteral(".unreadable-") + stamp);
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    EXPECT_EQ(aside.readAll(), garbage);
    EXPECT_TRUE(QFileInfo::exists(dbPath() + QStringLiteral("-journal.unreadable-") + stamp));
    const QStringList errors = logs.messages(QStringLiteral("History"), LogLevel::Error);
    ASSERT_EQ(errors.size(), 1) << logs.lines().join('\n').toStdString();
    EXPECT_TRUE(errors[0].contains(dbPath())) << errors[0].toStdString();

    manager->addEntry(QStringLiteral("kept"));
    restart();
    EXPECT_EQ(textsOf(manager->entries()), QStringList{QStringLiteral("kept")});
    EXPECT_EQ(logs.messages(QStringLiteral("History"), LogLevel::Error).size(), 1);
}

// What sits where the database should be and cannot serve as one is kept aside whole, with one
// clear error line, and the history goes on in a new database from this start on, with the rows
// that could still be read from a damaged one. A link is kept aside as a link: what it names is
// never written, nor created where it names nothing.
TEST_F(HistoryManagerTest, AnUnusableDatabaseIsKeptAsideWholeAndReplaced) {
    // The rows the new database starts with; set by the cases that have readable rows.
    std::int64_t kept = 0;
    // A file of the user's elsewhere that a link in the database's place names.
    QString elsewhere;
    QByteArray elsewhereHolds;
    const auto contentOf = [](const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const struct {
        const char* name;
        std::function<void()> arrange;
        std::function<void(const QString& aside)> expectKept;
    } cases[] = {
        {"a folder",
         [&] {
             QDir().mkpath(dbPath() + QStringLiteral("/inside"));
             writeFile(dbPath() + QStringLiteral("/inside/note"), "mine");
         },
         [](const QString& aside) {
             QFile note(aside + QStringLiteral("/inside/note"));
             ASSERT_TRUE(note.open(QIODevice::ReadOnly));
             EXPECT_EQ(note.readAll(), "mine");
         }},
        {"an empty file, not made by this start", [&] { writeFile(dbPath(), QByteArray()); },
         [](const QString& aside) {
             EXPECT_TRUE(QFileInfo(aside).isFile());
             EXPECT_EQ(QFileInfo(aside).size(), 0);
         }},
        {"a database with six pages overwritten in the middle",
         [&] {
             prepareRows([&](test::RawDatabase& raw) { raw.insertMany(3000, nowSeconds() - 1e5); });
             test::RawDatabase raw(dbPath());
             std::vector<std::int64_t> leaves = raw.leafPages("history");
             ASSERT_GT(leaves.size(), 20u);
             const std::size_t middle = leaves.size() / 2;
             const std::vector<std::int64_t> damaged(leaves.begin() + middle - 3,
                                                     leaves.begin() + middle + 3);
             kept = 3000;
             for (const std::int64_t page : damaged)
                 kept -= raw.cellCount(page);
             test::damagePages(dbPath(), damaged);
         },
         [&](const QString& aside) {
             EXPECT_GT(QFileInfo(aside).size(), 20 * 4096) << "the whole file, as it was";
         }},
        {"a database with an index entry changed in place",
         [&] {
             prepareRows([&](test::RawDatabase& raw) { raw.insertMany(200, nowSeconds() - 1e5); });
             test::changeIndexedIdInPlace(dbPath());
             kept = 200; // the table itself is whole
             // Only the comparison of each index with its table finds this.
             EXPECT_EQ(test::RawDatabase(dbPath()).queryText("PRAGMA quick_check"),
                       QStringLiteral("ok"));
         },
         [&](const QString& aside) {
             EXPECT_EQ(test::RawDatabase(aside).queryInt("SELECT COUNT(*) FROM history"), 200);
         }},
        {"a link to another program's database",
         [&] {
             test::RawDatabase(elsewhere).exec(
                 "CREATE TABLE notes (text TEXT); INSERT INTO notes VALUES ('mine');");
             elsewhereHolds = contentOf(elsewhere);
             ASSERT_TRUE(QFile::link(elsewhere, dbPath()));
         },
         [&](const QString& aside) {
             EXPECT_EQ(QFileInfo(aside).symLinkTarget(), elsewhere);
             EXPECT_EQ(contentOf(elsewhere), elsewhereHolds);
         }},
        {"a dangling link", [&] { ASSERT_TRUE(QFile::link(elsewhere, dbPath())); },
         [&](const QString& aside) {
             EXPECT_EQ(QFileInfo(aside).symLinkTarget(), elsewhere);
             EXPECT_FALSE(QFileInfo::exists(elsewhere));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        folder = test::TestEnvironment::makeFolder(QStringLiteral("unusable"));
        elsewhere = test::TestEnvironment::makeFolder(QStringLiteral("elsewhere")) +
                    QStringLiteral("/theirs.db");
        kept = 0;
        c.arrange();
        test::LogCapture logs;
        openSettled();

        const QString stamp = sched.currentDateTime().toUTC().toString("yyyyMMdd'T'HHmmss'Z'");
        c.expectKept(dbPath() + QStringLiteral(".unreadable-") + stamp);
        const QStringList errors = logs.messages(QStringLiteral("History"), LogLevel::Error);
        ASSERT_EQ(errors.size(), 1) << logs.lines().join('\n').toStdString();
        EXPECT_TRUE(errors[0].contains(dbPath())) << errors[0].toStdString();
        EXPECT_EQ(manager->entries().size(), std::min<std::int64_t>(kept, 50));
        EXPECT_EQ(manager->totalCount(), kept);

        manager->addEntry(QStringLiteral("kept"));
        restart();
        ASSERT_FALSE(manager->entries().isEmpty());
        EXPECT_EQ(manager->entries().front().text, QStringLiteral("kept"));
        EXPECT_EQ(manager->totalCount(), kept + 1);
        EXPECT_EQ(logs.messages(QStringLiteral("History"), LogLevel::Error).size(), 1);
        manager.reset();
    }
}

// A damaged page costs the rows on it, not the history: every row that can still be read goes
// into the new database as it was (id, text, time), the damaged file stays aside untouched.
TEST_F(HistoryManagerTest, ADamagedDatabaseKeepsEveryRowThatCanStillBeRead) {
    constexpr int rows = 2000;
    // Which leaf page of the table is hit, and how.
    enum class Damage { Overwritten, FreeSpaceCountBitFlipped };
    const struct {
        const char* name;
        std::function<std::int64_t(const std::vector<std::int64_t>& leaves)> page;
        Damage damage;
    } cases[] = {
        {"a page in the middle overwritten", [](const auto& l) { return l[l.size() / 2]; },
         Damage::Overwritten},
        {"the first page overwritten", [](const auto& l) { return l.front(); },
         Damage::Overwritten},
        {"the last page overwritten", [](const auto& l) { return l.back(); }, Damage::Overwritten},
        // Harmless to every row, but the check at open finds it.
        {"one bit of a page's free-space count", [](const auto& l) { return l[l.size() / 2]; },
         Damage::FreeSpaceCountBitFlipped},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        folder = test::TestEnvironment::makeFolder(QStringLiteral("salvage"));
        prepareRows([&](test::RawDatabase& raw) { raw.insertMany(rows, nowSeconds() - 1e5); });
        // Every row as stored, by id.
        std::map<QString, std::pair<QString, double>> before;
        std::int64_t lost = 0;
        {
            test::RawDatabase raw(dbPath());
            sqlite3_stmt* stmt = nullptr;
            ASSERT_EQ(sqlite3_prepare_v2(raw.handle(), "SELECT id, text, created_at FROM history",
                                         -1, &stmt, nullptr),
                      SQLITE_OK);
            while (sqlite3_step(stmt) == SQLITE_ROW)
                before[QString::fromUtf8(
                    reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)))] = {
                    QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1))),
                    sqlite3_column_double(stmt, 2)};
            sqlite3_finalize(stmt);
            const std::int64_t page = c.page(raw.leafPages("history"));
            if (c.damage == Damage::Overwritten) {
                lost = raw.cellCount(page);
                ASSERT_GT(lost, 0);
                test::damagePages(dbPath(), {page});
            } else {
                QFile file(dbPath());
                ASSERT_TRUE(file.open(QIODevice::ReadWrite));
                // Byte 7 of a leaf page's header counts its fragmented free bytes.
                ASSERT_TRUE(file.seek((page - 1) * 4096 + 7));
                const char flipped = static_cast<char>(file.read(1).at(0) ^ 0x01);
                ASSERT_TRUE(file.seek((page - 1) * 4096 + 7));
                ASSERT_EQ(file.write(&flipped, 1), 1);
            }
        }
        QFile original(dbPath());
        ASSERT_TRUE(original.open(QIODevice::ReadOnly));
        const QByteArray damagedBytes = original.readAll();
        original.close();
        test::LogCapture logs;
        openSettled();

        test::RawDatabase now(dbPath());
        EXPECT_EQ(now.queryInt("SELECT COUNT(*) FROM history"), rows - lost);
        sqlite3_stmt* stmt = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(now.handle(), "SELECT id, text, created_at FROM history", -1,
                                     &stmt, nullptr),
                  SQLITE_OK);
        int unchanged = 0;
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            const auto found = before.find(
                QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0))));
            if (found != before.end() &&
                found->second.first == QString::fromUtf8(reinterpret_cast<const char*>(
                                           sqlite3_column_text(stmt, 1))) &&
                found->second.second == sqlite3_column_double(stmt, 2))
                ++unchanged;
        }
        sqlite3_finalize(stmt);
        EXPECT_EQ(unchanged, rows - lost);
        EXPECT_EQ(manager->totalCount(), rows - lost);
        ASSERT_EQ(manager->entries().size(), 50);

        const QString stamp = sched.currentDateTime().toUTC().toString("yyyyMMdd'T'HHmmss'Z'");
        QFile aside(dbPath() + QStringLiteral(".unreadable-") + stamp);
        ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
        EXPECT_EQ(aside.readAll(), damagedBytes) << "kept aside as it was";
        EXPECT_EQ(logs.messages(QStringLiteral("History"), LogLevel::Error).size(), 1)
            << logs.lines().join('\n').toStdString();
        manager.reset();
    }
}

// Only the user may read the history, whatever the umask; an older database is narrowed.
TEST_F(HistoryManagerTest, DatabaseAndFolderArePrivate) {
    const auto modeOf = [](const QString& path) {
        struct stat info {};
        EXPECT_EQ(stat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
        return info.st_mode & 0777;
    };
    folder += QStringLiteral("/data/Quillory");
    const mode_t savedMask = umask(022);
    openSettled();
    manager->addEntry(QStringLiteral("secret"));
    settle();
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(modeOf(audioPath()), 0700u);
    EXPECT_EQ(modeOf(dbPath()), 0600u);
    {
        // A journal made by SQLite takes the database's permissions.
        test::RawDatabase raw(dbPath());
        raw.exec("BEGIN; INSERT INTO history (id, text, created_at) VALUES ('x', 'y', 0);");
        EXPECT_EQ(modeOf(dbPath() + QStringLiteral("-journal")), 0600u);
        raw.exec("ROLLBACK;");
    }
    manager.reset();
    ASSERT_EQ(chmod(QFile::encodeName(dbPath()).constData(), 0644), 0);
    openSettled();
    umask(savedMask);
    EXPECT_EQ(modeOf(dbPath()), 0600u);
}

// A sound page between two long runs of damaged ones: every row SQLite can still read, asked for
// by its rowid, is copied over, the rows of that page and of the pages after the second run
// alike.
TEST_F(HistoryManagerTest, ASalvageCopiesASoundPageBetweenLongDamagedRuns) {
    constexpr int rows = 10000;
    prepareRows([&](test::RawDatabase& raw) { raw.insertMany(rows, nowSeconds() - 1e6); });
    std::vector<std::int64_t> leaves = test::RawDatabase(dbPath()).leafPagesInKeyOrder("history");
    ASSERT_GT(leaves.size(), 120u);
    // Two runs of damaged leaves (by their place in rowid order) with one sound leaf between
    // them; the first run alone spans more rowids than a page holds many times over.
    const std::pair<std::size_t, std::size_t> runs[] = {{5, 72}, {73, 103}};
    std::vector<std::int64_t> damaged;
    for (const auto& [first, end] : runs)
        damaged.insert(damaged.end(), leaves.begin() + first, leaves.begin() + end);
    test::damagePages(dbPath(), damaged);

    // What SQLite still reads: each row looked up by its rowid (ours are 1 to 10,000).
    QSet<QString> readable;
    {
        test::RawDatabase raw(dbPath());
        sqlite3_stmt* stmt = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(raw.handle(), "SELECT id FROM history WHERE rowid = ?", -1,
                                     &stmt, nullptr),
                  SQLITE_OK);
        for (int rowid = 1; rowid <= rows; ++rowid) {
            sqlite3_reset(stmt);
            sqlite3_bind_int(stmt, 1, rowid);
            if (sqlite3_step(stmt) == SQLITE_ROW)
                readable.insert(
                    QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0))));
        }
        sqlite3_finalize(stmt);
    }
    ASSERT_GT(readable.size(), 0);
    ASSERT_LT(readable.size(), rows);
    openSettled();

    QSet<QString> copied;
    {
        test::RawDatabase now(dbPath());
        sqlite3_stmt* stmt = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(now.handle(), "SELECT id FROM history", -1, &stmt, nullptr),
                  SQLITE_OK);
        while (sqlite3_step(stmt) == SQLITE_ROW)
            copied.insert(
                QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0))));
        sqlite3_finalize(stmt);
    }
    EXPECT_EQ(copied.size(), readable.size());
    EXPECT_TRUE(copied == readable) << QSet<QString>(readable).subtract(copied).size()
                                    << " rows that can be read were not copied";
    EXPECT_EQ(manager->totalCount(), readable.size());
}
