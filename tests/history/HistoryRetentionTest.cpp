/*
 * Exercises the history store's retention rules and its statistics query against a real database
 * file: the row limit, trimming of the audio folder, logging when a count or delete fails, and the
 * today, week and month bounds. Each test builds its starting table through prepareRows. That
 * opens a manager once so the table exists, closes it, and writes rows over a second connection;
 * openSettled then opens a fresh manager on that file. settle waits for the manager's background
 * work, then runs the completions it posted to the virtual scheduler. Assertions after it see both
 * the table and the manager's in-memory state updated.
 */
#include "HistoryTestSupport.h"

#include "managers/HistoryManager.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"
#include "support/VirtualScheduler.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <gtest/gtest.h>

using namespace quillory;
using quillory::test::localTime;

namespace {

// A file of `size` bytes that takes no disk space.
void makeSparseFile(const QString& path, qint64 size) {
    QFile file(path);
    // ASSERT_* here only returns from this helper, so the calling test keeps running after a
    // failure; gtest still marks the test failed.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    // resize extends the empty file to the full length, so size walks see `size` bytes although
    // nothing is written.
    ASSERT_TRUE(file.resize(size));
}

class HistoryRetentionTest : public ::testing::Test {
protected:
    void SetUp() override { sched.setCurrentDateTime(localTime(2026, 1, 15, 10, 0)); }

    void openSettled() {
        // Constructing the manager starts its initial background work, which settle lets finish
        // before the test acts.
        manager = std::make_unique<HistoryManager>(folder);
        settle();
    }
    void settle() {
        // The worker must be idle first so that its completions are already posted when runPending
        // drains them.
        manager->waitUntilIdle();
        sched.runPending();
    }
    // Makes the table, then lets `arrange` add rows through a second connection.
    void prepareRows(const std::function<void(test::RawDatabase&)>& arrange) {
        openSettled();
        // The manager is released before the raw writes and stays null, so callers reopen it with
        // openSettled to load the arranged rows.
        manager.reset();
        test::RawDatabase raw(dbPath());
        arrange(raw);
    }
    std::int64_t rowCount() {
        // A separate connection on each call reads what was committed, independent of the
        // manager's own totalCount.
        return test::RawDatabase(dbPath()).queryInt("SELECT COUNT(*) FROM history");
    }
    QString dbPath() const { return folder + QStringLiteral("/history.db"); }
    QString audioPath() const { return folder + QStringLiteral("/audio_history"); }
    // Taken from the virtual clock, so inserted timestamps line up with the time the manager sees.
    double nowSeconds() const { return HistoryEntry::secondsSince1970(sched.currentDateTime()); }

    HistoryManager::DatabaseStats fetchStats() {
        std::optional<HistoryManager::DatabaseStats> stats;
        int calls = 0;
        // The callback must run exactly once. If the scheduler never delivers it, the test fails
        // and default-constructed stats are returned so the caller can go on.
        manager->fetchDatabaseStats([&](HistoryManager::DatabaseStats s) {
            ++calls;
            stats = s;
        });
        EXPECT_TRUE(sched.runUntil([&] { return stats.has_value(); }));
        EXPECT_EQ(calls, 1);
        return stats.value_or(HistoryManager::DatabaseStats());
    }

    // Members are destroyed in reverse order, so the manager goes before the scheduler that
    // delivers its completions and the zone the day bounds are computed in.
    test::ScopedTimeZone zone{"Asia/Tokyo"};
    test::VirtualScheduler sched;
    // Each fixture instance gets its own folder, so no test sees another's database or audio
    // files.
    QString folder = test::TestEnvironment::makeFolder(QStringLiteral("retention"));
    std::unique_ptr<HistoryManager> manager;
};

} // namespace

