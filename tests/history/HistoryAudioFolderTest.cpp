// Clearing the history, and keeping every file removal inside the audio folder.

#include "HistoryManagerTest.h"

#include "support/LogCapture.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace quillory;
using quillory::test::HistoryManagerTest;
using quillory::test::writeFile;

// Clearing must empty the audio folder but keep the folder itself, remove every row and the
// in-memory entries, log the Info message, and leave the store able to take new entries
// afterwards.
TEST_F(HistoryManagerTest, ClearEmptiesTableFolderAndState) {
    test::LogCapture logs;
    openSettled();
    manager->addEntry(QStringLiteral("one"));
    settle();
    // A hidden file and a two-level nested folder cover entries that a shallow, non-hidden listing
    // would miss.
    QDir(audioPath()).mkpath(QStringLiteral("nested/deeper"));
    writeFile(audioPath() + QStringLiteral("/a.wav"));
    writeFile(audioPath() + QStringLiteral("/.hidden"));
    writeFile(audioPath() + QStringLiteral("/nested/deeper/b.wav"));

    manager->clearAll();
    settle();
    EXPECT_TRUE(QFileInfo(audioPath()).isDir());
    // Hidden and System are part of the filter, so a leftover dotfile makes the folder count as
    // not empty.
    EXPECT_TRUE(
        QDir(audioPath())
            .isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
    EXPECT_TRUE(manager->entries().isEmpty());
    EXPECT_EQ(manager->totalCount(), 0);
    EXPECT_FALSE(manager->latestEntry());
    EXPECT_EQ(test::RawDatabase(dbPath()).queryInt("SELECT COUNT(*) FROM history"), 0);
    EXPECT_TRUE(logs.contains(QStringLiteral("History"), LogLevel::Info,
                              QStringLiteral("すべての履歴を削除しました")));

    // Adding after the clear shows that the cleared store still accepts and counts rows.
    manager->addEntry(QStringLiteral("again"));
    settle();
    EXPECT_EQ(manager->totalCount(), 1);
}

// One link points to a folder outside and one to a file outside; clearing must remove the links
// themselves and leave their targets and the targets' contents in place.
TEST_F(HistoryManagerTest, ClearNeverFollowsLinksOutOfTheAudioFolder) {
    const QString outside = test::TestEnvironment::makeFolder(QStringLiteral("outside"));
    writeFile(outside + QStringLiteral("/keep.txt"));
    QDir(outside).mkpath(QStringLiteral("sub"));
    writeFile(outside + QStringLiteral("/sub/keep2.txt"));
    openSettled();
    QDir(audioPath()).mkpath(QStringLiteral("nested"));
    // symlink returns 0 on success, so any failure stops the test before the clear is tried.
    ASSERT_EQ(symlink(QFile::encodeName(outside).constData(),
                      QFile::encodeName(audioPath() + "/dirlink").constData()),
              0);
    ASSERT_EQ(symlink(QFile::encodeName(outside + "/keep.txt").constData(),
                      QFile::encodeName(audioPath() + "/nested/filelink").constData()),
              0);

    manager->clearAll();
    settle();
    EXPECT_TRUE(
        QDir(audioPath())
            .isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
    EXPECT_TRUE(QFileInfo::exists(outside + "/keep.txt"));
    EXPECT_TRUE(QFileInfo::exists(outside + "/sub/keep2.txt"));
}

// Here the audio folder itself is a link to an outside folder: nothing behind the link may be
// deleted, yet the history table must still be emptied.
TEST_F(HistoryManagerTest, ClearDeletesNothingThroughALinkedAudioFolder) {
    const QString outside = test::TestEnvironment::makeFolder(QStringLiteral("elsewhere"));
    writeFile(outside + QStringLiteral("/precious.txt"));
    openSettled();
    manager->addEntry(QStringLiteral("one"));
    settle();
    // The real folder is removed first, because symlink fails when a file already exists at the
    // link's path.
    ASSERT_TRUE(QDir(audioPath()).removeRecursively());
    ASSERT_EQ(
        symlink(QFile::encodeName(outside).constData(), QFile::encodeName(audioPath()).constData()),
        0);

    manager->clearAll();
    settle();
    EXPECT_TRUE(QFileInfo::exists(outside + "/precious.txt"));
    EXPECT_TRUE(QFileInfo(audioPath()).isSymLink());
    // The table is still cleared.
    EXPECT_EQ(manager->totalCount(), 0);
    EXPECT_EQ(test::RawDatabase(dbPath()).queryInt("SELECT COUNT(*) FROM history"), 0);
}

// Each of the five entries names one audio path: a regular file inside, a file outside, a link
// inside that points outside, a folder inside with a .wav name, and a path that climbs out with
// "..". Only the first may be deleted.
TEST_F(HistoryManagerTest, DeleteRemovesOnlyRegularFilesInsideTheAudioFolder) {
    const QString outside = test::TestEnvironment::makeFolder(QStringLiteral("user-files"));
    const QString outsideFile = outside + QStringLiteral("/thesis.txt");
    writeFile(outsideFile);
    openSettled();
    const QString inside = audioPath() + QStringLiteral("/clip.wav");
    const QString link = audioPath() + QStringLiteral("/link.wav");
    const QString subfolder = audioPath() + QStringLiteral("/folder.wav");
    writeFile(inside);
    ASSERT_EQ(
        symlink(QFile::encodeName(outsideFile).constData(), QFile::encodeName(link).constData()),
        0);
    QDir().mkpath(subfolder);

    // The path starts at the audio folder and uses "/../../" to climb out toward the outside
    // folder.
    const QString escaping =
        audioPath() + QStringLiteral("/../../") + QFileInfo(outside).fileName() + "/thesis.txt";
    for (const QString& path : {inside, outsideFile, link, subfolder, escaping})
        manager->addEntry(QStringLiteral("with audio"), std::nullopt, 1.0, path);
    settle();
    ASSERT_EQ(manager->entries().size(), 5);
    const auto loaded = manager->entries();
    for (const auto& entry : loaded)
        manager->deleteEntry(entry.id);
    settle();

    // Only the regular file inside is gone; the link stays a link, and the folder stays a folder.
    EXPECT_FALSE(QFileInfo::exists(inside));
    EXPECT_TRUE(QFileInfo::exists(outsideFile));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_TRUE(QFileInfo(subfolder).isDir());
    // Every row is deleted all the same.
    EXPECT_TRUE(manager->entries().isEmpty());
    EXPECT_EQ(test::RawDatabase(dbPath()).queryInt("SELECT COUNT(*) FROM history"), 0);
}
