// The database the store creates and what survives in it: the schema, restarts, whole texts,
// rows it cannot read, and adds from other threads.

#include "HistoryManagerTest.h"

#include "support/LogCapture.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <thread>

using namespace quillory;
using quillory::test::HistoryManagerTest;
using quillory::test::localTime;
using quillory::test::textsOf;

TEST_F(HistoryManagerTest, FirstStartCreatesTheFilesAndTheExactSchema) {
    // A nested folder that does not exist yet, so opening has to create every level before the
    // database file and the audio folder can appear.
    folder += QStringLiteral("/data/Quillory");
    test::LogCapture logs;
    std::vector<bool> loading;
    open();
    // Read once on attaching, then at every change, as a page does.
    loading.push_back(manager->isLoading());
    // The receiver ends with the test and takes the connection with it, so the lambda never runs
    // after the local vector is gone.
    QObject receiver;
    QObject::connect(manager.get(), &HistoryPagePort::isLoadingChanged, &receiver,
                     [&] { loading.push_back(manager->isLoading()); });
    // The load has only been queued here; settle() runs it, which is what flips the flag to false.
    EXPECT_TRUE(manager->isLoading());
    settle();

    EXPECT_TRUE(QFileInfo(dbPath()).isFile());
    EXPECT_TRUE(QFileInfo(audioPath()).isDir());
    EXPECT_EQ(manager->databasePath(), dbPath());
    EXPECT_EQ(manager->audioDirectoryPath(), audioPath());
    EXPECT_EQ(manager->totalCount(), 0);
    EXPECT_TRUE(manager->entries().isEmpty());
    // One read on attaching plus exactly one change: a repeated signal or a second load would add
    // elements and fail the comparison.
    EXPECT_EQ(loading, (std::vector<bool>{true, false}));
    EXPECT_TRUE(logs.contains(QStringLiteral("History"), LogLevel::Info,
                              QStringLiteral("履歴データベースを開きました: ") + dbPath()));
    EXPECT_TRUE(logs.contains(QStringLiteral("History"), LogLevel::Debug,
                              QStringLiteral("履歴テーブルを確認しました")));
    EXPECT_TRUE(logs.contains(QStringLiteral("History"), LogLevel::Info,
                              QStringLiteral("履歴を読み込みました: 0件")));
    EXPECT_TRUE(logs.messages(QStringLiteral("History"), LogLevel::Error).isEmpty());

    // A second connection reads the CREATE statements as SQLite stored them, so column order,
    // spacing and line breaks are all compared exactly.
    test::RawDatabase raw(dbPath());
    EXPECT_EQ(raw.queryText("SELECT sql FROM sqlite_master WHERE name = 'history'"),
              QStringLiteral("CREATE TABLE history (\n"
                             "    id TEXT PRIMARY KEY,\n"
                             "    text TEXT NOT NULL,\n"
                             "    original_text TEXT,\n"
                             "    audio_duration REAL,\n"
                             "    audio_path TEXT,\n"
                             "    app_context TEXT,\n"
                             "    created_at REAL NOT NULL,\n"
                             "    feedback TEXT\n"
                             ")"));
    EXPECT_EQ(raw.queryText("SELECT sql FROM sqlite_master WHERE name = 'idx_created_at'"),
              QStringLiteral("CREATE INDEX idx_created_at ON history(created_at DESC)"));
    EXPECT_EQ(raw.queryInt("SELECT COUNT(*) FROM sqlite_master"), 3); // table, its key, the index
}

TEST_F(HistoryManagerTest, AddedEntriesSurviveARestart) {
    test::LogCapture logs;
    openSettled();
    manager->addEntry(QStringLiteral("plain"));
    // The 1.5 s step gives the two entries different times, which fixes their newest-first order
    // and keeps the first entry's time at the scheduler's start.
    sched.advanceSeconds(1.5);
    manager->addEntry(QStringLiteral("整えた文"), QStringLiteral("ととのえたぶん"), 4.25,
                      QStringLiteral("/nowhere/a.wav"), QStringLiteral("Terminal"));
    settle();
    ASSERT_EQ(manager->entries().size(), 2);
    EXPECT_EQ(manager->totalCount(), 2);
    const QList<HistoryEntry> added = manager->entries();
    // Newest first: the entry added second comes first.
    EXPECT_EQ(textsOf(added), (QStringList{"整えた文", "plain"}));
    // The first entry added was stamped before the 1.5 s step, at 12:00 local time.
    EXPECT_EQ(added[1].createdAt, localTime(2026, 1, 15, 12, 0));
    EXPECT_TRUE(logs.contains(QStringLiteral("History"), LogLevel::Info,
                              QStringLiteral("履歴エントリを追加しました: ") + added[0].idText()));

    {
        // The absent optionals are stored as NULL; the id in its upper-case text form.
        test::RawDatabase raw(dbPath());
        EXPECT_EQ(raw.queryInt("SELECT COUNT(*) FROM history WHERE text = 'plain' AND "
                               "original_text IS NULL AND audio_duration IS NULL AND audio_path IS "
                               "NULL AND app_context IS NULL AND feedback IS NULL"),
                  1);
        EXPECT_EQ(raw.queryText("SELECT id FROM history WHERE text = 'plain'"), added[1].idText());
    }

    // The whole list is compared after reloading, so every field and the order have to come back
    // from the file unchanged.
    restart();
    EXPECT_EQ(manager->entries(), added);
    EXPECT_EQ(manager->totalCount(), 2);
    EXPECT_EQ(manager->latestEntry(), added[0]);
}