TEST_F(HistoryRetentionTest, RowLimit) {
    const struct {
        int rowsBefore;
        std::int64_t deleted;
    } cases[] = {{9999, 0}, {10000, 1}, {10050, 51}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rowsBefore);
        // A new folder per case gives each case an empty database.
        folder = test::TestEnvironment::makeFolder(QStringLiteral("rows"));
        const double oldest = nowSeconds() - 100000;
        // The start trims a table above the limit: rows beyond it come while the store runs (as
        // another program's writes would), so that the dictation meets them.
        const int atStart = std::min<int>(c.rowsBefore, HistoryManager::rowLimit);
        prepareRows([&](test::RawDatabase& raw) { raw.insertMany(atStart, oldest); });
        openSettled();
        if (c.rowsBefore > atStart)
            test::RawDatabase(dbPath()).insertMany(c.rowsBefore - atStart, oldest + atStart);
        test::LogCapture logs;
        manager->addEntry(QStringLiteral("newest"));
        settle();

        EXPECT_EQ(rowCount(), std::min<std::int64_t>(c.rowsBefore + 1, 10000));
        const QString deletedLine = QStringLiteral("古い履歴を削除しました: %1件").arg(c.deleted);
        // The deletion count is logged only when something was deleted.
        EXPECT_EQ(logs.contains(QStringLiteral("History"), LogLevel::Info, deletedLine),
                  c.deleted > 0);
        // The oldest rows went, and the store's count follows the table.
        test::RawDatabase raw(dbPath());
        // Rows are expected one second apart starting at `oldest`: with d rows deleted, the
        // smallest created_at left is oldest + d.
        EXPECT_EQ(raw.queryInt("SELECT MIN(created_at) FROM history"),
                  static_cast<std::int64_t>(oldest) + c.deleted);
        EXPECT_EQ(raw.queryInt("SELECT COUNT(*) FROM history WHERE text = 'newest'"), 1);
        // totalCount must follow the trim, not just count the adds.
        EXPECT_EQ(manager->totalCount(), rowCount());
        // The manager lets go of this case's database before the next case switches folders.
        manager.reset();
    }
}

// With every row loaded (the history page paged to the end), the rows the rule removes leave the
// loaded list too: no entry is listed that the table no longer holds, and the total is the table's,
// so nothing is left to load.
TEST_F(HistoryRetentionTest, TrimmedRowsLeaveTheLoadedListAndTheTotal) {
    prepareRows([&](test::RawDatabase& raw) { raw.insertMany(10000, nowSeconds() - 100000); });
    openSettled();
    // Pages of 1000 are loaded from the current end until the loaded list covers the table.
    while (manager->entries().size() < manager->totalCount()) {
        manager->loadEntries(1000, static_cast<int>(manager->entries().size()));
        settle();
    }
    ASSERT_EQ(manager->entries().size(), 10000);

    for (int i = 0; i < 20; ++i) {
        // Each add gets its own second, so the newest-first order of the 20 dictations is fixed.
        sched.advanceSeconds(1);
        manager->addEntry(QStringLiteral("dictation %1").arg(i));
    }
    // A single settle after all 20 adds: the loaded list must end right even when trims run for
    // queued adds before any completion arrives.
    settle();

    EXPECT_EQ(rowCount(), 10000);
    EXPECT_EQ(manager->totalCount(), 10000);
    ASSERT_EQ(manager->entries().size(), 10000);
    EXPECT_EQ(manager->entries().front().text, u"dictation 19");
    // The 20 removed rows were the oldest, row 0 to row 19, so row 20 is now last.
    EXPECT_EQ(manager->entries().back().text, u"row 20");
    // The loaded list is exactly the table.
    QSet<QString> loaded;
    for (const auto& entry : manager->entries())
        loaded.insert(entry.idText());
    test::RawDatabase raw(dbPath());
    sqlite3_stmt* stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(raw.handle(), "SELECT id FROM history", -1, &stmt, nullptr),
              SQLITE_OK);
    QSet<QString> stored;
    while (sqlite3_step(stmt) == SQLITE_ROW)
        stored.insert(
            QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0))));
    sqlite3_finalize(stmt);
    // Set equality catches both entries the table lost and rows the list lacks.
    EXPECT_EQ(loaded, stored);
}

