/*
 * Exercises the history store end to end against a real SQLite file in a fresh folder per test.
 * Each test opens a HistoryManager through the fixture, queues adds, deletes, ratings, page loads,
 * searches or clears, and then calls settle so the background work finishes and its main-thread
 * results are applied by the virtual scheduler. Rows are often arranged beforehand with
 * RawDatabase, bypassing the store. Afterwards the table, files, permissions and captured log
 * lines are read back to check what was stored. The scheduler pins the clock and ScopedTimeZone
 * pins the zone, so dates, stamps and sections are deterministic.
 */
#include "HistoryTestSupport.h"

#include "common/AppPaths.h"
#include "managers/HistoryManager.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"
#include "support/VirtualScheduler.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace quillory;
using quillory::test::localTime;

namespace {

// Reduces entries to their texts in list order, so a whole ordering can be compared with one
// expectation; an empty list gives an empty QStringList.
QStringList textsOf(const QList<HistoryEntry>& entries) {
    QStringList texts;
    for (const auto& entry : entries)
        texts << entry.text;
    return texts;
}

// Creates or truncates the file and writes the bytes. The default contents only make the file
// non-empty. An ASSERT inside a void helper returns from this helper only, so the calling test
// continues after a failed open.
void writeFile(const QString& path, const QByteArray& contents = "audio") {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(contents);
}

// Each test gets a fresh folder and a scheduler clock pinned at noon local time. The manager is
// created only when a test calls open, so a test may first change the folder or arrange rows.
class HistoryManagerTest : public ::testing::Test {
protected:
    // Pinning the clock makes createdAt values, date sections and the stamp on set-aside files
    // computable inside the tests.
    void SetUp() override { sched.setCurrentDateTime(localTime(2026, 1, 15, 12, 0)); }

    HistoryManager& open() {
        // Builds the manager on the current folder. Its first load runs in the background, so
        // right after this entries are empty and isLoading is true until settle.
        manager = std::make_unique<HistoryManager>(folder);
        return *manager;
    }
    // For tests that need the first page applied before they act.
    HistoryManager& openSettled() {
        open();
        settle();
        return *manager;
    }
    // Lets queued work finish and applies its main-thread results.
    void settle() {
        // waitUntilIdle only blocks until the background queue is empty. The results it posted
        // back reach the manager when runPending runs them, so both calls are needed, in this
        // order.
        manager->waitUntilIdle();
        sched.runPending();
    }
    void restart() {
        // The old manager is destroyed before the new one opens the same files, so the reloaded
        // state comes only from what was written to disk.
        manager.reset();
        openSettled();
    }
    QString dbPath() const { return folder + QStringLiteral("/history.db"); }
    QString audioPath() const { return folder + QStringLiteral("/audio_history"); }
    double nowSeconds() const { return HistoryEntry::secondsSince1970(sched.currentDateTime()); }

    // Turns the callback API into a value. It runs the scheduler until the completion has fired,
    // checks that it fired exactly once, and returns an empty list if it never fired.
    QList<HistoryEntry> search(const QString& query) {
        std::optional<QList<HistoryEntry>> result;
        int calls = 0;
        manager->search(query, [&](QList<HistoryEntry> found) {
            ++calls;
            result = std::move(found);
        });
        EXPECT_TRUE(sched.runUntil([&] { return result.has_value(); }));
        EXPECT_EQ(calls, 1);
        return result.value_or(QList<HistoryEntry>());
    }

    // Makes the table with rows arranged outside the program, before the store opens it.
    void prepareRows(const std::function<void(test::RawDatabase&)>& arrange) {
        // Opening once lets the store create the file and schema. Resetting then closes it, so the
        // raw connection can insert rows that the next open will read as if they were old history.
        openSettled();
        manager.reset();
        test::RawDatabase raw(dbPath());
        arrange(raw);
    }

    // Members are built in declaration order and destroyed in reverse. The zone is therefore set
    // before the scheduler and folder exist, and it is restored only after the manager is gone.
    test::ScopedTimeZone zone{"Asia/Tokyo"};
    test::VirtualScheduler sched;
    // A new folder per fixture. Tests may append a nested path before open to make the store
    // create the missing parents.
    QString folder = test::TestEnvironment::makeFolder(QStringLiteral("history"));
    std::unique_ptr<HistoryManager> manager;
};

} // namespace

