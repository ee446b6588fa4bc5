// Searching the history.

#include "HistoryManagerTest.h"

#include <gtest/gtest.h>

using namespace quillory;
using quillory::test::HistoryManagerTest;
using quillory::test::textsOf;

TEST_F(HistoryManagerTest, Search) {
    // Rows get rising timestamps, so results come newest first: a row added later appears earlier
    // in the expected lists.
    prepareRows([&](test::RawDatabase& raw) {
        const double t = nowSeconds() - 10000;
        int i = 0;
        auto add = [&](const char* text, std::optional<QString> original = std::nullopt) {
            raw.insert(HistoryEntry::uuidText(QUuid::createUuid()), QString::fromUtf8(text),
                       t + i++, original);
        };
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
    // The negative cases show literal matching: "a_c" matches neither abc nor aXc, "M_L" skips MXL
    // model, and "\\%" finds nothing because a backslash escapes nothing. Full-width ａｂｃ finds
    // nothing although ＡＢＣ exists, since only ASCII letters fold.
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
    for (const auto& c : cases)
        EXPECT_EQ(textsOf(search(QString::fromUtf8(c.query))), c.expected) << c.query;
    // All 17 rows survive the query that looks like SQL.
    EXPECT_EQ(manager->totalCount(), 17);
}

TEST_F(HistoryManagerTest, SearchAnswersAtMost100NewestFirst) {
    // 150 rows one second apart. The 100 newest run from row 149 down to row 50.
    prepareRows([&](test::RawDatabase& raw) { raw.insertMany(150, nowSeconds() - 1000); });
    openSettled();
    const auto found = search(QStringLiteral("row"));
    ASSERT_EQ(found.size(), 100);
    EXPECT_EQ(found.front().text, u"row 149");
    EXPECT_EQ(found.back().text, u"row 50");
    // The search result does not replace the loaded list.
    EXPECT_EQ(manager->entries().size(), 50); // untouched
}

TEST_F(HistoryManagerTest, AnEmptyQueryAnswersAtOnceWithTheLoadedEntries) {
    prepareRows([&](test::RawDatabase& raw) { raw.insertMany(60, nowSeconds() - 1000); });
    openSettled();
    std::optional<QList<HistoryEntry>> result;
    manager->search(QString(), [&](QList<HistoryEntry> found) { result = std::move(found); });
    // Checked with no scheduler run, so the callback must already have run inside the call.
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, manager->entries());
}