// Damage that appears while the program runs, and a delete the database refuses: the count and
// the retention statements that fail say so (the table would otherwise grow past its limit
// without a word).
TEST_F(HistoryRetentionTest, FailingCountAndDeleteAreLogged) {
    prepareRows([&](test::RawDatabase& raw) {
        raw.insertMany(10000, nowSeconds() - 100000);
        // A trigger that aborts every DELETE makes the retention delete fail with the trigger's
        // message.
        raw.exec("CREATE TRIGGER keep_rows BEFORE DELETE ON history "
                 "BEGIN SELECT RAISE(ABORT, 'rows are kept'); END;");
    });
    openSettled();
    test::LogCapture logs;
    manager->addEntry(QStringLiteral("one too many"));
    settle();
    // 10000 rows plus the add, nothing removed.
    EXPECT_EQ(rowCount(), 10001);
    const QStringList deleteErrors = logs.messages(QStringLiteral("History"), LogLevel::Error);
    // The refused delete is logged exactly once.
    ASSERT_EQ(deleteErrors.size(), 1) << logs.lines().join('\n').toStdString();
    EXPECT_TRUE(
        deleteErrors[0].startsWith(QStringLiteral("古い履歴を削除できません: rows are kept")))
        << deleteErrors[0].toStdString();

    // Pages of the index the count reads are overwritten behind the store's back; the newest
    // pages, where an add writes, stay whole.
    {
        const auto leaves = test::RawDatabase(dbPath()).leafPages("idx_created_at");
        // More than ten leaves ensure that positions 3 to 8 exist and that leaves after them stay
        // undamaged.
        ASSERT_GT(leaves.size(), 10u);
        // Six leaf pages of the index, positions 3 through 8, are overwritten.
        test::damagePages(dbPath(),
                          std::vector<std::int64_t>(leaves.begin() + 3, leaves.begin() + 9));
    }
    logs.clear();
    manager->addEntry(QStringLiteral("after the damage"));
    settle();
    const QStringList errors = logs.messages(QStringLiteral("History"), LogLevel::Error);
    ASSERT_FALSE(errors.isEmpty()) << logs.lines().join('\n').toStdString();
    // Only the last error is checked, since the damage may produce other errors before the count
    // fails.
    EXPECT_TRUE(errors.last().startsWith(QStringLiteral("履歴の件数を数えられません: ")))
        << logs.lines().join('\n').toStdString();
}

TEST_F(HistoryRetentionTest, AudioLimitExactlyAndOneByteOver) {
    test::LogCapture logs;
    openSettled();
    // A folder exactly at the limit starts no cleanup; only a size above it does.
    makeSparseFile(audioPath() + QStringLiteral("/big.bin"), HistoryManager::audioLimitBytes);
    manager->addEntry(QStringLiteral("at the limit"));
    settle();
    EXPECT_TRUE(logs.messages(QStringLiteral("History"), LogLevel::Info)
                    .filter(QStringLiteral("音声ストレージ"))
                    .isEmpty());

    // One byte over, in a hidden file of a sub-folder: a pass runs, finds no row with audio,
    // and leaves the files alone.
    QDir(audioPath()).mkpath(QStringLiteral("sub"));
    // The total is now one byte over. A pass starting shows that the size walk counts hidden files
    // inside sub-folders.
    makeSparseFile(audioPath() + QStringLiteral("/sub/.one"), 1);
    manager->addEntry(QStringLiteral("over the limit"));
    settle();
    EXPECT_TRUE(logs.contains(QStringLiteral("History"), LogLevel::Info,
                              QStringLiteral("音声ストレージをクリーンアップしました: 0件")));
    // Files that no row names are left in place.
    EXPECT_TRUE(QFileInfo::exists(audioPath() + QStringLiteral("/big.bin")));
    EXPECT_TRUE(QFileInfo::exists(audioPath() + QStringLiteral("/sub/.one")));
}

TEST_F(HistoryRetentionTest, LinksDoNotCountTowardTheAudioSize) {
    const QString outside = test::TestEnvironment::makeFolder(QStringLiteral("large"));
    // One byte over the limit, but outside the audio folder.
    makeSparseFile(outside + QStringLiteral("/huge.bin"), HistoryManager::audioLimitBytes + 1);
    test::LogCapture logs;
    openSettled();
    // Both a directory link and a file link inside the audio folder point at the large file.
    ASSERT_EQ(symlink(QFile::encodeName(outside).constData(),
                      QFile::encodeName(audioPath() + "/dir").constData()),
              0);
    ASSERT_EQ(symlink(QFile::encodeName(outside + "/huge.bin").constData(),
                      QFile::encodeName(audioPath() + "/file").constData()),
              0);
    manager->addEntry(QStringLiteral("x"));
    settle();
    // No message at any level: the size walk follows neither link, so the folder stays under the
    // limit.
    EXPECT_TRUE(logs.messages(QStringLiteral("History"))
                    .filter(QStringLiteral("音声ストレージ"))
                    .isEmpty());
}

