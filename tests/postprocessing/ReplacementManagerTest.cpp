/*
 * Tests the store of text replacement rules, which are kept as JSON in a folder. It covers
 * validation order and messages, and adding, updating and deleting with the file rewritten and the
 * change published. It also covers how strictly the file is read and what happens when the file is
 * missing, unreadable, over the limits or cannot be written. The ReplacementStore fixture owns a
 * virtual scheduler that supplies the current time, a log capture and a folder made for each test.
 * Because open() builds a manager that reads the folder at construction, tests write the file
 * first and open second. Log and error texts are compared word for word.
 */
#include "managers/ReplacementManager.h"
#include "common/JsonStore.h"
#include "common/StoreWriteError.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"
#include "support/VirtualScheduler.h"

#include "StoreTestSupport.h"

#include <QJsonArray>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

using namespace quillory;
using quillory::test::LogCapture;
using Kind = ReplacementValidationError::Kind;

namespace {

// Holds the six keys a stored rule has: a fresh id written by JsonStore::uuidText, both texts, the
// enabled flag, and timestamps in whole seconds with a Z suffix so that reading accepts them.
QJsonObject ruleJson(const QString& trigger, const QString& replacement, bool enabled = true) {
    return QJsonObject{{"id", JsonStore::uuidText(QUuid::createUuid())},
                       {"trigger", trigger},
                       {"replacement", replacement},
                       {"enabled", enabled},
                       {"createdAt", "2025-01-15T03:04:05Z"},
                       {"updatedAt", "2025-01-15T03:04:05Z"}};
}

class ReplacementStore : public ::testing::Test {
protected:
    QString filePath() const { return folder + QStringLiteral("/replacements.json"); }
    // The new manager reads whatever file is in the folder now, and any previous manager is
    // destroyed when the new one replaces it.
    ReplacementManager& open() {
        manager = std::make_unique<ReplacementManager>(folder);
        return *manager;
    }
    // A file holding `count` distinct valid rules, then a store reading it.
    ReplacementManager& openWithRules(int count) {
        QJsonArray rules;
        for (int i = 0; i < count; ++i)
            rules.append(ruleJson(QStringLiteral("t%1").arg(i), QStringLiteral("r%1").arg(i)));
        test::writeJson(filePath(), QJsonObject{{"version", 1}, {"rules", rules}});
        return open();
    }

