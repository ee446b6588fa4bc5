#include "common/UserDefaults.h"

#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <unistd.h>

namespace quillory {
namespace {

class UserDefaultsTest : public testing::Test {
protected:
    void SetUp() override {
        folder_ = test::TestEnvironment::makeFolder("defaults");
        path_ = folder_ + "/defaults.json";
    }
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

TEST_F(UserDefaultsTest, UnreadableFileStartsEmptyAndFailedWritesAreReported) {
    QFile corrupt(path_);
    ASSERT_TRUE(corrupt.open(QIODevice::WriteOnly));
    corrupt.write("{ not json");
    corrupt.close();
    UserDefaults defaults(path_);
    EXPECT_FALSE(defaults.contains("quillory.settings"));

    // A plain file where the folder should be: nothing can be written there, even by root.
    const QString blocked = folder_ + "/blocker";
    QFile blocker(blocked);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    UserDefaults unwritable(blocked + "/defaults.json");
    unwritable.setBool("flag", true);
    EXPECT_FALSE(unwritable.lastWriteSucceeded());
    EXPECT_TRUE(unwritable.boolValue("flag")) << "kept in memory";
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