TEST_F(HistoryRetentionTest, TrimmingPassHandlesTheOldest50Paths) {
    const QString outside = test::TestEnvironment::makeFolder(QStringLiteral("mine"));
    const QString outsideFile = outside + QStringLiteral("/diary.txt");
    makeSparseFile(outsideFile, 10);
    prepareRows([&](test::RawDatabase& raw) {
        // Oldest first: a path outside the audio folder, a path to a file that does not exist,
        // then 50 clips of 100 bytes, for 52 rows with paths.
        const double t = nowSeconds() - 1000;
        raw.insert(HistoryEntry::uuidText(QUuid::createUuid()), QStringLiteral("outside"), t,
                   std::nullopt, outsideFile);
        raw.insert(HistoryEntry::uuidText(QUuid::createUuid()), QStringLiteral("missing"), t + 1,
                   std::nullopt, audioPath() + QStringLiteral("/gone.wav"));
        for (int i = 0; i < 50; ++i) {
            const QString path = audioPath() + QStringLiteral("/clip%1.wav").arg(i);
            makeSparseFile(path, 100);
            raw.insert(HistoryEntry::uuidText(QUuid::createUuid()),
                       QStringLiteral("clip %1").arg(i), t + 2 + i, std::nullopt, path);
        }
    });
    // No row names this file. It alone holds the folder at the limit, so the clips push it over.
    makeSparseFile(audioPath() + QStringLiteral("/unnamed.bin"), HistoryManager::audioLimitBytes);
    openSettled();
    test::LogCapture logs;
    manager->addEntry(QStringLiteral("trigger"));
    settle();

    // One pass handles 50 paths: the outside one, the missing one, and clip0 to clip47, leaving
    // clip48 and clip49.
    EXPECT_TRUE(logs.contains(QStringLiteral("History"), LogLevel::Info,
                              QStringLiteral("音声ストレージをクリーンアップしました: 50件")));
    test::RawDatabase raw(dbPath());
    // Every handled row loses its path, whether its file was deleted, missing or outside the
    // folder.
    EXPECT_EQ(raw.queryInt("SELECT COUNT(*) FROM history WHERE audio_path IS NOT NULL"), 2);
    EXPECT_EQ(raw.queryText("SELECT text FROM history WHERE audio_path IS NOT NULL ORDER BY "
                            "created_at LIMIT 1"),
              QStringLiteral("clip 48"));
    // The user's own file outside the folder is never deleted, though its row lost the path.
    EXPECT_TRUE(QFileInfo::exists(outsideFile));
    EXPECT_FALSE(QFileInfo::exists(audioPath() + QStringLiteral("/clip0.wav")));
    EXPECT_FALSE(QFileInfo::exists(audioPath() + QStringLiteral("/clip47.wav")));
    EXPECT_TRUE(QFileInfo::exists(audioPath() + QStringLiteral("/clip48.wav")));
    EXPECT_TRUE(QFileInfo::exists(audioPath() + QStringLiteral("/unnamed.bin")));

    // The folder is still over the limit: the next add handles the remaining two.
    logs.clear();
    manager->addEntry(QStringLiteral("again"));
    settle();
    EXPECT_TRUE(logs.contains(QStringLiteral("History"), LogLevel::Info,
                              QStringLiteral("音声ストレージをクリーンアップしました: 2件")));
    EXPECT_EQ(raw.queryInt("SELECT COUNT(*) FROM history WHERE audio_path IS NOT NULL"), 0);
}

TEST_F(HistoryRetentionTest, StatisticsOfAnEmptyTable) {
    test::LogCapture logs;
    openSettled();
    // Default-constructed stats stand for an empty table.
    EXPECT_EQ(fetchStats(), HistoryManager::DatabaseStats());
    EXPECT_TRUE(logs.contains(QStringLiteral("History"), LogLevel::Debug,
                              QStringLiteral("DB統計を取得: 0件, 0文字")));
}

