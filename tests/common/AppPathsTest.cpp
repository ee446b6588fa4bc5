/*
 * Tests how AppPaths chooses its runtime folder: quillory in the runtime directory when that is a
 * private directory of this user, else a per-user folder in TMPDIR, else runtime under the
 * program's cache folder, with each refused place logged as a Recording error. The tests squat
 * candidates with links, a foreign owner or an open parent and inspect the results with lstat, so
 * links are seen and not followed.
 */
#include "common/AppPaths.h"

#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace quillory {
namespace {

// Points XDG_RUNTIME_DIR and TMPDIR at fresh folders for one test, then restores them.
class AppPathsTest : public testing::Test {
protected:
    void SetUp() override {
        savedRuntime_ = qgetenv("XDG_RUNTIME_DIR");
        savedTmp_ = qgetenv("TMPDIR");
        runtime_ = test::TestEnvironment::makeFolder("runtime");
        tmp_ = test::TestEnvironment::makeFolder("tmp");
        // The runtime directory must itself be 0700 to be used; the last fixture test widens it to
        // 0755 to force the fallback.
        chmod(QFile::encodeName(runtime_).constData(), 0700);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime_));
        qputenv("TMPDIR", QFile::encodeName(tmp_));
    }
    void TearDown() override {
        qputenv("XDG_RUNTIME_DIR", savedRuntime_);
        // A null saved value means TMPDIR was unset before the test, so it is unset again.
        if (savedTmp_.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", savedTmp_);
    }

    static struct stat lstatOf(const QString& path) {
        // lstat rather than stat, so a link at the path reports itself and its target's mode is
        // never read.
        struct stat info {};
        EXPECT_EQ(lstat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
        return info;
    }
    static void expectPrivate(const QString& path) {
        ASSERT_FALSE(path.isEmpty());
        const struct stat info = lstatOf(path);
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        // The mask drops the type and set-id bits, so only the owner, group and other permissions
        // must equal 0700.
        EXPECT_EQ(info.st_mode & 0777, 0700u);
        EXPECT_EQ(info.st_uid, getuid());
    }

    QByteArray savedRuntime_;
    QByteArray savedTmp_;
    QString runtime_;
    QString tmp_;
};

TEST_F(AppPathsTest, RuntimeAndRecordingsFoldersArePrivateAndStable) {
    const QString folder = AppPaths::runtimeFolder();
    EXPECT_EQ(folder, runtime_ + "/quillory");
    expectPrivate(folder);
    // A second call gives the same path, so the choice is stable between calls.
    EXPECT_EQ(AppPaths::runtimeFolder(), folder);
    EXPECT_EQ(AppPaths::recordingsFolder(), folder + "/recordings");
    expectPrivate(folder + "/recordings");
    EXPECT_EQ(AppPaths::recordingsFolder(), folder + "/recordings");
}

TEST_F(AppPathsTest, OwnFolderWithWiderPermissionsIsNarrowed) {
    const QString candidate = runtime_ + "/quillory";
    ASSERT_EQ(mkdir(QFile::encodeName(candidate).constData(), 0755), 0);
    // mkdir's mode is cut by the umask, so chmod makes sure the folder really is 0755 before the
    // call must narrow it.
    chmod(QFile::encodeName(candidate).constData(), 0755);
    EXPECT_EQ(AppPaths::runtimeFolder(), candidate);
    expectPrivate(candidate);
}

// A squatted folder is never used, and said so; the next deterministic place is, the same at
// every start, so no folder is left behind per start.
TEST_F(AppPathsTest, ALinkInPlaceOfTheFolderIsNeverUsed) {
    const QString target = test::TestEnvironment::makeFolder("elsewhere");
    chmod(QFile::encodeName(target).constData(), 0755);
    const QString candidate = runtime_ + "/quillory";
    ASSERT_TRUE(QFile::link(target, candidate));
    test::LogCapture logs;

    const QString folder = AppPaths::runtimeFolder();
    EXPECT_EQ(folder, tmp_ + "/quillory-" + QString::number(getuid()));
    expectPrivate(folder);
    EXPECT_TRUE(S_ISLNK(lstatOf(candidate).st_mode)) << "the link is left alone";
    EXPECT_EQ(lstatOf(target).st_mode & 0777, 0755u) << "its target is not touched";
    const QStringList errors = logs.messages("Recording", LogLevel::Error);
    ASSERT_EQ(errors.size(), 1) << logs.lines().join('\n').toStdString();
    EXPECT_TRUE(errors[0].contains(candidate)) << errors[0].toStdString();

    for (int start = 0; start < 3; ++start)
        EXPECT_EQ(AppPaths::runtimeFolder(), folder);
    // Exactly one entry in TMPDIR after three more calls shows no new folder is made per call.
    EXPECT_EQ(QDir(tmp_).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).size(),
              1);
    // The link's target stays empty, so nothing was created through the link.
    EXPECT_TRUE(QDir(target).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
    EXPECT_EQ(logs.messages("Recording", LogLevel::Error).size(), 1) << "said once";
}

TEST_F(AppPathsTest, AFolderOwnedBySomeoneElseIsNeverUsed) {
    if (getuid() != 0)
        GTEST_SKIP() << "needs root to make a folder owned by another user";
    const QString candidate = runtime_ + "/quillory";
    ASSERT_EQ(mkdir(QFile::encodeName(candidate).constData(), 0700), 0);
    // Only the owner differs from a usable folder, since the mode is already 0700; changing the
    // owner is why root is needed.
    ASSERT_EQ(chown(QFile::encodeName(candidate).constData(), 65534, 65534), 0);

    const QString folder = AppPaths::runtimeFolder();
    EXPECT_EQ(folder, tmp_ + "/quillory-" + QString::number(getuid()));
    expectPrivate(folder);
    EXPECT_EQ(lstatOf(candidate).st_uid, 65534u) << "not taken over";
    EXPECT_EQ(AppPaths::runtimeFolder(), folder);
}

// With the runtime folder and the temporary one both squatted, the program's folder in the
// user's own cache serves.
TEST_F(AppPathsTest, WithEveryShortPlaceSquattedTheCacheFolderServes) {
    const QString target = test::TestEnvironment::makeFolder("squatter");
    ASSERT_TRUE(QFile::link(target, runtime_ + "/quillory"));
    ASSERT_TRUE(QFile::link(target, tmp_ + "/quillory-" + QString::number(getuid())));
    test::LogCapture logs;

    const QString folder = AppPaths::runtimeFolder();
    EXPECT_EQ(folder, qEnvironmentVariable("XDG_CACHE_HOME") + "/Quillory/runtime");
    // The Quillory cache folder and its runtime child must both be private directories of this
    // user.
    expectPrivate(folder);
    expectPrivate(qEnvironmentVariable("XDG_CACHE_HOME") + "/Quillory");
    EXPECT_EQ(AppPaths::runtimeFolder(), folder);
    // Two errors, one for each squatted link.
    EXPECT_EQ(logs.messages("Recording", LogLevel::Error).size(), 2)
        << logs.lines().join('\n').toStdString();
    EXPECT_TRUE(QDir(target).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

TEST_F(AppPathsTest, WithoutAPrivateRuntimeFolderTheTemporaryFolderIsUsed) {
    test::LogCapture logs;
    // Nothing squats the quillory folder here; the runtime directory being open to others is
    // enough to refuse it.
    chmod(QFile::encodeName(runtime_).constData(), 0755);
    const QString folder = AppPaths::runtimeFolder();
    EXPECT_EQ(folder, tmp_ + "/quillory-" + QString::number(getuid()));
    expectPrivate(folder);

    // With the variable gone entirely, the same temporary folder is chosen.
    qunsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(AppPaths::runtimeFolder(), folder);
    // Both are said: a runtime folder others may enter, and none at all.
    EXPECT_EQ(logs.messages("Recording").size(), 2) << logs.lines().join('\n').toStdString();
}

TEST(AppPaths, DataAndConfigFoldersFollowXdg) {
    // These are compared as plain paths, with no permission check.
    EXPECT_EQ(AppPaths::dataFolder(), qEnvironmentVariable("XDG_DATA_HOME") + "/Quillory");
    EXPECT_EQ(AppPaths::configFolder(), qEnvironmentVariable("XDG_CONFIG_HOME") + "/Quillory");
}

} // namespace
} // namespace quillory
