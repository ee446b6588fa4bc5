#include "common/PrivateFile.h"

#include "support/TestEnvironment.h"

#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace quillory {
namespace {

unsigned modeOf(const QString& path) {
    struct stat info {};
    EXPECT_EQ(lstat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
    return info.st_mode & 07777;
}

void touch(const QString& path, mode_t mode) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    ASSERT_EQ(chmod(QFile::encodeName(path).constData(), mode), 0);
}

// Files left by older runs under the usual umask are narrowed at start-up; what a link points
// at is never touched.
TEST(PrivateFile, NarrowFolderNarrowsTheFolderAndItsFilesButFollowsNoLink) {
    const QString folder = test::TestEnvironment::makeFolder("narrow") + "/Quillory";
    const QString outside = test::TestEnvironment::makeFolder("outside") + "/other.txt";
    ASSERT_TRUE(QDir().mkpath(folder + "/audio_history"));
    ASSERT_EQ(chmod(QFile::encodeName(folder).constData(), 0755), 0);
    touch(folder + "/history.db", 0644);
    touch(folder + "/history.db-journal", 0644);
    touch(folder + "/replacements.json", 0664);
    touch(outside, 0644);
    ASSERT_TRUE(QFile::link(outside, folder + "/link.json"));

    PrivateFile::narrowFolder(folder);

    EXPECT_EQ(modeOf(folder), 0700u);
    for (const char* name : {"/history.db", "/history.db-journal", "/replacements.json"})
        EXPECT_EQ(modeOf(folder + name), 0600u) << name;
    EXPECT_EQ(modeOf(outside), 0644u);
}

TEST(PrivateFile, MakeFolderCreatesMissingPartsPrivately) {
    const mode_t savedMask = umask(022);
    const QString base = test::TestEnvironment::makeFolder("make");
    const unsigned baseMode = modeOf(base);
    EXPECT_TRUE(PrivateFile::makeFolder(base + "/a/b/Quillory"));
    umask(savedMask);
    EXPECT_EQ(modeOf(base + "/a"), 0700u);
    EXPECT_EQ(modeOf(base + "/a/b/Quillory"), 0700u);
    EXPECT_EQ(modeOf(base), baseMode) << "an existing parent is left as it is";

    ASSERT_EQ(chmod(QFile::encodeName(base + "/a/b/Quillory").constData(), 0755), 0);
    EXPECT_TRUE(PrivateFile::makeFolder(base + "/a/b/Quillory"));
    EXPECT_EQ(modeOf(base + "/a/b/Quillory"), 0700u);

    touch(base + "/plain", 0600);
    EXPECT_FALSE(PrivateFile::makeFolder(base + "/plain/Quillory"));
}

TEST(PrivateFile, PrepareFileCreatesOrNarrows) {
    const QString folder = test::TestEnvironment::makeFolder("prepare");
    PrivateFile::prepareFile(folder + "/new.db");
    EXPECT_EQ(modeOf(folder + "/new.db"), 0600u);
    touch(folder + "/old.db", 0644);
    PrivateFile::prepareFile(folder + "/old.db");
    EXPECT_EQ(modeOf(folder + "/old.db"), 0600u);
}

} // namespace
} // namespace quillory