TEST_F(HistoryManagerTest, FirstStartCreatesTheFilesAndTheExactSchema) {
    // The nested path does not exist yet, so the store must create the intermediate folders
    // itself.
    folder += QStringLiteral("/data/Quillory");
    test::LogCapture logs;
    std::vector<bool> loading;
    open();
    // Subscribed after open but before settle. The expected sequence is exactly true then false,
    // which rules out repeated notifications during the first load.
    auto subscription = manager->subscribeIsLoading([&](bool v) { loading.push_back(v); });
    EXPECT_TRUE(manager->isLoading());
    settle();

    EXPECT_TRUE(QFileInfo(dbPath()).isFile());
    EXPECT_TRUE(QFileInfo(audioPath()).isDir());
    EXPECT_EQ(manager->databasePath(), dbPath());
    EXPECT_EQ(manager->audioDirectoryPath(), audioPath());
    EXPECT_EQ(manager->totalCount(), 0);
    EXPECT_TRUE(manager->entries().isEmpty());
    EXPECT_EQ(loading, (std::vector<bool>{true, false}));
    EXPECT_TRUE(logs.contains(QStringLiteral("History"), LogLevel::Info,
                              QStringLiteral("履歴データベースを開きました: ") + dbPath()));
    EXPECT_TRUE(logs.contains(QStringLiteral("History"), LogLevel::Debug,
                              QStringLiteral("履歴テーブルを確認しました")));
    EXPECT_TRUE(logs.contains(QStringLiteral("History"), LogLevel::Info,
                              QStringLiteral("履歴を読み込みました: 0件")));
    EXPECT_TRUE(logs.messages(QStringLiteral("History"), LogLevel::Error).isEmpty());

    // The schema text is compared verbatim, so any change to whitespace, column order or
    // constraints in the store's CREATE statement fails here.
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
    // Moving the clock gives the second add a later createdAt, so newest-first order puts it at
    // index 0.
    sched.advanceSeconds(1.5);
    manager->addEntry(QStringLiteral("整えた文"), QStringLiteral("ととのえたぶん"), 4.25,
                      QStringLiteral("/nowhere/a.wav"), QStringLiteral("Terminal"));
    settle();
    ASSERT_EQ(manager->entries().size(), 2);
    EXPECT_EQ(manager->totalCount(), 2);
    const QList<HistoryEntry> added = manager->entries();
    EXPECT_EQ(textsOf(added), (QStringList{"整えた文", "plain"}));
    // added[1] is the first add, stamped with the pinned noon before the clock moved.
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

    restart();
    // After the restart the reloaded list must equal the earlier copy field by field, including
    // the optional values and createdAt.
    EXPECT_EQ(manager->entries(), added);
    EXPECT_EQ(manager->totalCount(), 2);
    EXPECT_EQ(manager->latestEntry(), added[0]);
}

// A dictation may carry a NUL (a recogniser or a rewrite can produce one): nothing after it is
// lost, in the final text or the original.
TEST_F(HistoryManagerTest, TextsWithANulAreStoredWhole) {
    // The NUL sits in the middle of one string and at the start of the other, so truncating at it
    // would lose text in either case.
    const QString text = QStringLiteral("before") + QChar(0) + QStringLiteral("after 後");
    const QString original = QChar(0) + QStringLiteral("spoken");
    openSettled();
    manager->addEntry(text, original);
    settle();
    restart();
    ASSERT_EQ(manager->entries().size(), 1);
    EXPECT_EQ(manager->entries()[0].text, text);
    EXPECT_EQ(manager->entries()[0].originalText, original);
    // A query on the part before the NUL must return the whole string, showing that search also
    // reads the text intact.
    EXPECT_EQ(textsOf(search(QStringLiteral("before"))), QStringList{text});
}

TEST_F(HistoryManagerTest, LatestEntryIsAbsentUntilTheFirstPageArrives) {
    prepareRows([&](test::RawDatabase& raw) { raw.insertMany(3, nowSeconds() - 100); });
    open();
    // Rows exist, but the first page has not been applied yet, so there is no latest entry.
    EXPECT_FALSE(manager->latestEntry());
    settle();
    ASSERT_TRUE(manager->latestEntry());
    // row 2 is the newest of the three inserted rows, so it becomes the latest entry.
    EXPECT_EQ(manager->latestEntry()->text, u"row 2");
    EXPECT_EQ(manager->totalCount(), 3);
}

TEST_F(HistoryManagerTest, AnAddRightAfterStartIsKeptWhenTheFirstPageArrives) {
    prepareRows([&](test::RawDatabase& raw) { raw.insertMany(3, nowSeconds() - 100); });
    open();
    // The add is queued before the first page is applied. The expectation shows the page does not
    // overwrite it, and the total counts it once: 3 rows plus 1 gives 4.
    manager->addEntry(QStringLiteral("new"));
    settle();
    EXPECT_EQ(textsOf(manager->entries()), (QStringList{"new", "row 2", "row 1", "row 0"}));
    EXPECT_EQ(manager->totalCount(), 4);
}

TEST_F(HistoryManagerTest, ChangesFollowTheOrderOfRequestsAroundAPageLoad) {
    prepareRows([&](test::RawDatabase& raw) { raw.insertMany(3, nowSeconds() - 100); });
    openSettled();
    const QUuid row0 = manager->entries()[2].id;
    const QUuid row1 = manager->entries()[1].id;

    std::vector<QStringList> seen;
    auto subscription = manager->subscribeEntries(
        [&](const QList<HistoryEntry>& e) { seen.push_back(textsOf(e)); });
    // Drops anything delivered at subscription time, so seen holds only the five updates caused
    // below.
    seen.clear();

    // Requested before the page: already in it. Requested after: applied on top of it.
    manager->addEntry(QStringLiteral("before page"));
    // Queued after the add, so the page read from the table already contains 'before page', and
    // seen[1] equals seen[0].
    manager->loadEntries(50, 0);
    // One second later, so 'after page' sorts above 'before page'.
    sched.advanceSeconds(1);
    manager->addEntry(QStringLiteral("after page"));
    manager->deleteEntry(row0);
    manager->updateFeedback(row1, HistoryEntry::Feedback::Positive);
    // Nothing has run yet, so the page load is still pending.
    EXPECT_TRUE(manager->isLoading());
    settle();

    EXPECT_FALSE(manager->isLoading());
    // Five notifications, one per request, applied in request order: add, page, add, delete,
    // rating.
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(seen[0], (QStringList{"before page", "row 2", "row 1", "row 0"})); // the add
    EXPECT_EQ(seen[1], (QStringList{"before page", "row 2", "row 1", "row 0"})); // the page
    EXPECT_EQ(seen[2], (QStringList{"after page", "before page", "row 2", "row 1", "row 0"}));
    EXPECT_EQ(seen[3], (QStringList{"after page", "before page", "row 2", "row 1"}));
    EXPECT_EQ(seen[4], seen[3]); // the rating
    // After row 0 is deleted, row 1 is fourth in the list: after page, before page, row 2, row 1.
    EXPECT_EQ(manager->entries()[3].feedback, HistoryEntry::Feedback::Positive);
    // 3 rows plus 2 adds minus 1 delete gives 4.
    EXPECT_EQ(manager->totalCount(), 4);
}

