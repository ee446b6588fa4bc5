/*
 * Tests DictionaryManager against a real dictionary.json in a fresh test folder, with a virtual
 * clock and a log capture. Each test writes the file it needs, opens a manager on the folder, and
 * then checks the in-memory entries, the prompt string, the JSON written back and the log lines.
 * Together the tests fix the order of the validation checks, the limits of 100 characters and 800
 * words, and that words past those limits are kept in the file but not used. They also check that
 * the manager rejects malformed files and moves them aside.
 */
#include "managers/DictionaryManager.h"
#include "common/JsonStore.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"
#include "support/VirtualScheduler.h"

#include "StoreTestSupport.h"

#include <QJsonArray>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

using namespace quillory;
using quillory::test::LogCapture;
using Kind = DictionaryValidationError::Kind;

namespace {

// The fixed prefix that promptString puts before the joined words whenever the dictionary has at
// least one word in use.
const QString lead = QStringLiteral("以下の単語が含まれる可能性があります: ");

// Builds one stored entry in the shape the file holds: a fresh UUID for each call, the given word
// and a fixed timestamp.
QJsonObject entryJson(const QString& word) {
    return QJsonObject{{"id", JsonStore::uuidText(QUuid::createUuid())},
                       {"word", word},
                       {"createdAt", "2025-01-15T03:04:05Z"}};
}

// Fixture giving each test its own folder. The manager is declared last, so it is destroyed before
// the log capture and the virtual scheduler.
class Dictionary : public ::testing::Test {
protected:
    QString filePath() const { return folder + QStringLiteral("/dictionary.json"); }
    // Replaces any manager opened earlier in the same test, so a later call reads the folder
    // afresh.
    DictionaryManager& open() {
        manager = std::make_unique<DictionaryManager>(folder);
        return *manager;
    }
    // Writes a version 1 file whose entries keep the given order, before the manager reads it.
    DictionaryManager& openWithWords(const QStringList& words) {
        QJsonArray entries;
        for (const auto& w : words)
            entries.append(entryJson(w));
        test::writeJson(filePath(), QJsonObject{{"version", 1}, {"entries", entries}});
        return open();
    }

