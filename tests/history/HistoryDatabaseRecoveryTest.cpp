// A database that cannot be opened, is damaged or is no database at all; and its privacy.

#include "HistoryManagerTest.h"

#include "support/LogCapture.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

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
// clear error line, and the history goes on in a new database from this start on.
TEST_F(HistoryManagerTest, AnUnusableDatabaseIsKeptAsideWholeAndReplaced) {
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
             std::vector<std::int64_t> leaves = test::RawDatabase(dbPath()).leafPages("history");
             ASSERT_GT(leaves.size(), 20u);
             const std::size_t middle = leaves.size() / 2;
             test::damagePages(dbPath(), std::vector<std::int64_t>(leaves.begin() + middle - 3,
                                                                   leaves.begin() + middle + 3));
         },
         [&](const QString& aside) {
             EXPECT_GT(QFileInfo(aside).size(), 20 * 4096) << "the whole file, as it was";
         }},
        {"a database with an index entry changed in place",
         [&] {
             prepareRows([&](test::RawDatabase& raw) { raw.insertMany(200, nowSeconds() - 1e5); });
             test::changeIndexedIdInPlace(dbPath());
             // Only the comparison of each index with its table finds this.
             EXPECT_EQ(test::RawDatabase(dbPath()).queryText("PRAGMA quick_check"),
                       QStringLiteral("ok"));
         },
         [&](const QString& aside) {
             EXPECT_EQ(test::RawDatabase(aside).queryInt("SELECT COUNT(*) FROM history"), 200);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        folder = test::TestEnvironment::makeFolder(QStringLiteral("unusable"));
        c.arrange();
        test::LogCapture logs;
        openSettled();

        const QString stamp = sched.currentDateTime().toUTC().toString("yyyyMMdd'T'HHmmss'Z'");
        c.expectKept(dbPath() + QStringLiteral(".unreadable-") + stamp);
        const QStringList errors = logs.messages(QStringLiteral("History"), LogLevel::Error);
        ASSERT_EQ(errors.size(), 1) << logs.lines().join('\n').toStdString();
        EXPECT_TRUE(errors[0].contains(dbPath())) << errors[0].toStdString();
        EXPECT_TRUE(manager->entries().isEmpty());
        EXPECT_EQ(manager->totalCount(), 0);

        manager->addEntry(QStringLiteral("kept"));
        restart();
        EXPECT_EQ(textsOf(manager->entries()), QStringList{QStringLiteral("kept")});
        EXPECT_EQ(manager->totalCount(), 1);
        EXPECT_EQ(logs.messages(QStringLiteral("History"), LogLevel::Error).size(), 1);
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