TEST_F(HistoryManagerTest, MalformedRowsAreSkippedButCounted) {
    const double t = nowSeconds();
    // A valid id written in lower case. The reader accepts it, and the entry exposes it
    // upper-cased.
    const QString lowerCaseId = HistoryEntry::uuidText(QUuid::createUuid()).toLower();
    {
        // A table made by someone else, without the NOT NULL constraint on text.
        test::RawDatabase raw(dbPath());
        raw.exec("CREATE TABLE history (id TEXT PRIMARY KEY, text TEXT, original_text TEXT, "
                 "audio_duration REAL, audio_path TEXT, app_context TEXT, created_at REAL NOT "
                 "NULL, feedback TEXT)");
        raw.insert(QStringLiteral("not-a-uuid"), QStringLiteral("bad id"), t - 1);
        raw.insert(QStringLiteral(""), QStringLiteral("empty id"), t - 2);
        raw.exec("INSERT INTO history (id, text, created_at) VALUES (NULL, 'null id', 0)");
        // A valid id with NULL text, which this table allows. The reader skips it.
        raw.insert(HistoryEntry::uuidText(QUuid::createUuid()), std::nullopt, t - 3);
        raw.insert(lowerCaseId, QStringLiteral("lower-case id"), t - 4, std::nullopt, std::nullopt,
                   std::nullopt, QStringLiteral("Positive"));
        raw.insert(HistoryEntry::uuidText(QUuid::createUuid()), QStringLiteral("fine"), t - 5,
                   std::nullopt, std::nullopt, std::nullopt, QStringLiteral("negative"));
    }
    openSettled();
    // The total counts all six rows. Only two become entries: the non-UUID, empty and NULL ids and
    // the NULL text are skipped.
    EXPECT_EQ(manager->totalCount(), 6);
    const auto& entries = manager->entries();
    EXPECT_EQ(textsOf(entries), (QStringList{"lower-case id", "fine"}));
    EXPECT_EQ(entries[0].idText(), lowerCaseId.toUpper());
    EXPECT_EQ(entries[0].feedback, std::nullopt); // "Positive" is not a rating
    // The lower-case name is the stored form of a rating, so it is accepted.
    EXPECT_EQ(entries[1].feedback, HistoryEntry::Feedback::Negative);
    // Search skips the same rows. 'bad id', 'empty id' and 'null id' all contain the query, but
    // only the valid row is returned.
    EXPECT_EQ(textsOf(search(QStringLiteral("id"))), (QStringList{"lower-case id"}));
}

TEST_F(HistoryManagerTest, DamagedTimesAndDurationsStayUnconverted) {
    prepareRows([&](test::RawDatabase& raw) {
        // 9e999 is too large for a double, so SQLite stores it as infinity in both the duration
        // and the time column.
        raw.exec("INSERT INTO history (id, text, audio_duration, created_at) VALUES "
                 "('6F9619FF-8B86-D011-B42D-00C04FC964FF', 'damaged', 9e999, 9e999)");
    });
    openSettled();
    ASSERT_EQ(manager->entries().size(), 1);
    const HistoryEntry& entry = manager->entries()[0];
    // An infinite timestamp yields an invalid QDateTime rather than a wrong date, and the duration
    // has no display text.
    EXPECT_FALSE(entry.createdAt.isValid());
    EXPECT_EQ(entry.durationDisplay(), std::nullopt);
    const auto sections = manager->groupedEntries();
    ASSERT_EQ(sections.size(), 1u);
    // An entry with an invalid date still appears in grouping, in the Older section.
    EXPECT_EQ(sections[0].key.kind(), DateGroupKey::Kind::Older);
}

TEST_F(HistoryManagerTest, PagesReplaceAppendAndNeverRepeatAnEntry) {
    prepareRows([&](test::RawDatabase& raw) { raw.insertMany(120, nowSeconds() - 1000); });
    test::LogCapture logs;
    openSettled();
    // The first page on open holds 50 entries, headed by the newest row, row 119.
    ASSERT_EQ(manager->entries().size(), 50);
    EXPECT_EQ(manager->entries().front().text, u"row 119");

    manager->loadEntries(50, 50);
    settle();
    ASSERT_EQ(manager->entries().size(), 100);
    // Offset 50 appends the next 50. Index 50 is row 119 minus 50, which is row 69.
    EXPECT_EQ(manager->entries()[50].text, u"row 69");

    // The same offset twice before the first result: the second adds nothing.
    manager->loadEntries(50, 100);
    manager->loadEntries(50, 100);
    settle();
    // 100 loaded plus the remaining 20 gives 120. The repeated request added nothing.
    EXPECT_EQ(manager->entries().size(), 120);
    EXPECT_EQ(manager->entries().back().text, u"row 0");

    // Beyond the last row: nothing appended, loading ends.
    manager->loadEntries(50, 500);
    EXPECT_TRUE(manager->isLoading());
    settle();
    EXPECT_EQ(manager->entries().size(), 120);
    EXPECT_FALSE(manager->isLoading());
    // Only the offset-100 page yields 20 entries, so this log line comes from that load.
    EXPECT_TRUE(logs.contains(QStringLiteral("History"), LogLevel::Info,
                              QStringLiteral("履歴を読み込みました: 20件")));

    // Offset 0 replaces whatever was loaded.
    manager->loadEntries(10, 0);
    settle();
    EXPECT_EQ(manager->entries().size(), 10);

    QSet<QUuid> ids;
    for (const auto& entry : manager->entries())
        ids.insert(entry.id);
    // Ten distinct ids show that no stale entries were kept alongside the replaced page.
    EXPECT_EQ(ids.size(), 10);
}

