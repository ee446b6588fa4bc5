/*
 * Checks JsonStore's static helpers and its handling of the file on disk. The date and field tests
 * call the static readers and writers directly. The fixture builds a store in a fresh nested
 * folder with three message templates, logged under the settings logger. The file tests follow the
 * constructor, save and load through folder creation, permissions, missing and undecodable files,
 * and a failed write. Each test checks the returned result, the files left in the folder and the
 * lines the log capture recorded.
 */
#include "common/JsonStore.h"
#include "common/Logger.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"
#include "support/VirtualScheduler.h"

#include "StoreTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace quillory;
using quillory::test::LogCapture;

namespace {

// One input for parseDate, and whether it must yield a valid QDateTime.
struct DateCase {
    const char* text;
    bool valid;
};

TEST(JsonStoreDates, AcceptOnlyWholeSecondInternetDateTimes) {
    // All valid cases name the same instant: 12:04:05+09:00 and 22:04:05-05:00 of the previous day
    // both convert to 03:04:05 UTC, so a single expected value shows that offsets are applied. The
    // rejected cases are fractional seconds, a missing zone, a space separator, lowercase
    // separators, month 13, February 30, hour 24, an offset without a colon, an epoch number and
    // empty text.
    const DateCase cases[] = {
        {"2025-01-15T03:04:05Z", true},
        {"2025-01-15T12:04:05+09:00", true},
        {"2025-01-14T22:04:05-05:00", true},
        {"2025-01-15T03:04:05.123Z", false},
        {"2025-01-15T03:04:05", false},
        {"2025-01-15 03:04:05Z", false},
        {"2025-01-15t03:04:05z", false},
        {"2025-13-15T03:04:05Z", false},
        {"2025-02-30T03:04:05Z", false},
        {"2025-01-15T24:00:00Z", false},
        {"2025-01-15T03:04:05+0900", false},
        {"1736910245", false},
        {"", false},
    };
    const QDateTime expected(QDate(2025, 1, 15), QTime(3, 4, 5), Qt::UTC);
    for (const auto& c : cases) {
        const QDateTime parsed = JsonStore::parseDate(QString::fromLatin1(c.text));
        EXPECT_EQ(parsed.isValid(), c.valid) << c.text;
        // Only valid results are compared, since an invalid QDateTime has no instant to check.
        if (c.valid) {
            EXPECT_EQ(parsed, expected) << c.text;
        }
    }
}

TEST(JsonStoreDates, WriteUtcWithWholeSeconds) {
    // 12:04:05.987 at +09:00 is 03:04:05.987 UTC. The expected text shows both the shift to Z and
    // the 987 ms being dropped rather than rounded up to :06.
    const QDateTime local(QDate(2025, 1, 15), QTime(12, 4, 5, 987), Qt::OffsetFromUTC, 9 * 3600);
    EXPECT_EQ(JsonStore::dateText(local), QStringLiteral("2025-01-15T03:04:05Z"));
}

TEST(JsonStoreFields, StrictReads) {
    const QJsonObject object{
        {"int", 1},
        {"fraction", 1.5},
        {"text", "1"},
        {"flag", true},
        {"list", QJsonArray{}},
        {"upper", "0F8FAD5B-D9CB-469F-A165-70867728950E"},
        {"lower", "0f8fad5b-d9cb-469f-a165-70867728950e"},
        {"braces", "{0F8FAD5B-D9CB-469F-A165-70867728950E}"},
    };
    EXPECT_EQ(JsonStore::requireInteger(object, "int"), 1);
    // A fractional number and a numeric string are both rejected, and a missing key throws the
    // same DecodeError as a wrong type.
    EXPECT_THROW(JsonStore::requireInteger(object, "fraction"), JsonStore::DecodeError);
    EXPECT_THROW(JsonStore::requireInteger(object, "text"), JsonStore::DecodeError);
    EXPECT_THROW(JsonStore::requireInteger(object, "missing"), JsonStore::DecodeError);
    EXPECT_THROW(JsonStore::requireString(object, "int"), JsonStore::DecodeError);
    EXPECT_THROW(JsonStore::requireBool(object, "text"), JsonStore::DecodeError);
    EXPECT_THROW(JsonStore::requireArray(object, "flag"), JsonStore::DecodeError);
    // requireUuid treats upper- and lower-case hex as the same id, and uuidText writes it in upper
    // case without braces. The braced form and non-UUID text both throw.
    const QUuid id = JsonStore::requireUuid(object, "upper");
    EXPECT_EQ(JsonStore::requireUuid(object, "lower"), id);
    EXPECT_EQ(JsonStore::uuidText(id), QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E"));
    EXPECT_THROW(JsonStore::requireUuid(object, "braces"), JsonStore::DecodeError);
    EXPECT_THROW(JsonStore::requireUuid(object, "text"), JsonStore::DecodeError);
}

class JsonStoreFile : public ::testing::Test {
protected:
    // The three templates are, in order, the Info line for a missing file and the Error lines for
    // an unreadable and an unwritable file. As the tests below show, %s in the last two receives
    // the failure reason.
    JsonStore makeStore() {
        return JsonStore(folder, QStringLiteral("store.json"), Logger::settings(),
                         {QStringLiteral("ない"), QStringLiteral("読めない: %s"),
                          QStringLiteral("書けない: %s")});
    }

    test::VirtualScheduler scheduler;
    LogCapture logs;
    // Neither of these two levels exists yet, so the store must create intermediate folders.
    QString folder = test::TestEnvironment::makeFolder(QStringLiteral("jsonstore")) +
                     QStringLiteral("/nested/Quillory");
};

TEST_F(JsonStoreFile, CreatesItsFolderAndWritesPrettyUtf8Atomically) {
    JsonStore store = makeStore();
    // The constructor creates the folder itself, before any save.
    EXPECT_TRUE(QDir(folder).exists());
    EXPECT_TRUE(store.save(QJsonObject{{"word", "日本語"}, {"version", 1}}));
    const QByteArray bytes = test::readFile(store.filePath());
    EXPECT_TRUE(bytes.contains("\n    \"word\": \"日本語\""));
    // Nothing left over from the atomic write.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("store.json")});
}

// Only the user may enter the folder or read the file, whatever the umask; an older file with
// wider permissions is narrowed by the next save.
TEST_F(JsonStoreFile, FolderAndFileArePrivate) {
    // A 022 mask alone would leave a 0755 folder and 0644 files, so the 0700 and 0600 checks below
    // show that the store sets the modes itself.
    const mode_t savedMask = umask(022);
    JsonStore store = makeStore();
    test::writeFile(store.filePath(), "{}");
    // The existing file is widened to 0644 so that the save has to narrow it.
    ASSERT_EQ(chmod(QFile::encodeName(store.filePath()).constData(), 0644), 0);
    EXPECT_TRUE(store.save(QJsonObject{{"version", 1}}));
    // The mask is restored before the ASSERTs, which would otherwise return early and leave the
    // process umask changed.
    umask(savedMask);
    struct stat info {};
    ASSERT_EQ(stat(QFile::encodeName(folder).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(stat(QFile::encodeName(store.filePath()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(JsonStoreFile, MissingFileIsReportedAndNotCreated) {
    JsonStore store = makeStore();
    bool decoded = false;
    // load returns Missing without ever calling the decode callback.
    EXPECT_EQ(store.load([&](const QJsonObject&) { decoded = true; }),
              JsonStore::LoadResult::Missing);
    EXPECT_FALSE(decoded);
    EXPECT_TRUE(logs.contains("Settings", LogLevel::Info, "ない"));
    EXPECT_FALSE(QFile::exists(store.filePath()));
}

// Three kinds of failure are covered: broken syntax, valid JSON that is not an object, and an
// object that the decode callback rejects by throwing DecodeError.
TEST_F(JsonStoreFile, UnreadableFileIsMovedAsideWithATimeStamp) {
    JsonStore store = makeStore();
    const auto noDecode = [](const QJsonObject&) {};
    const auto failingDecode = [](const QJsonObject&) {
        throw JsonStore::DecodeError(QStringLiteral("キー \"x\" がありません"));
    };
    test::writeFile(store.filePath(), "{ not json");
    EXPECT_EQ(store.load(noDecode), JsonStore::LoadResult::Unreadable);
    test::writeFile(store.filePath(), "[1, 2]");
    EXPECT_EQ(store.load(noDecode), JsonStore::LoadResult::Unreadable);
    test::writeFile(store.filePath(), "{}");
    EXPECT_EQ(store.load(failingDecode), JsonStore::LoadResult::Unreadable);

    // Each failed load moves the file aside, so every writeFile above starts a new file at the
    // same path.
    EXPECT_FALSE(QFile::exists(store.filePath()));
    // The clock does not move between the three loads, so all three aside names share one time
    // stamp. Later collisions get -2 and -3 appended.
    const QString first = store.filePath() + QStringLiteral(".unreadable-20260115T100000Z");
    EXPECT_EQ(test::readFile(first), QByteArray("{ not json"));
    EXPECT_EQ(test::readFile(first + QStringLiteral("-2")), QByteArray("[1, 2]"));
    EXPECT_EQ(test::readFile(first + QStringLiteral("-3")), QByteArray("{}"));

    const auto errors = logs.messages("Settings", LogLevel::Error);
    ASSERT_EQ(errors.size(), 3);
    // The parse reason fills %s of the unreadable template, and a DecodeError's own text is used
    // verbatim.
    EXPECT_TRUE(errors[0].startsWith(QStringLiteral("読めない: JSONとして解析できません")));
    EXPECT_EQ(errors[2], QStringLiteral("読めない: キー \"x\" がありません"));
    EXPECT_TRUE(logs.contains("Settings", LogLevel::Info,
                              QStringLiteral("読み込めないファイルを退避しました: ") + first));
}

TEST_F(JsonStoreFile, SaveFailureIsLoggedAndReported) {
    // A plain file where the folder should be: nothing can be written below it.
    const QString blocked =
        test::TestEnvironment::makeFolder(QStringLiteral("blocked")) + QStringLiteral("/Quillory");
    test::writeFile(blocked, "x");
    JsonStore store(
        blocked, QStringLiteral("store.json"), Logger::settings(),
        {QStringLiteral("ない"), QStringLiteral("読めない: %s"), QStringLiteral("書けない: %s")});
    QString failure;
    // A failed save returns false and hands back the logged sentence through the out-parameter
    // rather than throwing.
    EXPECT_FALSE(store.save(QJsonObject{{"version", 1}}, &failure));
    const auto errors = logs.messages("Settings", LogLevel::Error);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith(QStringLiteral("書けない: ")));
    // The caller gets the same sentence to show.
    EXPECT_EQ(failure, errors[0]);
}

} // namespace
