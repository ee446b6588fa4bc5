// Loading the history page by page, the order of changes around a load, and the date sections.

#include "HistoryManagerTest.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>

using namespace quillory;
using quillory::test::HistoryManagerTest;
using quillory::test::localTime;
using quillory::test::textsOf;

// Opening starts the first page load, but its result lands on the main thread only in settle(), so
// latestEntry() is empty until then; after it, the newest of the three rows, "row 2", is the
// latest.
TEST_F(HistoryManagerTest, LatestEntryIsAbsentUntilTheFirstPageArrives) {
    prepareRows([&](test::RawDatabase& raw) { raw.insertMany(3, nowSeconds() - 100); });
    open();
    EXPECT_FALSE(manager->latestEntry());
    settle();
    ASSERT_TRUE(manager->latestEntry());
    EXPECT_EQ(manager->latestEntry()->text, u"row 2");
    EXPECT_EQ(manager->totalCount(), 3);
}

TEST_F(HistoryManagerTest, AnAddRightAfterStartIsKeptWhenTheFirstPageArrives) {
    prepareRows([&](test::RawDatabase& raw) { raw.insertMany(3, nowSeconds() - 100); });
    open();
    // Added after open() but before settle(), so the add is requested before the first page's
    // result is applied; the expected list shows it kept on top and counted once (3 rows + 1 = 4).
    manager->addEntry(QStringLiteral("new"));
    settle();
    EXPECT_EQ(textsOf(manager->entries()), (QStringList{"new", "row 2", "row 1", "row 0"}));
    EXPECT_EQ(manager->totalCount(), 4);
}

TEST_F(HistoryManagerTest, ChangesFollowTheOrderOfRequestsAroundAPageLoad) {
    prepareRows([&](test::RawDatabase& raw) { raw.insertMany(3, nowSeconds() - 100); });
    openSettled();
    // Entries run newest first, so index 2 holds "row 0" and index 1 holds "row 1".
    const QUuid row0 = manager->entries()[2].id;
    const QUuid row1 = manager->entries()[1].id;

    std::vector<QStringList> seen;
    // The lambda is connected with this context object, so the connection ends when the receiver
    // is destroyed at the end of the test.
    QObject receiver;
    QObject::connect(manager.get(), &HistoryPagePort::entriesChanged, &receiver,
                     [&] { seen.push_back(textsOf(manager->entries())); });

    // Requested before the page: already in it. Requested after: applied on top of it.
    manager->addEntry(QStringLiteral("before page"));
    // Offset 0 makes this load replace the list rather than append to it.
    manager->loadEntries(50, 0);
    // Gives "after page" a later time than "before page", so it sorts above it in seen[2].
    sched.advanceSeconds(1);
    manager->addEntry(QStringLiteral("after page"));
    manager->deleteEntry(row0);
    manager->updateFeedback(row1, HistoryEntry::Feedback::Positive);
    EXPECT_TRUE(manager->isLoading());
    settle();

    EXPECT_FALSE(manager->isLoading());
    // One notification per change, in request order: the first add, the page, the second add, the
    // delete and the rating.
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(seen[0], (QStringList{"before page", "row 2", "row 1", "row 0"})); // the add
    EXPECT_EQ(seen[1], (QStringList{"before page", "row 2", "row 1", "row 0"})); // the page
    EXPECT_EQ(seen[2], (QStringList{"after page", "before page", "row 2", "row 1", "row 0"}));
    EXPECT_EQ(seen[3], (QStringList{"after page", "before page", "row 2", "row 1"}));
    EXPECT_EQ(seen[4], seen[3]); // the rating
    // After "row 0" is deleted, index 3 is "row 1", the rated entry.
    EXPECT_EQ(manager->entries()[3].feedback, HistoryEntry::Feedback::Positive);
    // 3 rows + 2 adds − 1 delete = 4.
    EXPECT_EQ(manager->totalCount(), 4);
}

TEST_F(HistoryManagerTest, PagesReplaceAppendAndNeverRepeatAnEntry) {
    prepareRows([&](test::RawDatabase& raw) { raw.insertMany(120, nowSeconds() - 1000); });
    test::LogCapture logs;
    openSettled();
    ASSERT_EQ(manager->entries().size(), 50);
    EXPECT_EQ(manager->entries().front().text, u"row 119");

    manager->loadEntries(50, 50);
    settle();
    ASSERT_EQ(manager->entries().size(), 100);
    // Newest first, index 50 is row 119 − 50 = "row 69".
    EXPECT_EQ(manager->entries()[50].text, u"row 69");

    // The same offset twice before the first result: the second adds nothing.
    manager->loadEntries(50, 100);
    // A second request for offset 100, made before the first one's result arrives: the count of
    // 120 (100 + 20) shows it added nothing.
    manager->loadEntries(50, 100);
    settle();
    EXPECT_EQ(manager->entries().size(), 120);
    EXPECT_EQ(manager->entries().back().text, u"row 0");

    // Beyond the last row: nothing appended, loading ends.
    manager->loadEntries(50, 500);
    EXPECT_TRUE(manager->isLoading());
    settle();
    EXPECT_EQ(manager->entries().size(), 120);
    EXPECT_FALSE(manager->isLoading());
    // 20 is the number of rows at offset 100 (120 − 100).
    EXPECT_TRUE(logs.contains(QStringLiteral("History"), LogLevel::Info,
                              QStringLiteral("履歴を読み込みました: 20件")));

    // Offset 0 replaces whatever was loaded.
    manager->loadEntries(10, 0);
    settle();
    EXPECT_EQ(manager->entries().size(), 10);

    QSet<QUuid> ids;
    for (const auto& entry : manager->entries())
        ids.insert(entry.id);
    // Ten distinct ids among ten entries means no entry appears twice.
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
    // 65 rows in all: the first 50 read are the 5 bad ones and row 59 down to row 15, which gives
    // 45 entries.
    ASSERT_EQ(manager->entries().size(), 45);
    // The next page starts at the number of loaded entries, 5 rows too early.
    manager->loadEntries(50, static_cast<int>(manager->entries().size()));
    settle();
    const auto& entries = manager->entries();
    EXPECT_EQ(entries.size(), 60);
    QSet<QUuid> ids;
    for (const auto& entry : entries)
        ids.insert(entry.id);
    EXPECT_EQ(ids.size(), 60);
    EXPECT_EQ(entries.back().text, u"row 0");
}

TEST_F(HistoryManagerTest, DateSections) {
    openSettled();
    // An empty store gives no sections.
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
        // Each entry takes the clock's time when it is added, so it is stored at the listed
        // moment.
        sched.setCurrentDateTime(m.at);
        manager->addEntry(QString::fromUtf8(m.text));
    }
    settle();
    // The sections are judged against this moment, 15 January at noon in the fixture's Tokyo zone.
    sched.setCurrentDateTime(localTime(2026, 1, 15, 12, 0));

    const auto sections = manager->groupedEntries();
    std::vector<std::pair<QString, QStringList>> got;
    for (const auto& section : sections)
        got.emplace_back(section.key.displayTitle(), textsOf(section.entries));
    // Inside each section entries run newest first. Both March 2024 entries share a single month
    // title, while the December and January days each get a dated title.
    const std::vector<std::pair<QString, QStringList>> expected{
        {"今日", {"today b", "today a"}}, {"昨日", {"yesterday"}},
        {"1月12日（月）", {"week c"}},    {"1月10日（土）", {"week b", "week a"}},
        {"12月20日（土）", {"month"}},    {"2024年3月", {"march b", "march a"}},
    };
    EXPECT_EQ(got, expected);
}