TEST_F(HistoryManagerTest, SkippedRowsDoNotMakeTheNextPageRepeatEntries) {
    prepareRows([&](test::RawDatabase& raw) {
        raw.insertMany(60, nowSeconds() - 1000);
        // Five newer rows the reader skips: the first page reads 50 rows, loads 45 entries.
        for (int i = 0; i < 5; ++i)
            raw.insert(QStringLiteral("bad-%1").arg(i), QStringLiteral("bad"), nowSeconds() - i);
    });
    openSettled();
    ASSERT_EQ(manager->entries().size(), 45);
    // The next page starts at the number of loaded entries, 5 rows too early.
    manager->loadEntries(50, static_cast<int>(manager->entries().size()));
    settle();
    const auto& entries = manager->entries();
    // The table holds 65 rows, newest first: 5 bad, then 60 good at positions 5 to 64. Offset 45
    // rereads positions 45 to 49, which are already loaded and are dropped, then adds 15 new
    // entries: 45 plus 15 is 60.
    EXPECT_EQ(entries.size(), 60);
    QSet<QUuid> ids;
    for (const auto& entry : entries)
        ids.insert(entry.id);
    EXPECT_EQ(ids.size(), 60);
    EXPECT_EQ(entries.back().text, u"row 0");
}

TEST_F(HistoryManagerTest, Search) {
    prepareRows([&](test::RawDatabase& raw) {
        const double t = nowSeconds() - 10000;
        int i = 0;
        auto add = [&](const char* text, std::optional<QString> original = std::nullopt) {
            raw.insert(HistoryEntry::uuidText(QUuid::createUuid()), QString::fromUtf8(text),
                       t + i++, original);
        };
        // Each row is one second newer than the one before, so rows added later come first in
        // results.
        add("price 100% off");
        add("price 1000 yen");
        add("just 100");
        add("abc");
        add("aXc");
        add("ABC loud");
        add("ＡＢＣ全角");
        add("こんにちは世界");
        add("コンニチハ");
        add("Éclair");
        add("final text", QStringLiteral("spoken needle"));
        add("no original");
        add("it's; DROP TABLE history; --");
        add("snake_case name");
        add("path\\to\\file");
        add("M_L model");
        add("MXL model");
    });
    openSettled();
    // Results are compared as ordered lists, newest first, which is why 'M_L model' comes before
    // 'snake_case name' and 'ABC loud' before 'abc'. The 'a_c' case shows '_' is no wildcard. The
    // full-width 'ａｂｃ' case shows folding stops at ASCII.
    const struct {
        const char* query;
        QStringList expected;
    } cases[] = {
        // What the user types matches literally: "%", "_" and a backslash are plain characters.
        {"100%", {"price 100% off"}},
        {"%", {"price 100% off"}},
        {"a_c", {}},
        {"_", {"M_L model", "snake_case name"}},
        {"M_L", {"M_L model"}},
        {"e_c", {"snake_case name"}},
        {"\\", {"path\\to\\file"}},
        {"h\\t", {"path\\to\\file"}},
        {"\\%", {}},
        // ASCII letters fold case; other letters match only exactly.
        {"ABC", {"ABC loud", "abc"}},
        {"ａｂｃ", {}},
        {"ＡＢＣ", {"ＡＢＣ全角"}},
        {"éclair", {}},
        {"Éclair", {"Éclair"}},
        {"世界", {"こんにちは世界"}},
        {"こんにちは", {"こんにちは世界"}},
        // The original text alone matches; a NULL original never does.
        {"needle", {"final text"}},
        {"original", {"no original"}},
        // Quotes and SQL in the query are only text.
        {"'s; DROP TABLE history; --", {"it's; DROP TABLE history; --"}},
        {"nothing like this", {}},
    };
    // Queries are decoded from UTF-8, and each failure reports its query.
    for (const auto& c : cases)
        EXPECT_EQ(textsOf(search(QString::fromUtf8(c.query))), c.expected) << c.query;
    // No query changed the table, not even the one containing DROP TABLE: all 17 rows remain.
    EXPECT_EQ(manager->totalCount(), 17);
}

TEST_F(HistoryManagerTest, SearchAnswersAtMost100NewestFirst) {
    prepareRows([&](test::RawDatabase& raw) { raw.insertMany(150, nowSeconds() - 1000); });
    openSettled();
    const auto found = search(QStringLiteral("row"));
    ASSERT_EQ(found.size(), 100);
    // Of 150 rows, the newest 100 run from row 149 down to row 50.
    EXPECT_EQ(found.front().text, u"row 149");
    EXPECT_EQ(found.back().text, u"row 50");
    EXPECT_EQ(manager->entries().size(), 50); // untouched
}

TEST_F(HistoryManagerTest, AnEmptyQueryAnswersAtOnceWithTheLoadedEntries) {
    prepareRows([&](test::RawDatabase& raw) { raw.insertMany(60, nowSeconds() - 1000); });
    openSettled();
    std::optional<QList<HistoryEntry>> result;
    // No scheduler run happens before the check, so the completion must have run within the call
    // itself.
    manager->search(QString(), [&](QList<HistoryEntry> found) { result = std::move(found); });
    ASSERT_TRUE(result);
    // The answer is the 50 loaded entries, not a query over all 60 rows.
    EXPECT_EQ(*result, manager->entries());
}