    test::VirtualScheduler scheduler;
    LogCapture logs;
    QString folder = test::TestEnvironment::makeFolder(QStringLiteral("dictionary"));
    std::unique_ptr<DictionaryManager> manager;
};

// Each validation kind maps to a fixed message; the MaxReached text carries the same 800 limit
// that the count tests use.
TEST(DictionaryValidationError, Messages) {
    EXPECT_EQ(DictionaryValidationError(Kind::Empty).errorDescription(),
              QStringLiteral("単語を入力してください"));
    EXPECT_EQ(DictionaryValidationError(Kind::Duplicate).errorDescription(),
              QStringLiteral("この単語は既に登録されています"));
    EXPECT_EQ(DictionaryValidationError(Kind::TooLong).errorDescription(),
              QStringLiteral("100文字以内で入力してください"));
    EXPECT_EQ(DictionaryValidationError(Kind::MaxReached).errorDescription(),
              QStringLiteral("登録できる単語数の上限（800）に達しました"));
}

struct WordCase {
    const char* label;
    QString word;
    std::optional<Kind> expected;
};

// The file holds "Swift" and a 101-character word. The 101-character word is out of use, so it is
// not counted as a duplicate.
TEST_F(Dictionary, ValidationTakesTheFirstFailingCheck) {
    const QString long101 = QString(101, QLatin1Char('w'));
    DictionaryManager& dictionary = openWithWords({QStringLiteral("Swift"), long101});
    const WordCase cases[] = {
        {"valid", QStringLiteral("Kotlin"), std::nullopt},
        {"empty", QString(), Kind::Empty},
        {"blanks and newlines", QStringLiteral(" \n\u3000\t"), Kind::Empty},
        {"lower-case duplicate", QStringLiteral("swift"), Kind::Duplicate},
        {"upper-case duplicate with blanks", QStringLiteral("  SWIFT \n"), Kind::Duplicate},
        {"100 characters", QString(100, QLatin1Char('w')), std::nullopt},
        {"100 emoji", QStringLiteral("👨‍👩‍👧‍👦").repeated(100), std::nullopt},
        {"101 characters", QString(101, QLatin1Char('x')), Kind::TooLong},
        {"too long wins over duplicate", long101, Kind::TooLong},
        {"canonical duplicate", QStringLiteral("Caf\u00E9"), std::nullopt},
    };
    for (const auto& c : cases) {
        const auto error = dictionary.validateWord(c.word);
        EXPECT_EQ(error ? std::optional<Kind>(error->kind()) : std::nullopt, c.expected) << c.label;
    }
    // The word is stored in decomposed form. An upper-case, precomposed spelling is still reported
    // as a duplicate, so comparison ignores both case and Unicode normalisation form.
    dictionary.addWord(QStringLiteral("cafe\u0301"));
    EXPECT_EQ(dictionary.validateWord(QStringLiteral("CAF\u00C9"))->kind(), Kind::Duplicate);
}

// With all 800 slots taken, a blank word still reports Empty and an existing word ("W5" against
// "w5") still reports Duplicate; only a new word gets MaxReached. A failed add throws and leaves
// the count at 800.
TEST_F(Dictionary, FullListReportsEmptyAndDuplicateFirst) {
    QStringList words;
    for (int i = 0; i < 800; ++i)
        words << QStringLiteral("w%1").arg(i);
    DictionaryManager& dictionary = openWithWords(words);
    EXPECT_EQ(dictionary.validateWord(QStringLiteral("new"))->kind(), Kind::MaxReached);
    EXPECT_EQ(dictionary.validateWord(QStringLiteral(" "))->kind(), Kind::Empty);
    EXPECT_EQ(dictionary.validateWord(QStringLiteral("W5"))->kind(), Kind::Duplicate);
    EXPECT_THROW(dictionary.addWord(QStringLiteral("new")), DictionaryValidationError);
    EXPECT_EQ(dictionary.entries().size(), 800);
}

// addWord trims the word, puts the newest entry first, stamps it with the scheduler's clock and
// saves at once.
TEST_F(Dictionary, AddTrimsInsertsAtTheFrontAndWrites) {
    DictionaryManager& dictionary = open();
    dictionary.addWord(QStringLiteral("Kubernetes"));
    dictionary.addWord(QStringLiteral("  クイロリー\n"));
    ASSERT_EQ(dictionary.entries().size(), 2);
    EXPECT_EQ(dictionary.entries().first().word, QStringLiteral("クイロリー"));
    EXPECT_EQ(dictionary.entries().first().createdAt, scheduler.currentDateTime());
    const QJsonObject root = test::readJson(filePath());
    EXPECT_EQ(root["version"].toInt(), 1);
    const QJsonObject first = root["entries"].toArray().first().toObject();
    EXPECT_EQ(first["word"].toString(), QStringLiteral("クイロリー"));
    // The same virtual clock time as in the entry, as written to the file in UTC.
    EXPECT_EQ(first["createdAt"].toString(), QStringLiteral("2026-01-15T10:00:00Z"));
    // Only id, word and createdAt are written for each entry.
    EXPECT_EQ(first.keys().size(), 3);
    // The raw file is indented ("key": value) and keeps the Japanese text unescaped.
    EXPECT_TRUE(test::readFile(filePath()).contains("\"word\": \"クイロリー\""));
    EXPECT_TRUE(
        logs.contains("Settings", LogLevel::Info, QStringLiteral("辞書に単語を追加: クイロリー")));
    EXPECT_TRUE(logs.contains("Settings", LogLevel::Debug, QStringLiteral("辞書を保存: 2件")));
    for (const auto& record : logs.records())
        EXPECT_FALSE(record.message.contains(QStringLiteral("クイロリー")));
}

// Neither a rejected add nor a delete of an unknown id writes anything, so the file is never
// created.
TEST_F(Dictionary, FailedAddAndUnknownDeleteChangeNothing) {
    DictionaryManager& dictionary = open();
    try {
        dictionary.addWord(QStringLiteral(" \n"));
        FAIL() << "expected a validation error";
    } catch (const DictionaryValidationError& error) {
        EXPECT_EQ(error.kind(), Kind::Empty);
    }
    dictionary.deleteWord(QUuid::createUuid());
    EXPECT_TRUE(dictionary.entries().isEmpty());
    EXPECT_FALSE(QFile::exists(filePath()));
}

TEST_F(Dictionary, DeleteRemovesSavesAndLogs) {
    DictionaryManager& dictionary = open();
    dictionary.addWord(QStringLiteral("X"));
    dictionary.addWord(QStringLiteral("Y"));
    // Entries are newest first, so last() is "X", the first word added.
    dictionary.deleteWord(dictionary.entries().last().id);
    EXPECT_EQ(dictionary.promptString(), lead + QStringLiteral("Y"));
    EXPECT_EQ(test::readJson(filePath())["entries"].toArray().size(), 1);
    EXPECT_TRUE(logs.contains("Settings", LogLevel::Info, QStringLiteral("辞書から単語を削除: X")));
}

// An empty dictionary gives an empty string, without the prefix.
TEST_F(Dictionary, PromptListsTheWordsNewestFirst) {
    DictionaryManager& dictionary = open();
    EXPECT_EQ(dictionary.promptString(), QString());
    dictionary.addWord(QStringLiteral("X"));
    EXPECT_EQ(dictionary.promptString(), lead + QStringLiteral("X"));
    dictionary.addWord(QStringLiteral("Y"));
    dictionary.addWord(QStringLiteral("Kubernetes"));
    // Words are joined with the ideographic comma, newest first: Kubernetes was added last, so it
    // leads.
    EXPECT_EQ(dictionary.promptString(), lead + QStringLiteral("Kubernetes、Y、X"));
}

// Words read from the file are used as stored: they are not trimmed and case variants are not
// merged.
TEST_F(Dictionary, FileWordsLoadAndEnterThePromptAsStored) {
    DictionaryManager& dictionary = openWithWords(
        {QStringLiteral(" untrimmed "), QStringLiteral("dup"), QStringLiteral("DUP")});
    EXPECT_EQ(dictionary.promptString(), lead + QStringLiteral(" untrimmed 、dup、DUP"));
    EXPECT_TRUE(
        logs.contains("Settings", LogLevel::Info, QStringLiteral("辞書を読み込み完了: 3件")));
}

// Words past the dictionary's own limits (written by hand or by an older version) would make the
// prompt slow to encode. They are left out of use, with a log line, and the file keeps them: the
// next save must not erase what the user wrote.
TEST_F(Dictionary, OverlongWordsStayInTheFileButOutOfUse) {
    // Exactly 100 characters: the longest word still in use.
    const QString longest = QStringLiteral("語").repeated(100);
    const QString family =
        QStringLiteral("👨‍👩‍👧‍👦"); // one character of seven UTF-16 units
    const QString long101 = QStringLiteral("a").repeated(101);
    const QString huge = QStringLiteral("x").repeated(16000);
    // In file order, words 1 and 4 are over the limit. Entries keep words 2 and 3, and the log
    // reports 2 words set aside.
    DictionaryManager& dictionary = openWithWords({long101, longest, family.repeated(100), huge});
    const QByteArray file = test::readFile(filePath());
    EXPECT_EQ(dictionary.promptString(),
              lead + longest + QStringLiteral("、") + family.repeated(100));
    EXPECT_EQ(dictionary.entries().size(), 2);
    EXPECT_TRUE(
        logs.contains("Settings", LogLevel::Error,
                      QStringLiteral("100文字を超える辞書の単語2件を使わずにファイルに残します")))
        << logs.lines().join('\n').toStdString();
    EXPECT_EQ(test::readFile(filePath()), file) << "reading leaves the file as it was";

    dictionary.addWord(QStringLiteral("Kotlin"));
    dictionary.deleteWord(dictionary.entries().last().id);
    QStringList words;
    for (const auto& entry : test::readJson(filePath())["entries"].toArray())
        words << entry.toObject()["word"].toString();
    // The new word goes first and the deleted family word disappears. The two set-aside words
    // follow the in-use words in their original order, so long101 now comes after longest.
    EXPECT_EQ(words, (QStringList{QStringLiteral("Kotlin"), longest, long101, huge}));

    DictionaryManager reopened(folder);
    // A fresh manager on the rewritten file sets the same two words aside again.
    EXPECT_EQ(reopened.promptString(), lead + QStringLiteral("Kotlin、") + longest);
}

// 810 stored words: w0 to w799 are in use and w800 to w809 are kept aside, which gives 10 in the
// log line.
TEST_F(Dictionary, WordsBeyondTheCountStayInTheFileButOutOfUse) {
    QStringList stored;
    for (int i = 0; i < 810; ++i)
        stored << QStringLiteral("w%1").arg(i);
    DictionaryManager& dictionary = openWithWords(stored);
    EXPECT_EQ(dictionary.entries().size(), 800);
    EXPECT_EQ(dictionary.promptWordCount(), 800);
    EXPECT_EQ(dictionary.entries().last().word, QStringLiteral("w799"));
    EXPECT_TRUE(logs.contains(
        "Settings", LogLevel::Error,
        QStringLiteral("辞書の単語数の上限（800件）を超えた10件を使わずにファイルに残します")));
    EXPECT_EQ(dictionary.validateWord(QStringLiteral("new"))->kind(), Kind::MaxReached);

    // Deleting w0 frees a slot, so "new" is accepted. The saved file then holds 800 in-use words
    // followed by the 10 set-aside words, 810 in all, ending with w809.
    dictionary.deleteWord(dictionary.entries().first().id);
    dictionary.addWord(QStringLiteral("new"));
    const QJsonArray written = test::readJson(filePath())["entries"].toArray();
    ASSERT_EQ(written.size(), 810);
    EXPECT_EQ(written.first().toObject()["word"].toString(), QStringLiteral("new"));
    EXPECT_EQ(written.last().toObject()["word"].toString(), QStringLiteral("w809"));
}

// Each case is a root object and whether it reads. A higher version number still reads. A missing
// version, an entry without id and createdAt, or an id that is not a UUID makes the whole file
// unreadable.
TEST_F(Dictionary, ReadingIsStrict) {
    const std::pair<QJsonObject, bool> cases[] = {
        {QJsonObject{{"version", 7}, {"entries", QJsonArray{entryJson("a")}}}, true},
        {QJsonObject{{"entries", QJsonArray{entryJson("a")}}}, false},
        {QJsonObject{{"version", 1}, {"entries", QJsonArray{QJsonObject{{"word", "a"}}}}}, false},
        {QJsonObject{
             {"version", 1},
             {"entries", QJsonArray{QJsonObject{
                             {"id", "x"}, {"word", "a"}, {"createdAt", "2025-01-15T03:04:05Z"}}}}},
         false},
    };
    for (const auto& [root, readable] : cases) {
        test::writeJson(filePath(), root);
        DictionaryManager dictionary(folder);
        EXPECT_EQ(dictionary.entries().size(), readable ? 1 : 0);
        // Each case rewrites the file, so every unreadable case leaves its own moved-aside copy.
        EXPECT_EQ(QFile::exists(filePath()), readable); // an unreadable file is moved aside
        QFile::remove(filePath());
    }
    // Three unreadable cases give three moved-aside files and three error lines.
    EXPECT_EQ(test::filesStartingWith(folder, QStringLiteral("dictionary.json.unreadable-")).size(),
              3);
    EXPECT_EQ(logs.messages("Settings", LogLevel::Error).size(), 3);
    EXPECT_TRUE(logs.messages("Settings", LogLevel::Error)
                    .first()
                    .startsWith(QStringLiteral("辞書の読み込みに失敗: ")));
}

// A missing file is only logged; nothing is written until the first change.
TEST_F(Dictionary, MissingFileIsLoggedAndNotCreated) {
    open();
    EXPECT_TRUE(logs.contains("Settings", LogLevel::Info,
                              QStringLiteral("辞書ファイルが存在しません。新規作成します。")));
    EXPECT_FALSE(QFile::exists(filePath()));
}

} // namespace
