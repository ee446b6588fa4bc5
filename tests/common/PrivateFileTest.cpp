/*
 * Tests PrivateFile on a real file system through lstat and chmod. replace writes a file by name
 * as a 0600 regular file without following whatever link or pipe already sits there. narrowFolder
 * and prepareFile strip group and other permissions from a folder, its files, or one file, and
 * makeFolder creates missing folders as 0700. The helpers read modes without following links, so
 * each check sees the entry itself.
 */
#include "common/PrivateFile.h"

#include "support/QtPrinters.h"
#include "support/TestEnvironment.h"
#include "support/TestFifo.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace quillory {
namespace {

// lstat reports a link itself rather than its target; the mask keeps the permission bits plus
// setuid, setgid and sticky and drops the file type, and on failure the zeroed struct yields 0
// after the failed expectation.
unsigned modeOf(const QString& path) {
    struct stat info {};
    EXPECT_EQ(lstat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
    return info.st_mode & 07777;
}

// Renders a mode so a failed expectation reads like a chmod value: 0600 becomes "600".
std::string octal(unsigned mode) {
    return QString::number(mode, 8).toStdString();
}

// Opening for writing creates or empties the file under the process umask, so chmod afterwards
// makes the mode exactly the one asked for.
void touch(const QString& path, mode_t mode, const QByteArray& bytes = {}) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    ASSERT_EQ(chmod(QFile::encodeName(path).constData(), mode), 0);
}

bool isRegularFile(const QString& path) {
    struct stat info {};
    return lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISREG(info.st_mode);
}

// What a regular file holds (a pipe is never opened, which would wait for a writer).
QByteArray contentOf(const QString& path) {
    QFile file(path);
    return isRegularFile(path) && file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every entry of `folder` (links and pipes included) with its mode and, for a file, its content.
QStringList entriesOf(const QString& folder) {
    QStringList entries;
    const QDir dir(folder);
    // Each entry becomes "name mode hex" with the mode in octal, so comparing two listings catches
    // any change in an entry's name, permissions or bytes.
    for (const QString& name :
         dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::Name))
        entries << QStringLiteral("%1 %2 %3")
                       .arg(name)
                       .arg(modeOf(dir.filePath(name)), 0, 8)
                       .arg(QString::fromLatin1(contentOf(dir.filePath(name)).toHex()));
    return entries;
}

// Whatever lies at the name of one of our files, the replacement ends as a regular file of ours
// (0600, the new bytes, nothing else left in the folder). A link there is replaced, never followed:
// what it names keeps every byte and its mode, and nothing appears at a dangling link's target or
// beside a target.
TEST(PrivateFile, ReplaceWritesOnlyTheNameItselfWhateverLiesThere) {
    enum class At { Nothing, File, LinkToAFile, DanglingLink, LinkToAFolder, Pipe, LinkToAPipe };
    struct Case {
        const char* name;
        At at;
    };
    const Case cases[] = {{"nothing", At::Nothing},
                          {"a file of ours", At::File},
                          {"a link to a file elsewhere", At::LinkToAFile},
                          {"a dangling link", At::DanglingLink},
                          {"a link to a folder elsewhere", At::LinkToAFolder},
                          {"a pipe", At::Pipe},
                          {"a link to a pipe elsewhere", At::LinkToAPipe}};
    const QByteArray bytes = "{\"new\": true}\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = test::TestEnvironment::makeFolder("replace");
        const QString path = folder + "/rules.json";
        const QString outside = test::TestEnvironment::makeFolder("outside");
        touch(outside + "/notes.txt", 0644, "the user's own words\n");
        ASSERT_TRUE(QDir().mkpath(outside + "/folder"));
        // TestFifo puts the pipe at the target name itself only in the Pipe case; otherwise it
        // sits outside, where it serves as the link-to-a-pipe target and stays in the outside
        // listing for every case.
        test::TestFifo pipe(c.at == At::Pipe ? path : outside + "/pipe");
        ASSERT_TRUE(pipe.created());
        // Nothing, File and Pipe fall through to the pipe's path, but those cases create no link,
        // so the value is used only by the four link cases.
        const QString linked = c.at == At::LinkToAFile     ? outside + "/notes.txt"
                               : c.at == At::DanglingLink  ? outside + "/missing.json"
                               : c.at == At::LinkToAFolder ? outside + "/folder"
                                                           : pipe.path();
        if (c.at == At::File)
            touch(path, 0644, "old");
        if (c.at == At::LinkToAFile || c.at == At::DanglingLink || c.at == At::LinkToAFolder ||
            c.at == At::LinkToAPipe) {
            ASSERT_TRUE(QFile::link(linked, path));
        }
        // The snapshot lets the test show afterwards that no entry outside, the link target
        // included, gained, lost or changed anything.
        const QStringList outsideBefore = entriesOf(outside);

        EXPECT_EQ(PrivateFile::replace(path, bytes), std::nullopt);

        EXPECT_TRUE(isRegularFile(path));
        EXPECT_EQ(octal(modeOf(path)), octal(0600));
        EXPECT_EQ(contentOf(path), bytes);
        // Only the final name may remain, so no temporary or leftover file is allowed beside it.
        EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
                  QStringList{"rules.json"});
        EXPECT_EQ(entriesOf(outside), outsideBefore);
        // A link to a folder must not lead replace to write anything inside that folder.
        EXPECT_EQ(entriesOf(outside + "/folder"), QStringList());
    }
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

    // The folder starts at 0755 and the files at 0644 or 0664; afterwards they must read 0700 and
    // 0600, while the file behind link.json keeps 0644.
    PrivateFile::narrowFolder(folder);

    EXPECT_EQ(modeOf(folder), 0700u);
    for (const char* name : {"/history.db", "/history.db-journal", "/replacements.json"})
        EXPECT_EQ(modeOf(folder + name), 0600u) << name;
    EXPECT_EQ(modeOf(outside), 0644u);
}