// A dictation may carry a NUL (a recogniser or a rewrite can produce one): nothing after it is
// lost, in the final text or the original.
TEST_F(HistoryManagerTest, TextsWithANulAreStoredWhole) {
    // The NUL sits in the middle here and at the very start of the original, so truncation at
    // either place would show up.
    const QString text = QStringLiteral("before") + QChar(0) + QStringLiteral("after 後");
    const QString original = QChar(0) + QStringLiteral("spoken");
    openSettled();
    manager->addEntry(text, original);
    settle();
    restart();
    ASSERT_EQ(manager->entries().size(), 1);
    EXPECT_EQ(manager->entries()[0].text, text);
    EXPECT_EQ(manager->entries()[0].originalText, original);
    // Search matches the part before the NUL but returns the whole text.
    EXPECT_EQ(textsOf(search(QStringLiteral("before"))), QStringList{text});
}

TEST_F(HistoryManagerTest, MalformedRowsAreSkippedButCounted) {
    // Rows are dated t-1 to t-5 so that the readable ones come back in a known order.
    const double t = nowSeconds();
    const QString lowerCaseId = HistoryEntry::uuidText(QUuid::createUuid()).toLower();
    {
        // A table made by someone else, without the NOT NULL constraint on text.
        test::RawDatabase raw(dbPath());
        // text is nullable here only so that a row without text can be made.
        raw.exec("CREATE TABLE history (id TEXT PRIMARY KEY, text TEXT, original_text TEXT, "
                 "audio_duration REAL, audio_path TEXT, app_context TEXT, created_at REAL NOT "
                 "NULL, feedback TEXT)");
        raw.insert(QStringLiteral("not-a-uuid"), QStringLiteral("bad id"), t - 1);
        raw.insert(QStringLiteral(""), QStringLiteral("empty id"), t - 2);
        raw.exec("INSERT INTO history (id, text, created_at) VALUES (NULL, 'null id', 0)");
        raw.insert(HistoryEntry::uuidText(QUuid::createUuid()), std::nullopt, t - 3);
        raw.insert(lowerCaseId, QStringLiteral("lower-case id"), t - 4, std::nullopt, std::nullopt,
                   std::nullopt, QStringLiteral("Positive"));
        raw.insert(HistoryEntry::uuidText(QUuid::createUuid()), QStringLiteral("fine"), t - 5,
                   std::nullopt, std::nullopt, std::nullopt, QStringLiteral("negative"));
    }
    openSettled();
    // All six rows are counted, although four of them are not loaded: the id that is not a UUID,
    // the empty id, the NULL id and the missing text.
    EXPECT_EQ(manager->totalCount(), 6);
    const auto& entries = manager->entries();
    EXPECT_EQ(textsOf(entries), (QStringList{"lower-case id", "fine"}));
    // A lower-case id is accepted and turned into the upper-case text form.
    EXPECT_EQ(entries[0].idText(), lowerCaseId.toUpper());
    EXPECT_EQ(entries[0].feedback, std::nullopt); // "Positive" is not a rating
    EXPECT_EQ(entries[1].feedback, HistoryEntry::Feedback::Negative);
    // "bad id", "empty id" and "null id" also contain "id" but were skipped, so the search covers
    // loaded rows only.
    EXPECT_EQ(textsOf(search(QStringLiteral("id"))), (QStringList{"lower-case id"}));
}

TEST_F(HistoryManagerTest, DamagedTimesAndDurationsStayUnconverted) {
    prepareRows([&](test::RawDatabase& raw) {
        // 9e999 lies beyond any double, so neither the time nor the duration holds a value that
        // can be converted; the row is still loaded.
        raw.exec("INSERT INTO history (id, text, audio_duration, created_at) VALUES "
                 "('6F9619FF-8B86-D011-B42D-00C04FC964FF', 'damaged', 9e999, 9e999)");
    });
    openSettled();
    ASSERT_EQ(manager->entries().size(), 1);
    const HistoryEntry& entry = manager->entries()[0];
    // The time stays invalid rather than being clamped to some date.
    EXPECT_FALSE(entry.createdAt.isValid());
    EXPECT_EQ(entry.durationDisplay(), std::nullopt);
    const auto sections = manager->groupedEntries();
    ASSERT_EQ(sections.size(), 1u);
    // An entry with no valid date is placed in the Older group, here the only section.
    EXPECT_EQ(sections[0].key.kind(), DateGroupKey::Kind::Older);
}

TEST_F(HistoryManagerTest, AddFromAnotherThread) {
    openSettled();
    // The worker is joined before the scheduler runs, so the add can only reach the list through
    // work queued from the other thread.
    std::thread worker([&] { manager->addEntry(QStringLiteral("from a worker")); });
    worker.join();
    // Runs queued work until the entry shows up; a false result means it never arrived.
    ASSERT_TRUE(sched.runUntil([&] { return manager->entries().size() == 1; }));
    EXPECT_EQ(manager->totalCount(), 1);
}