    // Declared before manager, so the manager is destroyed first while the scheduler and the log
    // capture still exist.
    test::VirtualScheduler scheduler;
    LogCapture logs;
    QString folder = test::TestEnvironment::makeFolder(QStringLiteral("replacements"));
    std::unique_ptr<ReplacementManager> manager;
};

// Each kind has one fixed message, and what() gives the same text as a std::string, so callers may
// use either form.
TEST(ReplacementValidationError, Messages) {
    const std::pair<Kind, QString> cases[] = {
        {Kind::TriggerEmpty, QStringLiteral("トリガーフレーズを入力してください")},
        {Kind::TriggerTooLong, QStringLiteral("トリガーは50文字以内で入力してください")},
        {Kind::TriggerDuplicate, QStringLiteral("このトリガーフレーズは既に登録されています")},
        {Kind::ReplacementEmpty, QStringLiteral("置換後のテキストを入力してください")},
        {Kind::ReplacementTooLong,
         QStringLiteral("置換後テキストは2000文字以内で入力してください")},
        {Kind::MaxRulesReached, QStringLiteral("登録できるルール数の上限（100）に達しました")},
    };
    for (const auto& [kind, message] : cases) {
        EXPECT_EQ(ReplacementValidationError(kind).errorDescription(), message);
        EXPECT_STREQ(ReplacementValidationError(kind).what(), message.toStdString().c_str());
    }
}

struct ValidationCase {
    const char* label;
    QString trigger;
    QString replacement;
    std::optional<Kind> expected;
};

TEST_F(ReplacementStore, ValidationTakesTheFirstFailingCheck) {
    ReplacementManager& store = open();
    store.addRule(QStringLiteral("Link"), QStringLiteral("https://example.com/book"));
    // Each "か" plus a combining voiced mark counts as one character, so 50 of them pass and 51
    // fail. The limit counts characters as shown, not UTF-16 units.
    const QString kana50 = QStringLiteral("か\u3099").repeated(50); // 100 UTF-16 units
    // A single shown character built from several joined code points. Fifty of them still pass the
    // trigger limit.
    const QString family = QStringLiteral("👨‍👩‍👧‍👦");
    // The checks run in this order: trigger empty after trimming (U+3000 counts as blank), trigger
    // over 50 characters after trimming, and trigger equal to an existing one ignoring case and
    // surrounding blanks. Replacement empty and replacement over 2000 characters come next. The
    // last two cases show that trigger errors come before replacement errors.
    const ValidationCase cases[] = {
        {"valid", QStringLiteral("mail"), QStringLiteral("me@example.com"), std::nullopt},
        {"empty trigger", QString(), QStringLiteral("x"), Kind::TriggerEmpty},
        {"blank trigger", QStringLiteral("  \n\u3000"), QStringLiteral("x"), Kind::TriggerEmpty},
        {"50 characters", QString(50, QLatin1Char('a')), QStringLiteral("x"), std::nullopt},
        {"51 characters", QString(51, QLatin1Char('a')), QStringLiteral("x"), Kind::TriggerTooLong},
        {"50 voiced kana", kana50, QStringLiteral("x"), std::nullopt},
        {"51 voiced kana", kana50 + QStringLiteral("か"), QStringLiteral("x"),
         Kind::TriggerTooLong},
        {"50 family emoji", family.repeated(50), QStringLiteral("x"), std::nullopt},
        {"50 after trimming",
         QStringLiteral("  ") + QString(50, QLatin1Char('a')) + QStringLiteral("\n"),
         QStringLiteral("x"), std::nullopt},
        {"duplicate ignoring case and blanks", QStringLiteral("  link "), QStringLiteral("x"),
         Kind::TriggerDuplicate},
        {"duplicate upper case", QStringLiteral("LINK"), QStringLiteral("x"),
         Kind::TriggerDuplicate},
        {"empty replacement", QStringLiteral("mail"), QStringLiteral(" \n "),
         Kind::ReplacementEmpty},
        {"2000 characters", QStringLiteral("mail"), QString(2000, QLatin1Char('b')), std::nullopt},
        {"2001 characters", QStringLiteral("mail"), QString(2001, QLatin1Char('b')),
         Kind::ReplacementTooLong},
        {"trigger errors first", QString(51, QLatin1Char('a')), QString(), Kind::TriggerTooLong},
        {"duplicate before replacement", QStringLiteral("link"), QString(), Kind::TriggerDuplicate},
    };
    for (const auto& c : cases) {
        const auto error = store.validateRule(c.trigger, c.replacement);
        // Only the kind is compared, with nullopt standing for a valid rule.
        EXPECT_EQ(error ? std::optional<Kind>(error->kind()) : std::nullopt, c.expected) << c.label;
    }
}

TEST_F(ReplacementStore, AddTrimsInsertsAtTheFrontAndWritesTheFile) {
    ReplacementManager& store = open();
    // Counts rulesChanged emissions, and each successful addRule emits once.
    QSignalSpy published(&store, &ReplacementPort::rulesChanged);
    store.addRule(QStringLiteral("older"), QStringLiteral("1"));
    // Tabs, spaces and line feeds around both texts are trimmed before the rule is stored.
    store.addRule(QStringLiteral("  予約リンク\n"), QStringLiteral("\thttps://example.com/予約\n"));

    ASSERT_EQ(store.rules().size(), 2);
    // New rules go to the front, so the rule added second is first.
    const ReplacementRule& rule = store.rules().first();
    EXPECT_EQ(rule.trigger, QStringLiteral("予約リンク"));
    EXPECT_EQ(rule.replacement, QStringLiteral("https://example.com/予約"));
    EXPECT_TRUE(rule.enabled);
    // Both timestamps come from the virtual scheduler's clock and are equal on creation.
    EXPECT_EQ(rule.createdAt, scheduler.currentDateTime());
    EXPECT_EQ(rule.updatedAt, rule.createdAt);
    EXPECT_EQ(published.count(), 2); // once per change

    const QByteArray bytes = test::readFile(filePath());
    // The raw bytes hold the trigger's characters unescaped, with a space after the colon.
    EXPECT_TRUE(bytes.contains("\"trigger\": \"予約リンク\"")) << bytes.constData();
    const QJsonObject root = test::readJson(filePath());
    EXPECT_EQ(root["version"].toInt(), 1);
    const QJsonObject first = root["rules"].toArray().first().toObject();
    EXPECT_EQ(first["trigger"].toString(), QStringLiteral("予約リンク"));
    // Ids are written without braces and in upper case.
    EXPECT_EQ(first["id"].toString(), rule.id.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_EQ(first["createdAt"].toString(), QStringLiteral("2026-01-15T10:00:00Z"));
    // Only the six rule keys are written, nothing more.
    EXPECT_EQ(first.keys().size(), 6);

    // The trigger appears in the message, but the replacement is hidden behind "...".
    EXPECT_TRUE(logs.contains("Settings", LogLevel::Info,
                              QStringLiteral("置換ルールを追加: 予約リンク → ...")));
    EXPECT_TRUE(
        logs.contains("Settings", LogLevel::Debug, QStringLiteral("置換ルールを保存: 2件")));
}

TEST_F(ReplacementStore, UserWordsAreLoggedAsPrivate) {
    ReplacementManager& store = open();
    store.addRule(QStringLiteral("secret"), QStringLiteral("text"));
    // The Info records below show <private> in place of the trigger for add, update and delete,
    // after the missing-file notice logged by open().
    store.updateRule(store.rules().first().id, QStringLiteral("hidden"), QStringLiteral("text"));
    store.deleteRule(store.rules().first().id);
    QStringList redacted;
    for (const auto& record : logs.records())
        if (record.level == LogLevel::Info && record.category == QStringLiteral("Settings"))
            redacted << record.message;
    EXPECT_EQ(redacted,
              (QStringList{QStringLiteral("置換ルールファイルが存在しません。新規作成します。"),
                           QStringLiteral("置換ルールを追加: <private> → ..."),
                           QStringLiteral("置換ルールを更新: <private> → ..."),
                           QStringLiteral("置換ルールを削除: <private>")}));
}

// A rejected add throws, leaves the list empty and writes no file.
TEST_F(ReplacementStore, FailedAddChangesNothing) {
    ReplacementManager& store = open();
    try {
        store.addRule(QStringLiteral("   "), QStringLiteral("x"));
        FAIL() << "expected a validation error";
    } catch (const ReplacementValidationError& error) {
        EXPECT_EQ(error.kind(), Kind::TriggerEmpty);
    }
    EXPECT_TRUE(store.rules().isEmpty());
    EXPECT_FALSE(QFile::exists(filePath()));
}

// The rule at index 1 keeps its id, position, enabled flag and createdAt. updatedAt moves by the
// 90 s the clock advanced. "LINK" is accepted because its only case-insensitive match is the rule
// being updated.
TEST_F(ReplacementStore, UpdateKeepsIdentityPlaceAndCreationTime) {
    ReplacementManager& store = open();
    store.addRule(QStringLiteral("Link"), QStringLiteral("a"));
    store.addRule(QStringLiteral("other"), QStringLiteral("b"));
    const ReplacementRule before = store.rules().at(1);
    scheduler.advanceSeconds(90);

    store.updateRule(before.id, QStringLiteral(" LINK "), QStringLiteral(" new text "));
    const ReplacementRule after = store.rules().at(1);
    EXPECT_EQ(after.id, before.id);
    EXPECT_EQ(after.trigger, QStringLiteral("LINK"));
    EXPECT_EQ(after.replacement, QStringLiteral("new text"));
    EXPECT_EQ(after.enabled, before.enabled);
    EXPECT_EQ(after.createdAt, before.createdAt);
    EXPECT_EQ(after.updatedAt, before.createdAt.addSecs(90));
    // The written updatedAt is 90 s past createdAt, in whole seconds.
    EXPECT_EQ(test::readJson(filePath())["rules"].toArray().at(1).toObject()["updatedAt"],
              QStringLiteral("2026-01-15T10:01:30Z"));
    EXPECT_TRUE(
        logs.contains("Settings", LogLevel::Info, QStringLiteral("置換ルールを更新: LINK → ...")));

    // Taking another rule's trigger is refused and changes nothing.
    EXPECT_THROW(store.updateRule(before.id, QStringLiteral("OTHER"), QStringLiteral("x")),
                 ReplacementValidationError);
    // The refused update leaves the rule exactly as it was after the first update.
    EXPECT_EQ(store.rules().at(1), after);
}

TEST_F(ReplacementStore, UnknownIdentifiersDoNothing) {
    ReplacementManager& store = open();
    // An unknown id is ignored before any validation, so empty texts raise nothing, no file is
    // written and no save is logged.
    EXPECT_NO_THROW(store.updateRule(QUuid::createUuid(), QString(), QString()));
    store.deleteRule(QUuid::createUuid());
    EXPECT_FALSE(QFile::exists(filePath()));
    EXPECT_TRUE(logs.messages("Settings", LogLevel::Debug).isEmpty());
}

TEST_F(ReplacementStore, DeleteRemovesSavesAndLogs) {
    ReplacementManager& store = open();
    store.addRule(QStringLiteral("a"), QStringLiteral("1"));
    store.addRule(QStringLiteral("b"), QStringLiteral("2"));
    // The last rule is "a", the older one, because additions go to the front.
    store.deleteRule(store.rules().last().id);
    ASSERT_EQ(store.rules().size(), 1);
    EXPECT_EQ(store.rules().first().trigger, QStringLiteral("b"));
    EXPECT_EQ(test::readJson(filePath())["rules"].toArray().size(), 1);
    EXPECT_TRUE(logs.contains("Settings", LogLevel::Info, QStringLiteral("置換ルールを削除: a")));
}

// With 100 rules loaded, adding is refused with MaxRulesReached. An empty trigger still reports
// TriggerEmpty, so that check runs before the count check.
TEST_F(ReplacementStore, CountLimitAppliesToAddingOnly) {
    ReplacementManager& store = openWithRules(100);
    EXPECT_THROW(store.addRule(QStringLiteral("new"), QStringLiteral("x")),
                 ReplacementValidationError);
    EXPECT_EQ(store.validateRule(QStringLiteral("new"), QStringLiteral("x"))->kind(),
              Kind::MaxRulesReached);
    EXPECT_EQ(store.validateRule(QString(), QStringLiteral("x"))->kind(), Kind::TriggerEmpty);
    const QUuid last = store.rules().last().id;
    // Passing the rule's own id validates an edit, and the count limit does not apply to edits.
    EXPECT_EQ(store.validateRule(QStringLiteral("new"), QStringLiteral("x"), last), std::nullopt);
    store.updateRule(last, QStringLiteral("new"), QStringLiteral("x"));
    EXPECT_EQ(store.rules().last().trigger, QStringLiteral("new"));
}

TEST_F(ReplacementStore, FileContentLoadsAsStored) {
    // A duplicate trigger, untrimmed texts and a disabled rule: loaded as they are.
    QJsonArray rules;
    for (int i = 0; i < 99; ++i)
        rules.append(ruleJson(QStringLiteral("t%1").arg(i), QStringLiteral("r")));
    // "T0" matches "t0" ignoring case, yet it loads as it is.
    rules.append(ruleJson(QStringLiteral("T0"), QStringLiteral(" untrimmed "), false));
    test::writeJson(filePath(), QJsonObject{{"version", 1}, {"rules", rules}});
    ReplacementManager& store = open();
    ASSERT_EQ(store.rules().size(), 100);
    EXPECT_EQ(store.rules().last().replacement, QStringLiteral(" untrimmed "));
    EXPECT_FALSE(store.rules().last().enabled);
    // enabledRules leaves out the one disabled rule.
    EXPECT_EQ(store.enabledRules().size(), 99);
    EXPECT_EQ(store.validateRule(QStringLiteral("new"), QStringLiteral("x"))->kind(),
              Kind::MaxRulesReached);
    EXPECT_TRUE(logs.contains("Settings", LogLevel::Info,
                              QStringLiteral("置換ルールを読み込み完了: 100件")));
    EXPECT_TRUE(logs.messages("Settings", LogLevel::Error).isEmpty());
}

// A file edited by hand can hold far more than the page lets anyone add, and every rule in use is
// searched for in every dictation. Beyond the limits the rules stay in the file, out of use.
TEST_F(ReplacementStore, RulesBeyondTheLimitsStayInTheFileButOutOfUse) {
    QJsonArray rules;
    // 13 copies of "long" make 52 characters, two over the trigger limit.
    rules.append(ruleJson(QStringLiteral("long").repeated(13), QStringLiteral("x"))); // 52
    for (int i = 0; i < 100; ++i)
        rules.append(ruleJson(QStringLiteral("t%1").arg(i), QStringLiteral("r%1").arg(i)));
    rules.append(ruleJson(QStringLiteral("big"), QString(2001, QLatin1Char('b'))));
    rules.append(ruleJson(QStringLiteral("zz"), QStringLiteral("ZZ")));
    test::writeJson(filePath(), QJsonObject{{"version", 1}, {"rules", rules}});
    const QByteArray file = test::readFile(filePath());

    ReplacementManager& store = open();
    // Of the 103 rules in the file, the two over the length limits are set aside first. The first
    // 100 of the rest are kept in order, which leaves "zz" out by count.
    ASSERT_EQ(store.rules().size(), 100);
    EXPECT_EQ(store.rules().first().trigger, QStringLiteral("t0"));
    EXPECT_EQ(store.rules().last().trigger, QStringLiteral("t99"));
    // Only rules in use are applied, so "big" and "zz" pass through unchanged while "t99" becomes
    // "r99".
    EXPECT_EQ(store.applyReplacements(QStringLiteral("big zz t99")), QStringLiteral("big zz r99"));
    const QStringList errors = logs.messages("Settings", LogLevel::Error);
    EXPECT_EQ(
        errors,
        (QStringList{QStringLiteral("長さの上限（トリガー50文字、置換後テキスト2000文字）を超えた"
                                    "置換ルール2件を使わずにファイルに残します"),
                     QStringLiteral("置換ルールの上限（100件）を超えた1件を"
                                    "使わずにファイルに残します")}));
    // Loading never rewrites the file, even when rules are set aside.
    EXPECT_EQ(test::readFile(filePath()), file) << "reading leaves the file as it was";

    // Deleting t0 leaves 99 rules, and adding "new" makes 100. The write holds these with "new"
    // first, followed by the three set-aside rules in their file order, for 103 entries.
    store.deleteRule(store.rules().first().id);
    store.addRule(QStringLiteral("new"), QStringLiteral("n"));
    QStringList triggers;
    for (const auto& rule : test::readJson(filePath())["rules"].toArray())
        triggers << rule.toObject()["trigger"].toString();
    ASSERT_EQ(triggers.size(), 103);
    EXPECT_EQ(triggers.first(), QStringLiteral("new"));
    EXPECT_EQ(triggers.mid(100), (QStringList{QStringLiteral("long").repeated(13),
                                              QStringLiteral("big"), QStringLiteral("zz")}));
}

TEST_F(ReplacementStore, RoundTripKeepsEverythingButSubSeconds) {
    // The clock carries 250 ms, but the file keeps whole seconds.
    scheduler.setCurrentDateTime(QDateTime(QDate(2025, 1, 15), QTime(3, 4, 5, 250), Qt::UTC));
    {
        ReplacementManager& store = open();
        store.addRule(QStringLiteral("署名"), QStringLiteral("よろしくお願いします。\n山田"));
        store.addRule(QStringLiteral("mail"), QStringLiteral("me@example.com"));
    }
    // The reference went out of scope, but the fixture's manager still holds the rules as written.
    const auto written = manager->rules();
    // A second manager over the same folder reads the rules back from disk.
    ReplacementManager reopened(folder);
    ASSERT_EQ(reopened.rules().size(), 2);
    for (int i = 0; i < 2; ++i) {
        ReplacementRule expected = written[i];
        expected.createdAt = QDateTime(QDate(2025, 1, 15), QTime(3, 4, 5), Qt::UTC);
        expected.updatedAt = expected.createdAt;
        // The reopened rules equal the written ones except that the milliseconds are dropped.
        EXPECT_EQ(reopened.rules()[i], expected);
    }
}

struct ReadCase {
    const char* label;
    QJsonObject root;
    bool readable;
};

TEST_F(ReplacementStore, ReadingIsStrictAboutKeysAndForms) {
    // Builds a one-rule file with key set to value, or with the key removed when value is
    // undefined.
    const auto with = [](const char* key, const QJsonValue& value) {
        QJsonObject rule = ruleJson(QStringLiteral("a"), QStringLiteral("b"));
        if (value.isUndefined())
            rule.remove(QString::fromLatin1(key));
        else
            rule[QString::fromLatin1(key)] = value;
        return QJsonObject{{"version", 1}, {"rules", QJsonArray{rule}}};
    };
    // These forms load: a higher version, extra keys at the top or in a rule, and an offset date.
    // These do not: a missing or wrongly typed version, rules or enabled, fractional seconds, an
    // id that is not a UUID, a missing trigger, or a rule that is not an object. Each unreadable
    // case logs one error and loads no rules.
    const ReadCase cases[] = {
        {"plain", with("trigger", "a"), true},
        {"version 2", QJsonObject{{"version", 2}, {"rules", QJsonArray{}}}, true},
        {"extra keys", QJsonObject{{"version", 1}, {"rules", QJsonArray{}}, {"x", 1}}, true},
        {"extra rule key", with("color", "red"), true},
        {"offset date", with("createdAt", "2025-01-15T12:04:05+09:00"), true},
        {"no version", QJsonObject{{"rules", QJsonArray{}}}, false},
        {"version as text", QJsonObject{{"version", "1"}, {"rules", QJsonArray{}}}, false},
        {"no rules", QJsonObject{{"version", 1}}, false},
        {"no enabled", with("enabled", QJsonValue::Undefined), false},
        {"enabled as text", with("enabled", "true"), false},
        {"fractional seconds", with("updatedAt", "2025-01-15T03:04:05.5Z"), false},
        {"not a UUID", with("id", "rule-1"), false},
        {"no trigger", with("trigger", QJsonValue::Undefined), false},
        {"rule not an object", QJsonObject{{"version", 1}, {"rules", QJsonArray{1}}}, false},
    };
    for (const auto& c : cases) {
        logs.clear();
        test::writeJson(filePath(), c.root);
        // A new manager for each case, with the file removed afterwards, so no case sees the
        // previous one's state.
        ReplacementManager store(folder);
        EXPECT_EQ(store.rules().size(), c.readable ? c.root["rules"].toArray().size() : 0)
            << c.label;
        EXPECT_EQ(logs.messages("Settings", LogLevel::Error).size(), c.readable ? 0 : 1) << c.label;
        QFile::remove(filePath());
    }
}

TEST_F(ReplacementStore, ExtraKeysAreDroppedOnTheNextWrite) {
    QJsonObject rule = ruleJson(QStringLiteral("a"), QStringLiteral("b"));
    rule["color"] = "red";
    // A version 3 file with extra keys still loads, and the next write keeps only rules and
    // version, with version set to 1.
    test::writeJson(filePath(), QJsonObject{{"version", 3}, {"rules", QJsonArray{rule}}, {"x", 1}});
    ReplacementManager& store = open();
    store.addRule(QStringLiteral("c"), QStringLiteral("d"));
    const QJsonObject root = test::readJson(filePath());
    // keys() returns the names sorted, so this also shows that no other key survives.
    EXPECT_EQ(root.keys(), (QStringList{"rules", "version"}));
    EXPECT_EQ(root["version"].toInt(), 1);
    EXPECT_FALSE(root["rules"].toArray().at(1).toObject().contains("color"));
}

// A truncated file leaves the store empty, not loading, with one read error logged. On the first
// save the old bytes are kept under a name starting "replacements.json.unreadable-", and a new
// file holds the added rule.
TEST_F(ReplacementStore, UnreadableFileIsKeptAsideAndTheStoreStartsEmpty) {
    test::writeFile(filePath(), "{\"version\": 1, \"rules\": [ {\"trigger\": ");
    ReplacementManager& store = open();
    EXPECT_TRUE(store.rules().isEmpty());
    EXPECT_FALSE(store.isLoading());
    const auto errors = logs.messages("Settings", LogLevel::Error);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith(QStringLiteral("置換ルールの読み込みに失敗: ")));

    store.addRule(QStringLiteral("a"), QStringLiteral("b"));
    const QStringList aside =
        test::filesStartingWith(folder, QStringLiteral("replacements.json.unreadable-"));
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(test::readFile(folder + QLatin1Char('/') + aside[0]),
              QByteArray("{\"version\": 1, \"rules\": [ {\"trigger\": "));
    EXPECT_EQ(test::readJson(filePath())["rules"].toArray().size(), 1);
}

// Without a file nothing is written until the first change, and fileURL() is the plain path.
TEST_F(ReplacementStore, MissingFileStartsEmptyWithoutWriting) {
    ReplacementManager& store = open();
    EXPECT_FALSE(store.isLoading());
    EXPECT_TRUE(store.rules().isEmpty());
    EXPECT_FALSE(QFile::exists(filePath()));
    EXPECT_EQ(store.fileURL(), filePath());
}

TEST_F(ReplacementStore, SaveFailureRefusesTheChangeAndSaysWhy) {
    const QString blocked =
        test::TestEnvironment::makeFolder(QStringLiteral("blocked")) + QStringLiteral("/Quillory");
    // A regular file sits where the folder should be, so saving cannot succeed.
    test::writeFile(blocked, "not a folder");
    ReplacementManager store(blocked);
    // A rule that cannot be saved would be gone at the next start: it is not taken.
    try {
        store.addRule(QStringLiteral("a"), QStringLiteral("b"));
        ADD_FAILURE() << "no StoreWriteError";
    } catch (const StoreWriteError& error) {
        EXPECT_TRUE(error.description().startsWith(QStringLiteral("置換ルールの保存に失敗: ")))
            << error.what();
    }
    // The refused add leaves no rule, so applyReplacements returns its input unchanged.
    EXPECT_TRUE(store.rules().isEmpty());
    EXPECT_EQ(store.applyReplacements(QStringLiteral("a")), QStringLiteral("a"));
    const auto errors = logs.messages("Settings", LogLevel::Error);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith(QStringLiteral("置換ルールの保存に失敗: ")));
}

} // namespace

namespace {

// shared() returns one instance each time, whose file sits in a Quillory folder under
// XDG_DATA_HOME.
TEST(ReplacementManagerShared, LivesInTheDataFolder) {
    EXPECT_EQ(ReplacementManager::shared().fileURL(),
              qEnvironmentVariable("XDG_DATA_HOME") +
                  QStringLiteral("/Quillory/replacements.json"));
    EXPECT_EQ(&ReplacementManager::shared(), &ReplacementManager::shared());
}

} // namespace
