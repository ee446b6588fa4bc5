// The XDG autostart entry: created with an Exec line for this binary, brought up to date only
// when its text differs, removed, and the Exec quoting of awkward paths.
#include "platform/XdgAutostartEntry.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"
#include "support/TestFifo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace quillory;

namespace {

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST(XdgAutostartEntry, CreatedUpdatedAndRemovedInTheConfigFolder) {
    const QString home = test::TestEnvironment::makeFolder(QStringLiteral("autostart-config"));
    XdgAutostartEntry entry(home, QStringLiteral("/opt/quillory/bin/quillory"));
    EXPECT_EQ(entry.path(), home + QStringLiteral("/autostart/quillory.desktop"));
    EXPECT_FALSE(entry.isEnabled());
    // Off while there is nothing: nothing to do, no folder made.
    EXPECT_TRUE(entry.setEnabled(false));
    EXPECT_FALSE(QFileInfo::exists(home + QStringLiteral("/autostart")));

    ASSERT_TRUE(entry.setEnabled(true));
    EXPECT_TRUE(entry.isEnabled());
    const QByteArray written = readAll(entry.path());
    EXPECT_TRUE(written.startsWith("[Desktop Entry]\n"));
    EXPECT_TRUE(written.contains("\nExec=/opt/quillory/bin/quillory\n"));
    EXPECT_TRUE(written.contains("\nName=Quillory\n"));
    EXPECT_TRUE(written.contains("\nIcon=quillory\n"));
    EXPECT_TRUE(written.contains("\nCategories=Utility;\n"));
    EXPECT_EQ(written.count("Exec="), 1);

    // The same text again: the file is left alone.
    const QDateTime old = QDateTime::currentDateTime().addDays(-1);
    {
        QFile file(entry.path());
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(old, QFileDevice::FileModificationTime));
    }
    ASSERT_TRUE(entry.setEnabled(true));
    EXPECT_EQ(QFileInfo(entry.path()).lastModified().toSecsSinceEpoch(), old.toSecsSinceEpoch());

    // Another build of the program: the entry now starts that one.
    XdgAutostartEntry moved(home, QStringLiteral("/home/u/src/quillory/build/quillory"));
    ASSERT_TRUE(moved.setEnabled(true));
    EXPECT_TRUE(readAll(moved.path()).contains("\nExec=/home/u/src/quillory/build/quillory\n"));
    EXPECT_EQ(
        QDir(home + QStringLiteral("/autostart")).entryList(QDir::Files | QDir::Hidden).size(), 1);

    ASSERT_TRUE(moved.setEnabled(false));
    EXPECT_FALSE(moved.isEnabled());
    EXPECT_FALSE(QFileInfo::exists(moved.path()));
}

TEST(XdgAutostartEntry, ExecQuotingOfAwkwardPaths) {
    struct Case {
        QString path;
        QString exec;
    };
    const Case cases[] = {
        {QStringLiteral("/usr/bin/quillory"), QStringLiteral("/usr/bin/quillory")},
        {QStringLiteral("/home/a b/quillory"), QStringLiteral("\"/home/a b/quillory\"")},
        {QStringLiteral("/x/100%/q"), QStringLiteral("/x/100%%/q")},
        {QStringLiteral("/x/$HOME/q"), QStringLiteral("\"/x/\\\\$HOME/q\"")},
        {QStringLiteral("/x/\"q\""), QStringLiteral("\"/x/\\\\\"q\\\\\"\"")},
        {QStringLiteral("/x/back\\slash"), QStringLiteral("\"/x/back\\\\\\\\slash\"")},
        {QStringLiteral("/x/日本語/q"), QStringLiteral("/x/日本語/q")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(XdgAutostartEntry::execArgument(c.path), c.exec) << c.path.toStdString();
}

TEST(XdgAutostartEntry, RefusesABinaryPathItCannotWrite) {
    test::LogCapture logs;
    const QString home = test::TestEnvironment::makeFolder(QStringLiteral("autostart-refused"));
    for (const QString& binary : {QStringLiteral("relative/quillory"), QStringLiteral("/a\nb/q")}) {
        XdgAutostartEntry entry(home, binary);
        EXPECT_FALSE(entry.setEnabled(true)) << binary.toStdString();
        EXPECT_FALSE(entry.isEnabled());
    }
    EXPECT_FALSE(logs.messages("Settings", LogLevel::Error).isEmpty());
}

TEST(XdgAutostartEntry, ConfigFolderFromTheEnvironment) {
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", "/tmp/somewhere");
    EXPECT_EQ(XdgAutostartEntry::defaultConfigHome(), QStringLiteral("/tmp/somewhere"));
    qputenv("XDG_CONFIG_HOME", "relative/config");
    EXPECT_EQ(XdgAutostartEntry::defaultConfigHome(), QDir::homePath() + "/.config");
    qputenv("XDG_CONFIG_HOME", saved);
}

// A pipe at the entry's name, or a link to one, with login start on: the entry is read without
// waiting for a writer that never comes, the name is set aside with one log line saying why,
// and the entry is written in its place. What a link names is left alone.
TEST(XdgAutostartEntry, APipeAtTheEntryIsSetAsideWithoutWaiting) {
    test::LogCapture logs;
    for (const bool linked : {false, true}) {
        SCOPED_TRACE(linked ? "a link to a pipe" : "a pipe");
        const QString home = test::TestEnvironment::makeFolder(QStringLiteral("autostart-pipe"));
        const QString elsewhere = test::TestEnvironment::makeFolder(QStringLiteral("elsewhere"));
        XdgAutostartEntry entry(home, QStringLiteral("/opt/quillory/bin/quillory"));
        ASSERT_TRUE(QDir().mkpath(QFileInfo(entry.path()).path()));
        test::TestFifo pipe(linked ? elsewhere + QStringLiteral("/pipe") : entry.path());
        ASSERT_TRUE(pipe.created());
        if (linked) {
            ASSERT_TRUE(QFile::link(pipe.path(), entry.path()));
        }
        logs.clear();

        bool written = false;
        EXPECT_TRUE(pipe.returnsUnaided([&] { written = entry.setEnabled(true); }))
            << "the entry waited on the pipe";
        EXPECT_TRUE(written);
        EXPECT_TRUE(QFileInfo(entry.path()).isFile() && !QFileInfo(entry.path()).isSymLink());
        EXPECT_TRUE(readAll(entry.path()).contains("\nExec=/opt/quillory/bin/quillory\n"));
        EXPECT_EQ(logs.messages(QStringLiteral("Settings"), LogLevel::Error)
                      .filter(QStringLiteral("通常のファイルではありません"))
                      .size(),
                  1)
            << logs.lines().join('\n').toStdString();
        EXPECT_EQ(QDir(QFileInfo(entry.path()).path())
                      .entryList({QStringLiteral("quillory.desktop.unreadable-*")},
                                 QDir::AllEntries | QDir::System)
                      .size(),
                  1);
        if (linked) {
            EXPECT_TRUE(pipe.stillThere()) << "what the link names is left alone";
        }
    }
}
