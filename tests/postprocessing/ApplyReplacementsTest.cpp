/*
 * Tests how ReplacementManager rewrites recognised text with its stored rules. Each case writes a
 * replacements.json file, builds a manager over its folder and compares the output of
 * applyReplacements. The cases cover the order rules run in (longer triggers first, newer first on
 * ties), single-pass matching without overlap, matching of canonically equivalent text that leaves
 * the characters outside matches as given, the debug line logged for each applied rule, and the
 * growth limit that stops runaway expansion. Each test creates a VirtualScheduler before it builds
 * any manager.
 */
#include "common/JsonStore.h"
#include "managers/ReplacementManager.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"
#include "support/VirtualScheduler.h"

#include "StoreTestSupport.h"

#include <QJsonArray>

#include <gtest/gtest.h>

#include <vector>

using namespace quillory;
using quillory::test::LogCapture;

namespace {

// One stored rule; enabled defaults to true, so most cases list only the trigger and the
// replacement.
struct Rule {
    QString trigger;
    QString replacement;
    bool enabled = true;
};

// A store whose file lists `newestFirst` in that order, as rules added oldest first would be.
std::unique_ptr<ReplacementManager> storeWith(const std::vector<Rule>& newestFirst) {
    const QString folder = test::TestEnvironment::makeFolder(QStringLiteral("apply"));
    // Every rule gets a new id and the same timestamps, so only its place in the file tells its
    // age.
    QJsonArray rules;
    for (const auto& r : newestFirst)
        rules.append(QJsonObject{{"id", JsonStore::uuidText(QUuid::createUuid())},
                                 {"trigger", r.trigger},
                                 {"replacement", r.replacement},
                                 {"enabled", r.enabled},
                                 {"createdAt", "2025-01-15T03:04:05Z"},
                                 {"updatedAt", "2025-01-15T03:04:05Z"}});
    test::writeJson(folder + QStringLiteral("/replacements.json"),
                    QJsonObject{{"version", 1}, {"rules", rules}});
    // The manager is built over the folder, so it reads the file just written.
    return std::make_unique<ReplacementManager>(folder);
}

// label is printed on failure; newestFirst is written to the file in that order.
struct ApplyCase {
    const char* label;
    std::vector<Rule> newestFirst;
    QString input;
    QString expected;
};

TEST(ApplyReplacements, OrderAndMatching) {
    test::VirtualScheduler scheduler;
    // Rules run one after another over the whole text, longest trigger first. In "AB A", AB→X runs
    // first and gives "X A", then A→Y gives "X Y". Had A run first, AB could no longer match.
    const ApplyCase cases[] = {
        {"no rules", {}, QStringLiteral("AB A"), QStringLiteral("AB A")},
        {"all disabled",
         {{"A", "Y", false}, {"AB", "X", false}},
         QStringLiteral("AB A"),
         QStringLiteral("AB A")},
        {"longest trigger first",
         {{"A", "Y"}, {"AB", "X"}},
         QStringLiteral("AB A"),
         QStringLiteral("X Y")},
        {"equal lengths: newer first",
         {{"bc", "2"}, {"ab", "1"}},
         QStringLiteral("abc"),
         QStringLiteral("a2")},
        {"case-sensitive", {{"abc", "X"}}, QStringLiteral("ABC"), QStringLiteral("ABC")},
        {"every occurrence without overlap (even)",
         {{"aa", "b"}},
         QStringLiteral("aaaa"),
         QStringLiteral("bb")},
        {"every occurrence without overlap (odd)",
         {{"aa", "b"}},
         QStringLiteral("aaa"),
         QStringLiteral("ba")},
        {"no rescanning", {{"a", "aa"}}, QStringLiteral("a"), QStringLiteral("aa")},
        {"chaining",
         {{"hi", "hello"}, {"greet", "hi there"}},
         QStringLiteral("greet"),
         QStringLiteral("hello there")},
        {"no word boundaries",
         {{"cat", "dog"}},
         QStringLiteral("concatenate"),
         QStringLiteral("condogenate")},
        {"inside Japanese",
         {{"メアド", "me@example.com"}},
         QStringLiteral("私のメアドです"),
         QStringLiteral("私のme@example.comです")},
        {"disabled rule never applies",
         {{"cat", "dog", false}, {"con", "X"}},
         QStringLiteral("concatenate"),
         QStringLiteral("Xcatenate")},
        {"full-width differs", {{"ABC", "x"}}, QStringLiteral("ＡＢＣ"), QStringLiteral("ＡＢＣ")},
        {"hiragana and katakana differ",
         {{"ありがとう", "x"}},
         QStringLiteral("アリガトウ"),
         QStringLiteral("アリガトウ")},
        {"accents differ",
         {{"resume", "x"}},
         QStringLiteral("r\u00E9sum\u00E9"),
         QStringLiteral("r\u00E9sum\u00E9")},
        {"canonical equivalents match",
         {{"caf\u00E9", "coffee"}},
         QStringLiteral("a cafe\u0301 here"),
         QStringLiteral("a coffee here")},
        {"empty trigger matches nothing",
         {{"", "x"}},
         QStringLiteral("abc"),
         QStringLiteral("abc")},
        {"length counts characters, not units",
         {{"abc", "3"},
          {QStringLiteral("👨‍👩‍👧‍👦👨‍👩‍👧‍👦"), "2"}},
         QStringLiteral("👨‍👩‍👧‍👦👨‍👩‍👧‍👦abc"),
         QStringLiteral("23")},
    };
    // A new store for each case, so each case sees only its own rules.
    for (const auto& c : cases) {
        auto store = storeWith(c.newestFirst);
        // In the last case "abc" counts 3 characters and the two family emoji count 2, though they
        // take far more UTF-16 units. So abc→3 runs first and the emoji pair→2 runs after, giving
        // "23".
        EXPECT_EQ(store->applyReplacements(c.input), c.expected) << c.label;
    }
}

// Only the matched spans change: every other character stays exactly as the recogniser gave it,
// also where a canonically equivalent spelling exists (compatibility ideographs, the Angstrom sign,
// a kana with a separate voiced-sound mark, decomposed accents).
TEST(ApplyReplacements, CharactersOutsideTheMatchesStayAsGiven) {
    test::VirtualScheduler scheduler;
    const ApplyCase cases[] = {
        {"CJK compatibility ideograph",
         {{"cat", "dog"}},
         QStringLiteral("cat \uF91D"),
         QStringLiteral("dog \uF91D")},
        {"Angstrom sign",
         {{"cat", "dog"}},
         QStringLiteral("\u212B cat"),
         QStringLiteral("\u212B dog")},
        {"kana with a separate voiced-sound mark",
         {{"cat", "dog"}},
         QStringLiteral("\u304B\u3099cat\u304B\u3099"),
         QStringLiteral("\u304B\u3099dog\u304B\u3099")},
        {"decomposed accent beside a match",
         {{"cat", "dog"}},
         QStringLiteral("e\u0301cate\u0301"),
         QStringLiteral("e\u0301doge\u0301")},
        {"no rule applies",
         {{"cow", "dog"}},
         QStringLiteral("\uF91D cat"),
         QStringLiteral("\uF91D cat")},
        {"a decomposed match is replaced, the rest kept",
         {{QStringLiteral("\u304C"), "GA"}},
         QStringLiteral("\u212B\u304B\u3099\u304C"),
         QStringLiteral("\u212BGAGA")},
        {"the Angstrom sign matches the letter it stands for",
         {{QStringLiteral("\u00C5"), "A"}},
         QStringLiteral("\u212B\uF91D"),
         QStringLiteral("A\uF91D")},
        {"a trigger never splits a letter from its mark",
         {{"e", "E"}},
         QStringLiteral("e\u0301 q\u0301 e"),
         QStringLiteral("e\u0301 q\u0301 E")},
        {"a decomposed trigger matches the composed text",
         {{QStringLiteral("cafe\u0301"), "coffee"}},
         QStringLiteral("caf\u00E9 \u212B"),
         QStringLiteral("coffee \u212B")},
    };
    for (const auto& c : cases) {
        auto store = storeWith(c.newestFirst);
        const QString result = store->applyReplacements(c.input);
        EXPECT_EQ(result, c.expected) << c.label;
        EXPECT_EQ(result.toUcs4(), c.expected.toUcs4()) << c.label;
    }
}

TEST(ApplyReplacements, LogsEachAppliedRuleWithoutItsReplacement) {
    test::VirtualScheduler scheduler;
    // Two rules apply, AB and then A, in the order they run; zzz never matches and logs nothing.
    auto store = storeWith({{"A", "Y"}, {"AB", "X"}, {"zzz", "never"}});
    LogCapture logs;
    store->applyReplacements(QStringLiteral("AB A"));
    // messages() shows the trigger, while each stored record holds <private> in its place; neither
    // carries the replacement.
    EXPECT_EQ(logs.messages("Recognition"), (QStringList{QStringLiteral("置換適用: AB → ..."),
                                                         QStringLiteral("置換適用: A → ...")}));
    for (const auto& record : logs.records())
        EXPECT_EQ(record.message, QStringLiteral("置換適用: <private> → ..."));
    EXPECT_EQ(logs.records().front().level, LogLevel::Debug);
}

TEST(ApplyReplacements, RunawayGrowthStopsAtTheLastGoodText) {
    test::VirtualScheduler scheduler;
    const QString thousandY(1000, QLatin1Char('y'));
    // "x" becomes 1000 "y", each of which would become 1000 "z": a million characters. The
    // newer rule ("x") runs first; the rule after the refused one is not applied either.
    auto store = storeWith(
        {{"x", thousandY}, {"y", QString(1000, QLatin1Char('z'))}, {"y", "never applied"}});
    LogCapture logs;
    // Applying y→1000 z to 1000 y would give a million characters, past the 100000 limit. That
    // step is refused, and the 1000 y from the x step come back.
    EXPECT_EQ(store->applyReplacements(QStringLiteral("x")), thousandY);
    EXPECT_TRUE(logs.contains("Recognition", LogLevel::Error,
                              QStringLiteral("置換結果が長すぎるため以降の置換を中止: "
                                             "上限=100000文字")))
        << logs.lines().join(QLatin1Char('\n')).toStdString();
}

TEST(ApplyReplacements, GrowthLimitCountsCharactersNotUnits) {
    test::VirtualScheduler scheduler;
    // 10000 family emoji: 110000 UTF-16 units, but 10000 characters.
    const QString family = QStringLiteral("👨‍👩‍👧‍👦");
    auto store = storeWith({{"e", family}});
    const QString result = store->applyReplacements(QString(10000, QLatin1Char('e')));
    // 10000 characters is under the 100000 limit, while 110000 units would be over it, so getting
    // the full result back shows the limit counts characters.
    EXPECT_EQ(result, family.repeated(10000));
}

TEST(ApplyReplacements, ShrinkingRulesStillApplyToLongTexts) {
    test::VirtualScheduler scheduler;
    auto store = storeWith({{"ab", "c"}});
    const QString input = QStringLiteral("ab").repeated(60000);
    // The input is 120000 characters, already over the limit, yet the rule still applies and 60000
    // characters come back, so the input's own length does not stop a rule.
    EXPECT_EQ(store->applyReplacements(input), QString(60000, QLatin1Char('c')));
}

} // namespace
