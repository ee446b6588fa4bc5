// A sound history that cannot be written: the user's history.db made read-only (0400), or the
// data folder made read-only. Its rows stay where they are and are shown; the store says why
// nothing new can be stored; new dictations wait on disk where the folder allows, and are stored
// once the history can be written again.

#include "HistoryManagerTest.h"

#include "support/LogCapture.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <mutex>

#include <sys/stat.h>

using namespace quillory;
using quillory::test::HistoryManagerTest;
using quillory::test::textsOf;

TEST_F(HistoryManagerTest, AReadOnlyHistoryIsShownWhereItIsAndNothingOfItIsLost) {
    const struct {
        const char* name;
        // What is made read-only: the database, or the folder that holds it.
        bool folder;
    } cases[] = {
        {"the database made read-only", false},
        {"the folder made read-only", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        folder = test::TestEnvironment::makeFolder(QStringLiteral("read-only"));
        prepareRows([&](test::RawDatabase& raw) { raw.insertMany(200, nowSeconds() - 1e5); });
        const QString pendingPath = folder + QStringLiteral("/history-pending.json");
        const QByteArray locked = QFile::encodeName(c.folder ? folder : dbPath());
        const qint64 size = QFileInfo(dbPath()).size();
        ASSERT_EQ(chmod(locked.constData(), c.folder ? 0500 : 0400), 0);
        test::LogCapture logs;
        {
            test::ObeyFilePermissions asAUser;
            if (!asAUser.active())
                GTEST_SKIP() << "file permissions cannot be made to apply here";
            openSettled();

            EXPECT_EQ(manager->entries().size(), 50);
            EXPECT_EQ(manager->totalCount(), 200);
            EXPECT_TRUE(manager->unavailableReason().startsWith(dbPath() + QStringLiteral(" に")))
                << manager->unavailableReason().toStdString();
            EXPECT_TRUE(manager->isReadOnly());

            std::mutex mutex;
            std::optional<bool> saved;
            manager->addEntry(QStringLiteral("new"), std::nullopt, std::nullopt, std::nullopt,
                              std::nullopt, [&](bool safe) {
                                  std::lock_guard lock(mutex);
                                  saved = safe;
                              });
            settle();
            // Where the folder can be written, the dictation waits on disk for the next start;
            // in a read-only folder nothing can keep it, and the store says so.
            EXPECT_EQ(saved, !c.folder);
            EXPECT_EQ(QFileInfo::exists(pendingPath), !c.folder);
            EXPECT_EQ(manager->totalCount(), 200);
            manager->shutdown();
            if (c.folder) {
                EXPECT_TRUE(logs.contains(QStringLiteral("History"), LogLevel::Error,
                                          QStringLiteral("履歴を保存できないまま終了し、1件の履歴を"
                                                         "保存できませんでした: ") +
                                              dbPath()));
            }
        }
        EXPECT_EQ(QDir(folder).entryList({QStringLiteral("*.unreadable-*")}).size(), 0)
            << "nothing was set aside";
        EXPECT_EQ(QFileInfo(dbPath()).size(), size);

        // Writable again: the next start stores what waited.
        ASSERT_EQ(chmod(locked.constData(), c.folder ? 0700 : 0600), 0);
        logs.clear();
        restart();
        EXPECT_EQ(manager->totalCount(), c.folder ? 200 : 201);
        EXPECT_EQ(manager->entries().front().text,
                  c.folder ? QStringLiteral("row 199") : QStringLiteral("new"));
        EXPECT_TRUE(manager->unavailableReason().isEmpty());
        EXPECT_FALSE(manager->isReadOnly());
        EXPECT_FALSE(QFileInfo::exists(pendingPath));
        EXPECT_TRUE(logs.messages(QStringLiteral("History"), LogLevel::Error).isEmpty())
            << logs.lines().join('\n').toStdString();
        manager.reset();
    }
}