TEST(PrivateFile, MakeFolderCreatesMissingPartsPrivately) {
    // Under umask 022 a plain mkdir would give 0755, so reading 0700 afterwards shows makeFolder
    // sets the mode itself; the mask is restored right after the call.
    const mode_t savedMask = umask(022);
    const QString base = test::TestEnvironment::makeFolder("make");
    const unsigned baseMode = modeOf(base);
    EXPECT_TRUE(PrivateFile::makeFolder(base + "/a/b/Quillory"));
    umask(savedMask);
    EXPECT_EQ(modeOf(base + "/a"), 0700u);
    EXPECT_EQ(modeOf(base + "/a/b/Quillory"), 0700u);
    EXPECT_EQ(modeOf(base), baseMode) << "an existing parent is left as it is";

    // An existing folder widened to 0755 is narrowed back, and the call still reports success.
    ASSERT_EQ(chmod(QFile::encodeName(base + "/a/b/Quillory").constData(), 0755), 0);
    EXPECT_TRUE(PrivateFile::makeFolder(base + "/a/b/Quillory"));
    EXPECT_EQ(modeOf(base + "/a/b/Quillory"), 0700u);

    touch(base + "/plain", 0600);
    // A regular file in the middle of the path makes creation impossible, which makeFolder reports
    // as false.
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

// Narrowing takes permissions away from the group and others and nothing else: a file or folder
// the user made read-only (or not writable) stays so.
TEST(PrivateFile, NarrowingOnlyTakesPermissionsAway) {
    struct Case {
        mode_t before;
        mode_t after;
    };
    // Each expected mode is the starting one with group and other bits cleared (before & 0700):
    // 0664 becomes 0600 and 0444 becomes 0400, while write-only 0200 and 0000 stay as they are, so
    // owner bits are never added.
    const Case files[] = {{0400, 0400}, {0600, 0600}, {0644, 0600}, {0664, 0600},
                          {0604, 0600}, {0444, 0400}, {0200, 0200}, {0000, 0000}};
    const Case folders[] = {{0500, 0500}, {0700, 0700}, {0755, 0700},
                            {0775, 0700}, {0555, 0500}, {0300, 0300}};
    const QString base = test::TestEnvironment::makeFolder("only-away");
    for (const Case& c : files) {
        SCOPED_TRACE(octal(c.before));
        // Every case gets its own folder because narrowFolder acts on the files of the folder it
        // is given.
        const QString folder = base + QStringLiteral("/files-%1").arg(c.before, 0, 8);
        ASSERT_TRUE(QDir().mkpath(folder));
        touch(folder + "/by-folder.db", c.before);
        touch(folder + "/prepared.db", c.before);
        PrivateFile::narrowFolder(folder);
        PrivateFile::prepareFile(folder + "/prepared.db");
        EXPECT_EQ(octal(modeOf(folder + "/by-folder.db")), octal(c.after));
        EXPECT_EQ(octal(modeOf(folder + "/prepared.db")), octal(c.after));
    }
    for (const Case& c : folders) {
        SCOPED_TRACE(octal(c.before));
        const QString made = base + QStringLiteral("/made-%1").arg(c.before, 0, 8);
        const QString narrowed = base + QStringLiteral("/narrowed-%1").arg(c.before, 0, 8);
        // made goes through makeFolder on an already existing folder and narrowed through
        // narrowFolder; both must apply the same rule.
        for (const QString& folder : {made, narrowed}) {
            ASSERT_TRUE(QDir().mkpath(folder));
            ASSERT_EQ(chmod(QFile::encodeName(folder).constData(), c.before), 0);
        }
        EXPECT_TRUE(PrivateFile::makeFolder(made));
        PrivateFile::narrowFolder(narrowed);
        EXPECT_EQ(octal(modeOf(made)), octal(c.after));
        EXPECT_EQ(octal(modeOf(narrowed)), octal(c.after));
    }
}

} // namespace
} // namespace quillory