TEST_F(HistoryRetentionTest, StatisticsBoundsAtMidnightAndSevenDaysBack) {
    // Now: 2026-01-15 10:00 in Tokyo.
    const double today = HistoryEntry::secondsSince1970(localTime(2026, 1, 15));
    const double week = HistoryEntry::secondsSince1970(localTime(2026, 1, 8, 10, 0));
    const double month = HistoryEntry::secondsSince1970(localTime(2025, 12, 15, 10, 0));
    prepareRows([&](test::RawDatabase& raw) {
        int i = 0;
        // Each bound plus one second before it, to show that bounds are inclusive. Today counts 1
        // row. The week counts today, today-1 and week, giving 3. The month adds week-1 and month,
        // giving 5.
        for (double t : {today, today - 1, week, week - 1, month, month - 1})
            raw.insert(HistoryEntry::uuidText(QUuid::createUuid()), QStringLiteral("%1").arg(i++),
                       t, std::nullopt, std::nullopt, 1.5);
    });
    openSettled();
    const auto stats = fetchStats();
    EXPECT_EQ(stats.totalEntries, 6);
    EXPECT_EQ(stats.todayEntries, 1);
    EXPECT_EQ(stats.weekEntries, 3);
    EXPECT_EQ(stats.monthEntries, 5);
    // The texts "0" to "5" are one character each; six durations of 1.5 s sum to 9.0.
    EXPECT_EQ(stats.totalCharacters, 6);
    EXPECT_DOUBLE_EQ(stats.totalAudioDuration, 9.0);
}

TEST_F(HistoryRetentionTest, StatisticsBoundsKeepTheClockTimeAcrossDaylightSaving) {
    // Replaces the fixture's Tokyo zone for as long as this object lives.
    test::ScopedTimeZone berlin("Europe/Berlin");
    // Summer time began on 29 March 2026; a month before 31 March is 28 February.
    sched.setCurrentDateTime(localTime(2026, 3, 31, 12, 0));
    // This bound falls before the switch to summer time. Seven fixed 24-hour days back from now
    // would land an hour earlier on the clock and take in week-1 as well; keeping the clock time
    // counts only the row at the bound.
    const double week = HistoryEntry::secondsSince1970(localTime(2026, 3, 24, 12, 0));
    const double month = HistoryEntry::secondsSince1970(localTime(2026, 2, 28, 12, 0));
    prepareRows([&](test::RawDatabase& raw) {
        for (double t : {week, week - 1, month, month - 1})
            raw.insert(HistoryEntry::uuidText(QUuid::createUuid()), QStringLiteral("x"), t);
    });
    openSettled();
    const auto stats = fetchStats();
    EXPECT_EQ(stats.weekEntries, 1);
    // The month holds week, week-1 and month, but not month-1.
    EXPECT_EQ(stats.monthEntries, 3);
}

TEST_F(HistoryRetentionTest, StatisticsCountCodePointsAndEveryRow) {
    prepareRows([&](test::RawDatabase& raw) {
        const double t = nowSeconds();
        // Five code points but seven UTF-16 units, because each emoji takes a surrogate pair.
        raw.insert(HistoryEntry::uuidText(QUuid::createUuid()), QStringLiteral("🎉😀かなカ"), t);
        // A base letter and a combining accent count as two code points.
        raw.insert(HistoryEntry::uuidText(QUuid::createUuid()), QStringLiteral("e\u0301"), t);
        // Skipped by the page reader, counted here.
        raw.insert(QStringLiteral("not-a-uuid"), QStringLiteral("abc"), t);
    });
    openSettled();
    // The malformed id keeps that row out of the loaded list.
    EXPECT_EQ(manager->entries().size(), 2);
    const auto stats = fetchStats();
    EXPECT_EQ(stats.totalEntries, 3);
    // Characters are counted in code points.
    EXPECT_EQ(stats.totalCharacters, 5 + 2 + 3);
}

TEST_F(HistoryRetentionTest, StatisticsSeeTheTableAfterEarlierRequests) {
    openSettled();
    manager->addEntry(QStringLiteral("abcd"), std::nullopt, 2.0);
    manager->addEntry(QStringLiteral("ef"));
    std::optional<HistoryManager::DatabaseStats> stats;
    manager->fetchDatabaseStats([&](HistoryManager::DatabaseStats s) { stats = s; });
    // clearAll is queued after the stats request. The reply shows both adds and none of the clear,
    // so requests run in the order they were made. Only the first add carries a 2.0 s duration.
    manager->clearAll();
    ASSERT_TRUE(sched.runUntil([&] { return stats.has_value(); }));
    EXPECT_EQ(stats->totalEntries, 2);
    EXPECT_EQ(stats->totalCharacters, 6);
    EXPECT_DOUBLE_EQ(stats->totalAudioDuration, 2.0);
    // A second request, made after the clear, sees the empty table.
    EXPECT_EQ(fetchStats(), HistoryManager::DatabaseStats());
}