TEST_F(HistoryManagerTest, DeleteRemovesRowAndLoadedEntry) {
    test::LogCapture logs;
    openSettled();
    manager->addEntry(QStringLiteral("one"));
    manager->addEntry(QStringLiteral("two"));
    settle();
    // Index 1 is 'one', the older of the two adds.
    const QUuid one = manager->entries()[1].id;
    manager->deleteEntry(one);
    settle();
    EXPECT_EQ(textsOf(manager->entries()), (QStringList{"two"}));
    EXPECT_EQ(manager->totalCount(), 1);
    EXPECT_TRUE(logs.contains(QStringLiteral("History"), LogLevel::Info,
                              QStringLiteral("履歴エントリを削除しました: ") +
                                  HistoryEntry::uuidText(one)));

    // An id that is not in the database deletes nothing and says so, also when the same entry
    // is deleted twice; the count stays that of the table.
    logs.clear();
    manager->deleteEntry(QUuid::createUuid());
    manager->deleteEntry(one);
    settle();
    EXPECT_EQ(manager->totalCount(), 1);
    EXPECT_EQ(manager->entries().size(), 1);
    // No Info line means neither delete claimed success. This check does not cover errors.
    EXPECT_TRUE(logs.messages(QStringLiteral("History"), LogLevel::Info).isEmpty())
        << logs.lines().join('\n').toStdString();
    restart();
    EXPECT_EQ(textsOf(manager->entries()), (QStringList{"two"}));
}

TEST_F(HistoryManagerTest, FeedbackIsStoredAndFollowedByTheLoadedCopy) {
    prepareRows([&](test::RawDatabase& raw) { raw.insertMany(60, nowSeconds() - 1000); });
    test::LogCapture logs;
    openSettled();
    const HistoryEntry loaded = manager->entries()[0];
    // A raw connection stays open beside the store to read what each update wrote.
    test::RawDatabase raw(dbPath());
    const char* query = "SELECT feedback FROM history WHERE id = ?";
    // Each rating is stored as its lower-case name, and clearing it stores NULL. The loaded copy
    // follows every step.
    const struct {
        std::optional<HistoryEntry::Feedback> feedback;
        std::optional<QString> stored;
    } steps[] = {
        {HistoryEntry::Feedback::Positive, QStringLiteral("positive")},
        {HistoryEntry::Feedback::Negative, QStringLiteral("negative")},
        {std::nullopt, std::nullopt},
    };
    for (const auto& step : steps) {
        manager->updateFeedback(loaded.id, step.feedback);
        settle();
        EXPECT_EQ(raw.queryText(query, loaded.idText()), step.stored);
        EXPECT_EQ(manager->entries()[0].feedback, step.feedback);
    }
    EXPECT_TRUE(logs.contains(QStringLiteral("History"), LogLevel::Debug,
                              QStringLiteral("フィードバックを更新しました: ") + loaded.idText()));

    // An entry that is not loaded: only the row changes.
    const QString unloadedId = *raw.queryText("SELECT id FROM history WHERE text = 'row 0'");
    const auto before = manager->entries();
    manager->updateFeedback(*HistoryEntry::uuidFromText(unloadedId),
                            HistoryEntry::Feedback::Positive);
    settle();
    EXPECT_EQ(raw.queryText(query, unloadedId), QStringLiteral("positive"));
    // The loaded list is unchanged, while the row itself took the rating.
    EXPECT_EQ(manager->entries(), before);
}

// Loaded entries whose rows are gone (removed by another program): deleting or rating one stores
// nothing, so neither claims to have; the entry leaves the loaded list and the total follows the
// table.
TEST_F(HistoryManagerTest, DeletingOrRatingAnEntryWhoseRowIsGoneClaimsNothing) {
    prepareRows([&](test::RawDatabase& raw) { raw.insertMany(3, nowSeconds() - 100); });
    openSettled();
    const HistoryEntry rated = manager->entries()[0];
    const HistoryEntry deleted = manager->entries()[1];
    // Removes rows behind the store's back, leaving only row 0. The loaded list still holds all
    // three.
    test::RawDatabase(dbPath()).exec("DELETE FROM history WHERE text != 'row 0'");
    test::LogCapture logs;
    manager->updateFeedback(rated.id, HistoryEntry::Feedback::Positive);
    manager->deleteEntry(deleted.id);
    settle();

    // Both affected entries leave the loaded list, and the total is reread as 1.
    EXPECT_EQ(textsOf(manager->entries()), QStringList{QStringLiteral("row 0")});
    EXPECT_EQ(manager->totalCount(), 1);
    EXPECT_FALSE(logs.contains(QStringLiteral("History"), LogLevel::Debug,
                               QStringLiteral("フィードバックを更新しました: ") + rated.idText()));
    EXPECT_FALSE(logs.contains(QStringLiteral("History"), LogLevel::Info,
                               QStringLiteral("履歴エントリを削除しました: ") + deleted.idText()));
    const QStringList errors = logs.messages(QStringLiteral("History"), LogLevel::Error);
    // Exactly one error, naming the rated entry's id. The delete of the missing row adds no error
    // line.
    ASSERT_EQ(errors.size(), 1) << logs.lines().join('\n').toStdString();
    EXPECT_TRUE(errors[0].contains(rated.idText())) << errors[0].toStdString();
}

