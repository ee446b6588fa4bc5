#include "common/UserDefaults.h"

#include "support/LogCapture.h"
#include "support/TestEnvironment.h"
#include "support/VirtualScheduler.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

namespace quillory {
namespace {

class UserDefaultsTest : public testing::Test {
protected:
    void SetUp() override {
        folder_ = test::TestEnvironment::makeFolder("defaults");
        path_ = folder_ + "/defaults.json";
    }
    static void writeBytes(const QString& path, const QByteArray& bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    static QByteArray readBytes(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    static unsigned modeOf(const QString& path) {
        struct stat info {};
        EXPECT_EQ(lstat(QFile::encodeName(path).constData(), &info), 0);
        return info.st_mode & 0777;
    }

    test::VirtualScheduler scheduler_;
    QString folder_;
    QString path_;
};

TEST_F(UserDefaultsTest, ValuesPersistAndReload) {
    UserDefaults first(path_);
    EXPECT_FALSE(first.contains("quillory.settings"));
    EXPECT_EQ(first.data("quillory.settings"), std::nullopt);
    EXPECT_FALSE(first.boolValue("hasSeenReplacementOnboarding"));

    const QByteArray bytes("{\"a\":1}\n\0binary", 15);
    first.setData("quillory.settings", bytes);
    first.setBool("hasSeenReplacementOnboarding", true);
    EXPECT_TRUE(first.lastWriteSucceeded());

    UserDefaults second(path_);
    EXPECT_FALSE(second.lostEntries());
    EXPECT_EQ(second.data("quillory.settings"), bytes);
    EXPECT_TRUE(second.boolValue("hasSeenReplacementOnboarding"));

    // A change made through one store shows in the other after a reload.
    second.remove("quillory.settings");
    second.setBool("hasSeenReplacementOnboarding", false);
    EXPECT_TRUE(first.contains("quillory.settings"));
    first.reload();
    EXPECT_FALSE(first.contains("quillory.settings"));
    EXPECT_FALSE(first.boolValue("hasSeenReplacementOnboarding"));
    EXPECT_TRUE(first.contains("hasSeenReplacementOnboarding"));
}

TEST_F(UserDefaultsTest, TypesStayApart) {
    UserDefaults defaults(path_);
    defaults.setBool("flag", true);
    defaults.setData("blob", "true");
    EXPECT_EQ(defaults.data("flag"), std::nullopt);
    EXPECT_FALSE(defaults.boolValue("blob"));
    EXPECT_TRUE(defaults.contains("flag"));
}

TEST_F(UserDefaultsTest, EveryWriteReplacesTheFileAtomically) {
    UserDefaults defaults(path_);
    defaults.setData("k", "old");
    // A second name for the file as written: a write in place would change what it shows, a
    // write to a temporary file renamed over the original leaves it alone.
    const QString secondName = folder_ + "/before.json";
    ASSERT_EQ(link(QFile::encodeName(path_).constData(), QFile::encodeName(secondName).constData()),
              0);
    QFile before(secondName);
    ASSERT_TRUE(before.open(QIODevice::ReadOnly));
    const QByteArray oldContent = before.readAll();
    before.close();

    defaults.setData("k", "new");
    ASSERT_TRUE(before.open(QIODevice::ReadOnly));
    EXPECT_EQ(before.readAll(), oldContent);
    EXPECT_EQ(UserDefaults(path_).data("k"), QByteArray("new"));
    // No temporary file is left behind.
    EXPECT_EQ(QDir(folder_).entryList(QDir::Files | QDir::Hidden),
              (QStringList{"before.json", "defaults.json"}));
}

// A damaged file is kept aside under a dated name, never overwritten by the next save.
TEST_F(UserDefaultsTest, UnreadableFileIsMovedAsideAndLogged) {
    const std::pair<const char*, QByteArray> cases[] = {
        {"not JSON", "{ not json"},
        {"not an object", "[1, 2]"},
        {"empty (a save cut short)", ""},
    };
    for (const auto& [label, content] : cases) {
        SCOPED_TRACE(label);
        const QString folder = test::TestEnvironment::makeFolder("damaged");
        const QString path = folder + "/defaults.json";
        writeBytes(path, content);
        test::LogCapture logs;
        UserDefaults defaults(path);
        EXPECT_FALSE(defaults.contains("quillory.settings"));
        EXPECT_TRUE(defaults.lostEntries());
        const QStringList aside =
            QDir(folder).entryList({"defaults.json.unreadable-*"}, QDir::Files);
        ASSERT_EQ(aside.size(), 1);
        EXPECT_EQ(readBytes(folder + "/" + aside[0]), content);
        const QStringList errors = logs.messages("Settings", LogLevel::Error);
        ASSERT_EQ(errors.size(), 1);
        EXPECT_TRUE(errors[0].contains(path)) << errors[0].toStdString();

        // The next save starts a new file; the damaged one stays where it was put.
        defaults.setBool("flag", true);
        EXPECT_TRUE(UserDefaults(path).boolValue("flag"));
        EXPECT_EQ(readBytes(folder + "/" + aside[0]), content);
    }
}

// One entry that Qt's parser cannot read (an invalid UTF-8 byte, nesting deeper than Qt allows,
// the end of the file missing) makes it refuse the whole file; the entries around it are kept, and
// the file is kept aside and logged as any unreadable one.
TEST_F(UserDefaultsTest, EntriesThatCanStillBeReadAreKeptFromADamagedFile) {
    UserDefaults written(path_);
    written.setData("quillory.settings", "{\"demoMode\":true}");
    written.setBool("hasSeenReplacementOnboarding", true);
    const QByteArray text = readBytes(path_);
    // A member before the first entry.
    const auto withFirst = [&](const QByteArray& member) {
        return QByteArray(text).insert(text.indexOf('{') + 1, member + ",");
    };
    const std::pair<const char*, QByteArray> cases[] = {
        {"invalid UTF-8 in another key", withFirst("\"x\xff\":1")},
        {"an entry nested 3000 deep",
         withFirst("\"x\":" + QByteArray(3000, '[') + QByteArray(3000, ']'))},
        {"the end missing", text.left(text.lastIndexOf('}'))},
    };
    for (const auto& [label, content] : cases) {
        SCOPED_TRACE(label);
        writeBytes(path_, content);
        test::LogCapture logs;
        UserDefaults defaults(path_);
        EXPECT_EQ(defaults.data("quillory.settings"), QByteArray("{\"demoMode\":true}"));
        EXPECT_TRUE(defaults.boolValue("hasSeenReplacementOnboarding"));
        EXPECT_TRUE(defaults.lostEntries());
        EXPECT_EQ(logs.messages("Settings", LogLevel::Error).size(), 1);
        const QStringList aside = QDir(folder_).entryList({"defaults.json.unreadable-*"});
        ASSERT_EQ(aside.size(), 1);
        EXPECT_EQ(readBytes(folder_ + "/" + aside[0]), content);
        QFile::remove(folder_ + "/" + aside[0]);
    }
}

// A file that ends inside a data value (the settings record) still gives the bytes before the
// cut, which the value's reader can judge; they stay in the file that the next write makes. A cut
// that leaves nothing of the value, or any other kind of value, leaves the entry out.
TEST_F(UserDefaultsTest, ADataValueTheFileEndsInsideKeepsWhatCameBeforeTheCut) {
    const QByteArray record = "{\"demoMode\":true,\"userName\":\"" + QByteArray(200, 'x') + "\"}";
    UserDefaults written(path_);
    written.setBool("hasSeenReplacementOnboarding", true);
    written.setData("quillory.settings", record);
    written.setBool("quillory.updates.automaticChecks", true);
    const QByteArray text = readBytes(path_);
    const qsizetype value = text.indexOf("\"value\": \"") + 10;
    const qsizetype boolValue = text.lastIndexOf("\"value\": ") + 9;
    const struct {
        const char* name;
        qsizetype cut;
        std::optional<QByteArray> kept;
    } cases[] = {
        {"after whole groups of four", value + 100, record.left(75)},
        {"inside a group of four", value + 102, record.left(76)},
        {"right after the opening quote", value, std::nullopt},
        {"ahead of the value", text.indexOf("\"type\": \"data\"") + 4, std::nullopt},
        {"inside a Boolean behind the record", boolValue + 2, record},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray content = text.left(c.cut);
        writeBytes(path_, content);
        UserDefaults defaults(path_);
        EXPECT_EQ(defaults.data("quillory.settings"), c.kept);
        EXPECT_TRUE(defaults.boolValue("hasSeenReplacementOnboarding"));
        EXPECT_FALSE(defaults.contains("quillory.updates.automaticChecks"));
        EXPECT_TRUE(defaults.lostEntries());
        const QStringList aside = QDir(folder_).entryList({"defaults.json.unreadable-*"});
        ASSERT_EQ(aside.size(), 1);
        EXPECT_EQ(readBytes(folder_ + "/" + aside[0]), content);
        QFile::remove(folder_ + "/" + aside[0]);

        defaults.setBool("quillory.updates.automaticChecks", true);
        EXPECT_EQ(UserDefaults(path_).data("quillory.settings"), c.kept);
    }
}

// Only a fresh installation has nothing stored: neither the file nor a damaged one kept aside.
TEST_F(UserDefaultsTest, AStoreIsFoundUnlessNothingWasEverStored) {
    const struct {
        const char* name;
        std::function<void(const QString& path)> make;
        bool found;
    } cases[] = {
        {"nothing", [](const QString&) {}, false},
        {"a file", [](const QString& path) { writeBytes(path, "{}"); }, true},
        {"a damaged file", [](const QString& path) { writeBytes(path, "{ damaged"); }, true},
        {"only a damaged file kept aside",
         [](const QString& path) { writeBytes(path + ".unreadable-20250101T000000Z", "x"); }, true},
        {"only another file beside it",
         [](const QString& path) { writeBytes(path + ".tmp", "{}"); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = test::TestEnvironment::makeFolder("found") + "/defaults.json";
        c.make(path);
        UserDefaults defaults(path);
        EXPECT_EQ(defaults.foundStore(), c.found);
        // Found again at the next read, also when the damaged file was moved aside by this one.
        defaults.reload();
        EXPECT_EQ(defaults.foundStore(), c.found);
    }
}

// A config folder that cannot be written: the first failure is an error in the log, repeats of
// the same failure are not, and a failure after a success is logged again.
TEST_F(UserDefaultsTest, FailedWritesAreReportedAndTheFirstIsLogged) {
    // A plain file where the folder should be: nothing can be written there, even by root.
    const QString blocked = folder_ + "/blocker";
    writeBytes(blocked, "x");
    test::LogCapture logs;
    UserDefaults unwritable(blocked + "/defaults.json");
    unwritable.setBool("flag", true);
    EXPECT_FALSE(unwritable.lastWriteSucceeded());
    EXPECT_TRUE(unwritable.boolValue("flag")) << "kept in memory";
    unwritable.setBool("other", true);
    const QStringList errors = logs.messages("Settings", LogLevel::Error);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains(blocked + "/defaults.json")) << errors[0].toStdString();

    QFile::remove(blocked);
    unwritable.setBool("flag", false);
    EXPECT_TRUE(unwritable.lastWriteSucceeded());
    ASSERT_TRUE(QDir(blocked).removeRecursively());
    writeBytes(blocked, "x");
    unwritable.setBool("flag", true);
    EXPECT_EQ(logs.messages("Settings", LogLevel::Error).size(), 2);
}

// Only the user may read the settings, whatever the umask.
TEST_F(UserDefaultsTest, FileAndFolderArePrivate) {
    const mode_t savedMask = umask(022);
    const QString path = folder_ + "/new/Quillory/defaults.json";
    UserDefaults defaults(path);
    defaults.setBool("flag", true);
    umask(savedMask);
    EXPECT_EQ(modeOf(folder_ + "/new/Quillory"), 0700u);
    EXPECT_EQ(modeOf(path), 0600u);
}

TEST(UserDefaults, StandardStoreLivesInTheConfigFolder) {
    EXPECT_EQ(UserDefaults::standardFilePath(),
              QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                  "/Quillory/defaults.json");
    EXPECT_TRUE(UserDefaults::standardFilePath().startsWith(test::TestEnvironment::root()));
    EXPECT_EQ(&UserDefaults::standard(), &UserDefaults::standard());
}

} // namespace
} // namespace quillory
