// The store's lifetime: shutdown, results for a store that is gone, and the shared store.

#include "HistoryManagerTest.h"

#include "common/AppPaths.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTimer>

#include <gtest/gtest.h>

#include <mutex>

using namespace quillory;
using quillory::test::HistoryManagerTest;
using quillory::test::textsOf;

// An add accepted before shutdown is written before shutdown returns, so the raw count is 1 even
// before runPending delivers the result to entries(). After shutdown, adds, loads, stats and
// searches are refused, yet each completion still runs: stats comes back default-constructed and
// search returns empty.
TEST_F(HistoryManagerTest, ShutdownDrainsThenRefusesWork) {
    openSettled();
    manager->addEntry(QStringLiteral("queued before shutdown"));
    manager->shutdown();
    // What was accepted ran before the connection closed.
    EXPECT_EQ(test::RawDatabase(dbPath()).queryInt("SELECT COUNT(*) FROM history"), 1);
    sched.runPending();
    EXPECT_EQ(manager->entries().size(), 1);

    manager->addEntry(QStringLiteral("after shutdown"));
    manager->loadEntries(50, 0);
    EXPECT_FALSE(manager->isLoading());
    std::optional<HistoryManager::DatabaseStats> stats;
    manager->fetchDatabaseStats([&](HistoryManager::DatabaseStats s) { stats = s; });
    const auto found = search(QStringLiteral("queued"));
    // The stats completion must still be called after shutdown, or this assertion fails.
    ASSERT_TRUE(sched.runUntil([&] { return stats.has_value(); }));
    EXPECT_TRUE(found.isEmpty());
    EXPECT_EQ(*stats, HistoryManager::DatabaseStats());
    manager->shutdown(); // idempotent
    // The second shutdown leaves the stored row alone.
    EXPECT_EQ(test::RawDatabase(dbPath()).queryInt("SELECT COUNT(*) FROM history"), 1);
}

TEST_F(HistoryManagerTest, EachAddReportsWhetherItsRowWasWritten) {
    // The trigger aborts any insert whose text is 'refused', so that row's write fails inside the
    // database.
    prepareRows([](test::RawDatabase& raw) {
        raw.exec("CREATE TRIGGER refuse BEFORE INSERT ON history WHEN NEW.text = 'refused' "
                 "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    });
    openSettled();
    // The mutex guards reports, so completions can append to it from any thread.
    std::mutex mutex;
    QStringList reports;
    auto add = [&](const QString& text) {
        manager->addEntry(text, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                          [&, text](bool saved) {
                              std::lock_guard lock(mutex);
                              reports << text + (saved ? " saved" : " not saved");
                          });
    };
    add(QStringLiteral("stored"));
    add(QStringLiteral("refused"));
    settle();
    manager->shutdown();
    add(QStringLiteral("after shutdown"));
    // The report for the add after shutdown is already there, with no settle, and says "not
    // saved". Only the first row was stored.
    EXPECT_EQ(reports,
              (QStringList{"stored saved", "refused not saved", "after shutdown not saved"}));
    EXPECT_EQ(test::RawDatabase(dbPath()).queryInt("SELECT COUNT(*) FROM history"), 1);
}

// Destroying the manager drains its queue, and the results meant for the main thread are still
// pending. Running them afterwards must neither touch the destroyed store nor drop the caller's
// completion, which sees the entry added before the search.
TEST_F(HistoryManagerTest, ResultsForADestroyedStoreAreDropped) {
    openSettled();
    manager->addEntry(QStringLiteral("in flight"));
    manager->loadEntries(50, 0);
    std::optional<QList<HistoryEntry>> found;
    manager->search(QStringLiteral("in"), [&](QList<HistoryEntry> r) { found = std::move(r); });
    manager.reset(); // drains the queue; its main-thread results are now pending
    sched.runPending();
    // The caller's completion still runs once; nothing touched the destroyed store.
    ASSERT_TRUE(found);
    EXPECT_EQ(textsOf(*found), (QStringList{"in flight"}));
}

// shared() returns the same instance each time, with its database and audio folder under
// AppPaths::dataFolder(), and the audio folder already exists.
TEST_F(HistoryManagerTest, TheSharedStoreLivesInTheDataFolder) {
    HistoryManager& shared = HistoryManager::shared();
    EXPECT_EQ(&shared, &HistoryManager::shared());
    EXPECT_EQ(shared.databasePath(), AppPaths::dataFolder() + QStringLiteral("/history.db"));
    EXPECT_EQ(shared.audioDirectoryPath(),
              AppPaths::dataFolder() + QStringLiteral("/audio_history"));
    EXPECT_TRUE(QFileInfo(shared.audioDirectoryPath()).isDir());
    shared.waitUntilIdle();
    sched.runPending();
    EXPECT_FALSE(shared.isLoading());
}

// The event loop returning is not the end of the store: the program's end still saves the
// dictation it was recognising then, and shuts the store down itself.
TEST_F(HistoryManagerTest, TheSharedStoreOutlivesTheEventLoopUntilTheProgramShutsItDown) {
    HistoryManager& shared = HistoryManager::shared();
    shared.waitUntilIdle();
    sched.runPending();
    // Quitting goes through the real event loop.
    QTimer::singleShot(0, QCoreApplication::instance(), [] { QCoreApplication::quit(); });
    QCoreApplication::exec();

    // The text is pasted into the SQL. It is safe here only because the callers pass fixed
    // literals without quotes.
    const auto count = [&](const char* text) {
        return test::RawDatabase(shared.databasePath())
            .queryInt(QStringLiteral("SELECT COUNT(*) FROM history WHERE text = '%1'")
                          .arg(QString::fromLatin1(text))
                          .toUtf8()
                          .constData());
    };
    shared.addEntry(QStringLiteral("after the loop"));
    shared.waitUntilIdle();
    // After the event loop has returned, the shared store still writes new entries, until
    // shutdown() stops it.
    EXPECT_EQ(count("after the loop"), 1);
    shared.shutdown();
    shared.addEntry(QStringLiteral("after the shutdown"));
    shared.waitUntilIdle();
    EXPECT_EQ(count("after the shutdown"), 0);
}