TEST_F(HistoryManagerTest, ClearEmptiesTableFolderAndState) {
    test::LogCapture logs;
    openSettled();
    manager->addEntry(QStringLiteral("one"));
    settle();
    // A nested folder and a hidden file check that clearing reaches below the top level and past
    // dot files.
    QDir(audioPath()).mkpath(QStringLiteral("nested/deeper"));
    writeFile(audioPath() + QStringLiteral("/a.wav"));
    writeFile(audioPath() + QStringLiteral("/.hidden"));
    writeFile(audioPath() + QStringLiteral("/nested/deeper/b.wav"));

    manager->clearAll();
    settle();
    // The folder itself stays, emptied, so later adds can still place audio there.
    EXPECT_TRUE(QFileInfo(audioPath()).isDir());
    EXPECT_TRUE(
        QDir(audioPath())
            .isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
    EXPECT_TRUE(manager->entries().isEmpty());
    EXPECT_EQ(manager->totalCount(), 0);
    EXPECT_FALSE(manager->latestEntry());
    EXPECT_EQ(test::RawDatabase(dbPath()).queryInt("SELECT COUNT(*) FROM history"), 0);
    EXPECT_TRUE(logs.contains(QStringLiteral("History"), LogLevel::Info,
                              QStringLiteral("すべての履歴を削除しました")));

    // After clearing, the store accepts new work, and the total counts up from zero.
    manager->addEntry(QStringLiteral("again"));
    settle();
    EXPECT_EQ(manager->totalCount(), 1);
}

TEST_F(HistoryManagerTest, ClearNeverFollowsLinksOutOfTheAudioFolder) {
    const QString outside = test::TestEnvironment::makeFolder(QStringLiteral("outside"));
    writeFile(outside + QStringLiteral("/keep.txt"));
    QDir(outside).mkpath(QStringLiteral("sub"));
    writeFile(outside + QStringLiteral("/sub/keep2.txt"));
    openSettled();
    QDir(audioPath()).mkpath(QStringLiteral("nested"));
    // symlink returns 0 on success. One link points to a folder outside and one to a file outside,
    // both placed inside the audio folder.
    ASSERT_EQ(symlink(QFile::encodeName(outside).constData(),
                      QFile::encodeName(audioPath() + "/dirlink").constData()),
              0);
    ASSERT_EQ(symlink(QFile::encodeName(outside + "/keep.txt").constData(),
                      QFile::encodeName(audioPath() + "/nested/filelink").constData()),
              0);

    manager->clearAll();
    settle();
    EXPECT_TRUE(
        QDir(audioPath())
            .isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
    // The links are gone from the audio folder, but the targets and their contents are untouched.
    EXPECT_TRUE(QFileInfo::exists(outside + "/keep.txt"));
    EXPECT_TRUE(QFileInfo::exists(outside + "/sub/keep2.txt"));
}

TEST_F(HistoryManagerTest, ClearDeletesNothingThroughALinkedAudioFolder) {
    const QString outside = test::TestEnvironment::makeFolder(QStringLiteral("elsewhere"));
    writeFile(outside + QStringLiteral("/precious.txt"));
    openSettled();
    manager->addEntry(QStringLiteral("one"));
    settle();
    // The real audio folder is replaced by a link to a folder outside it.
    ASSERT_TRUE(QDir(audioPath()).removeRecursively());
    ASSERT_EQ(
        symlink(QFile::encodeName(outside).constData(), QFile::encodeName(audioPath()).constData()),
        0);

    manager->clearAll();
    settle();
    EXPECT_TRUE(QFileInfo::exists(outside + "/precious.txt"));
    // The link itself is left in place.
    EXPECT_TRUE(QFileInfo(audioPath()).isSymLink());
    // The table is still cleared.
    EXPECT_EQ(manager->totalCount(), 0);
    EXPECT_EQ(test::RawDatabase(dbPath()).queryInt("SELECT COUNT(*) FROM history"), 0);
}

TEST_F(HistoryManagerTest, DeleteRemovesOnlyRegularFilesInsideTheAudioFolder) {
    const QString outside = test::TestEnvironment::makeFolder(QStringLiteral("user-files"));
    const QString outsideFile = outside + QStringLiteral("/thesis.txt");
    writeFile(outsideFile);
    openSettled();
    const QString inside = audioPath() + QStringLiteral("/clip.wav");
    const QString link = audioPath() + QStringLiteral("/link.wav");
    const QString subfolder = audioPath() + QStringLiteral("/folder.wav");
    writeFile(inside);
    ASSERT_EQ(
        symlink(QFile::encodeName(outsideFile).constData(), QFile::encodeName(link).constData()),
        0);
    QDir().mkpath(subfolder);

    // Starts with the audio folder path but climbs out with '..' to the same outside file.
    const QString escaping =
        audioPath() + QStringLiteral("/../../") + QFileInfo(outside).fileName() + "/thesis.txt";
    // One entry per path kind: a file inside, a file outside, a link, a folder, and an escaping
    // path.
    for (const QString& path : {inside, outsideFile, link, subfolder, escaping})
        manager->addEntry(QStringLiteral("with audio"), std::nullopt, 1.0, path);
    settle();
    ASSERT_EQ(manager->entries().size(), 5);
    const auto loaded = manager->entries();
    for (const auto& entry : loaded)
        manager->deleteEntry(entry.id);
    settle();

    // Only the regular file directly inside the audio folder is removed. The outside file, the
    // link and the folder all remain.
    EXPECT_FALSE(QFileInfo::exists(inside));
    EXPECT_TRUE(QFileInfo::exists(outsideFile));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_TRUE(QFileInfo(subfolder).isDir());
    // Every row is deleted all the same.
    EXPECT_TRUE(manager->entries().isEmpty());
    EXPECT_EQ(test::RawDatabase(dbPath()).queryInt("SELECT COUNT(*) FROM history"), 0);
}

TEST_F(HistoryManagerTest, DateSections) {
    openSettled();
    // No entries means no sections.
    EXPECT_TRUE(manager->groupedEntries().empty());
    struct Made {
        QDateTime at;
        const char* text;
    };
    // Added oldest first, so the loaded list is newest first.
    const Made made[] = {
        {localTime(2024, 3, 5, 9, 0), "march a"},      {localTime(2024, 3, 20, 9, 0), "march b"},
        {localTime(2025, 12, 20, 9, 0), "month"},      {localTime(2026, 1, 10, 9, 0), "week a"},
        {localTime(2026, 1, 10, 17, 0), "week b"},     {localTime(2026, 1, 12, 9, 0), "week c"},
        {localTime(2026, 1, 14, 23, 59), "yesterday"}, {localTime(2026, 1, 15, 8, 0), "today a"},
        {localTime(2026, 1, 15, 11, 0), "today b"},
    };
    for (const auto& m : made) {
        // Each add takes the scheduler's current time as its createdAt, so setting the clock first
        // dates the entry.
        sched.setCurrentDateTime(m.at);
        manager->addEntry(QString::fromUtf8(m.text));
    }
    settle();
    // Back to the pinned noon, the moment the sections are measured from.
    sched.setCurrentDateTime(localTime(2026, 1, 15, 12, 0));

    const auto sections = manager->groupedEntries();
    std::vector<std::pair<QString, QStringList>> got;
    for (const auto& section : sections)
        got.emplace_back(section.key.displayTitle(), textsOf(section.entries));
    const std::vector<std::pair<QString, QStringList>> expected{
        {"今日", {"today b", "today a"}}, {"昨日", {"yesterday"}},
        {"1月12日（月）", {"week c"}},    {"1月10日（土）", {"week b", "week a"}},
        {"12月20日（土）", {"month"}},    {"2024年3月", {"march b", "march a"}},
    };
    // Today and yesterday get names. Earlier days get a date with weekday, such as week c's Monday
    // and the Saturday holding week a and b; the December entry also gets a day title. The entries
    // from the older year share one month section with the year.
    EXPECT_EQ(got, expected);
}

// One clear error (the path and why) when the database cannot be opened, not one per dictation.
TEST_F(HistoryManagerTest, AnUnopenableDatabaseTakesEveryFailurePath) {
    // The data folder lies below a file: nothing can be created there, the open fails.
    writeFile(folder + QStringLiteral("/plain-file"));
    // plain-file is a regular file, so nothing can be created below it and the open fails.
    folder += QStringLiteral("/plain-file/Quillory");
    test::LogCapture logs;
    open();
    settle();
    const QStringList openErrors = logs.messages(QStringLiteral("History"), LogLevel::Error);
    ASSERT_EQ(openErrors.size(), 1) << logs.lines().join('\n').toStdString();
    // The message carries the database path followed by a reason in parentheses.
    EXPECT_TRUE(openErrors[0].startsWith(QStringLiteral("履歴データベースを開けませんでした: ") +
                                         dbPath() + QStringLiteral(" (")))
        << openErrors[0].toStdString();
    EXPECT_FALSE(openErrors[0].endsWith(QStringLiteral("14"))) << "a reason, not a bare number";
    EXPECT_FALSE(manager->isLoading());

    // After the failed open, every kind of operation is attempted: adds, a rating, a delete, a
    // clear, stats and a search.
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
    // The error list is unchanged, so none of these operations added an error line.
    EXPECT_EQ(logs.messages(QStringLiteral("History"), LogLevel::Error), openErrors);
}

// A damaged database is kept aside with its journal files, and the history goes on in a new one.
TEST_F(HistoryManagerTest, ADamagedDatabaseIsMovedAsideAndANewOneTakesOver) {
    const QByteArray garbage = QByteArray("this is no database\n").repeated(300);
    writeFile(dbPath(), garbage);
    writeFile(dbPath() + QStringLiteral("-journal"), "journal");
    test::LogCapture logs;
    openSettled();

    // The set-aside name ends with the pinned time in UTC, in compact ISO form.
    const QString stamp = sched.currentDateTime().toUTC().toString("yyyyMMdd'T'HHmmss'Z'");
    QFile aside(dbPath() + QStringLiteral(".unreadable-") + stamp);
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    EXPECT_EQ(aside.readAll(), garbage);
    // The journal is moved aside with the same stamp.
    EXPECT_TRUE(QFileInfo::exists(dbPath() + QStringLiteral("-journal.unreadable-") + stamp));
    const QStringList errors = logs.messages(QStringLiteral("History"), LogLevel::Error);
    ASSERT_EQ(errors.size(), 1) << logs.lines().join('\n').toStdString();
    EXPECT_TRUE(errors[0].contains(dbPath())) << errors[0].toStdString();

    // Not settled before the restart. Destroying the manager drains the queue, so the row is still
    // written.
    manager->addEntry(QStringLiteral("kept"));
    restart();
    EXPECT_EQ(textsOf(manager->entries()), QStringList{QStringLiteral("kept")});
    EXPECT_EQ(logs.messages(QStringLiteral("History"), LogLevel::Error).size(), 1);
}

// What sits where the database should be and cannot serve as one is kept aside whole, with one
// clear error line, and the history goes on in a new database from this start on.
TEST_F(HistoryManagerTest, AnUnusableDatabaseIsKeptAsideWholeAndReplaced) {
    // Three kinds of unusable file. Each case arranges one and then checks what was kept at the
    // set-aside path.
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
             // prepareRows opens and closes a store on the current folder. 3000 rows give enough
             // leaf pages to damage six in the middle.
             prepareRows([&](test::RawDatabase& raw) { raw.insertMany(3000, nowSeconds() - 1e5); });
             std::vector<std::int64_t> leaves = test::RawDatabase(dbPath()).leafPages("history");
             ASSERT_GT(leaves.size(), 20u);
             // With 40 leaf pages, for example, middle is 20 and indices 17 to 22 are overwritten.
             const std::size_t middle = leaves.size() / 2;
             test::damagePages(dbPath(), std::vector<std::int64_t>(leaves.begin() + middle - 3,
                                                                   leaves.begin() + middle + 3));
         },
         [&](const QString& aside) {
             EXPECT_GT(QFileInfo(aside).size(), 20 * 4096) << "the whole file, as it was";
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh folder per case, so an earlier case's database or set-aside copy cannot
        // interfere.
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
        // The manager is closed before the next case changes the folder.
        manager.reset();
    }
}

// Only the user may read the history, whatever the umask; an older database is narrowed.
TEST_F(HistoryManagerTest, DatabaseAndFolderArePrivate) {
    const auto modeOf = [](const QString& path) {
        struct stat info {};
        EXPECT_EQ(stat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
        // Masks away the file type, leaving the permission bits.
        return info.st_mode & 0777;
    };
    folder += QStringLiteral("/data/Quillory");
    // A mask of 022 alone would give 0755 folders and 0644 files, so 0700 and 0600 must come from
    // the store.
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
    // Widens the file the way an older database might be, so the next open is checked to narrow it
    // again.
    ASSERT_EQ(chmod(QFile::encodeName(dbPath()).constData(), 0644), 0);
    openSettled();
    // The mask is restored only after the second open, so the narrowing happened under 022.
    umask(savedMask);
    EXPECT_EQ(modeOf(dbPath()), 0600u);
}

TEST_F(HistoryManagerTest, ShutdownDrainsThenRefusesWork) {
    openSettled();
    manager->addEntry(QStringLiteral("queued before shutdown"));
    // The count is read before any scheduler run, so shutdown ran the queued add before returning.
    manager->shutdown();
    // What was accepted ran before the connection closed.
    EXPECT_EQ(test::RawDatabase(dbPath()).queryInt("SELECT COUNT(*) FROM history"), 1);
    // The add's main-thread result still applies after shutdown.
    sched.runPending();
    EXPECT_EQ(manager->entries().size(), 1);

    manager->addEntry(QStringLiteral("after shutdown"));
    manager->loadEntries(50, 0);
    // After shutdown a page load does not even start.
    EXPECT_FALSE(manager->isLoading());
    std::optional<HistoryManager::DatabaseStats> stats;
    manager->fetchDatabaseStats([&](HistoryManager::DatabaseStats s) { stats = s; });
    const auto found = search(QStringLiteral("queued"));
    ASSERT_TRUE(sched.runUntil([&] { return stats.has_value(); }));
    EXPECT_TRUE(found.isEmpty());
    EXPECT_EQ(*stats, HistoryManager::DatabaseStats());
    manager->shutdown(); // idempotent
    // The add after shutdown was never stored.
    EXPECT_EQ(test::RawDatabase(dbPath()).queryInt("SELECT COUNT(*) FROM history"), 1);
}

TEST_F(HistoryManagerTest, ResultsForADestroyedStoreAreDropped) {
    openSettled();
    manager->addEntry(QStringLiteral("in flight"));
    manager->loadEntries(50, 0);
    std::optional<QList<HistoryEntry>> found;
    manager->search(QStringLiteral("in"), [&](QList<HistoryEntry> r) { found = std::move(r); });
    manager.reset(); // drains the queue; its main-thread results are now pending
    // The pending main-thread results run after the store is gone.
    sched.runPending();
    // The caller's completion still runs once; nothing touched the destroyed store.
    ASSERT_TRUE(found);
    // The search was queued after the add, so it found the new row.
    EXPECT_EQ(textsOf(*found), (QStringList{"in flight"}));
}

TEST_F(HistoryManagerTest, TheSharedStoreLivesInTheDataFolder) {
    HistoryManager& shared = HistoryManager::shared();
    // Repeated calls return the same object.
    EXPECT_EQ(&shared, &HistoryManager::shared());
    EXPECT_EQ(shared.databasePath(), AppPaths::dataFolder() + QStringLiteral("/history.db"));
    EXPECT_EQ(shared.audioDirectoryPath(),
              AppPaths::dataFolder() + QStringLiteral("/audio_history"));
    EXPECT_TRUE(QFileInfo(shared.audioDirectoryPath()).isDir());
    // The shared store's first load ends like any other once the queue is idle and the results are
    // run.
    shared.waitUntilIdle();
    sched.runPending();
    EXPECT_FALSE(shared.isLoading());
}

TEST_F(HistoryManagerTest, TheSharedStoreShutsDownWhenTheApplicationQuits) {
    HistoryManager& shared = HistoryManager::shared();
    shared.waitUntilIdle();
    sched.runPending();
    // Quitting goes through the real event loop.
    QTimer::singleShot(0, QCoreApplication::instance(), [] { QCoreApplication::quit(); });
    // exec returns once quit runs. quit is posted through singleShot, so the loop is already
    // running when it arrives.
    QCoreApplication::exec();

    // An add made after quitting must not reach the table, which shows the shared store shut down.
    shared.addEntry(QStringLiteral("after quit"));
    shared.waitUntilIdle();
    EXPECT_EQ(test::RawDatabase(shared.databasePath())
                  .queryInt("SELECT COUNT(*) FROM history WHERE text = 'after quit'"),
              0);
}

TEST_F(HistoryManagerTest, AddFromAnotherThread) {
    openSettled();
    // addEntry is called from another thread, but its result arrives through the scheduler on the
    // main thread, so the test runs it until the entry appears.
    std::thread worker([&] { manager->addEntry(QStringLiteral("from a worker")); });
    worker.join();
    ASSERT_TRUE(sched.runUntil([&] { return manager->entries().size() == 1; }));
    EXPECT_EQ(manager->totalCount(), 1);
}
