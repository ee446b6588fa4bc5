// Another program holding history.db (a backup tool, a second reader) while the store opens it
// or stores a dictation: the store waits within its bound, keeps what it could not store yet and
// stores it, in order, once the lock is gone.

#include "HistoryManagerTest.h"

#include "managers/HistoryDatabaseLockWait.h"
#include "support/LogCapture.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace quillory;
using quillory::test::HistoryManagerTest;
using quillory::test::textsOf;

namespace {

// The locks another connection can hold, as the statement that takes them.
struct Holder {
    const char* name;
    const char* take;
};
// A reader inside a transaction keeps its shared lock until it ends: a write cannot commit.
const Holder openRead{"an open read", "BEGIN; SELECT COUNT(*) FROM history;"};
// A writer that has begun: reads go on, a second writer cannot start.
const Holder writeLock{"a write lock", "BEGIN IMMEDIATE;"};
// Not even a read gets through.
const Holder exclusiveLock{"an exclusive lock", "BEGIN EXCLUSIVE;"};

class HistoryLockTest : public HistoryManagerTest {
protected:
    // True once the store's queue has begun to wait for the lock (bounded in real time).
    bool waitsForTheLock() {
        return sched.runUntil([&] {
            return logs.contains(QStringLiteral("History"), LogLevel::Debug,
                                 QStringLiteral("履歴データベースが他のプログラムに使われています。"
                                                "待機します: ") +
                                     dbPath());
        });
    }
    // Lets the wait run out on the virtual clock; true once the store has given up for now.
    bool givesUpWaiting() {
        sched.advance(HistoryDatabaseLockWait::bound);
        return sched.runUntil([&] {
            return logs.contains(
                QStringLiteral("History"), LogLevel::Info,
                QStringLiteral("履歴データベースが他のプログラムに使われているため、"
                               "後でもう一度試みます: ") +
                    dbPath());
        });
    }
    bool entriesBecome(const QStringList& texts) {
        return sched.runUntil([&] { return textsOf(manager->entries()) == texts; });
    }
    QString pendingPath() const { return folder + QStringLiteral("/history-pending.json"); }

    test::LogCapture logs;
};

} // namespace

// A lock let go within the bound costs a dictation nothing but the wait.
TEST_F(HistoryLockTest, ADictationWaitsForALockLetGoWithinTheBound) {
    for (const Holder& holder : {openRead, writeLock}) {
        SCOPED_TRACE(holder.name);
        folder = test::TestEnvironment::makeFolder(QStringLiteral("lock-brief"));
        openSettled();
        test::RawDatabase other(dbPath());
        other.exec(holder.take);
        logs.clear();

        manager->addEntry(QStringLiteral("while locked"));
        ASSERT_TRUE(waitsForTheLock());
        other.exec("COMMIT;");
        ASSERT_TRUE(entriesBecome({QStringLiteral("while locked")}));
        EXPECT_EQ(manager->totalCount(), 1);
        EXPECT_TRUE(logs.messages(QStringLiteral("History"), LogLevel::Error).isEmpty())
            << logs.lines().join('\n').toStdString();
        manager.reset();
    }
}

// Dictations that outlast the bound are kept in order and stored once the lock is gone; none is
// lost, and the store does not wait again for each one meanwhile.
TEST_F(HistoryLockTest, DictationsOutlastingTheBoundAreStoredInOrderLater) {
    for (const Holder& holder : {openRead, writeLock}) {
        SCOPED_TRACE(holder.name);
        folder = test::TestEnvironment::makeFolder(QStringLiteral("lock-long"));
        openSettled();
        test::RawDatabase other(dbPath());
        other.exec(holder.take);
        logs.clear();

        manager->addEntry(QStringLiteral("first"));
        ASSERT_TRUE(waitsForTheLock());
        ASSERT_TRUE(givesUpWaiting());
        sched.advanceSeconds(1);
        manager->addEntry(QStringLiteral("second"));
        settle();
        EXPECT_TRUE(manager->entries().isEmpty());

        other.exec("COMMIT;");
        sched.advance(HistoryDatabaseLockWait::retryAfter - std::chrono::seconds(1));
        ASSERT_TRUE(entriesBecome({QStringLiteral("second"), QStringLiteral("first")}));
        EXPECT_EQ(manager->totalCount(), 2);
        restart();
        EXPECT_EQ(textsOf(manager->entries()),
                  (QStringList{QStringLiteral("second"), QStringLiteral("first")}));
        EXPECT_TRUE(logs.messages(QStringLiteral("History"), LogLevel::Error).isEmpty())
            << logs.lines().join('\n').toStdString();
        manager.reset();
    }
}

// A lock held while the program starts leaves the history closed only until it is let go: the
// history then opens with its rows, and the dictations made meanwhile are stored.
TEST_F(HistoryLockTest, AHistoryLockedAtStartOpensOnceTheLockIsGone) {
    for (const Holder& holder : {writeLock, exclusiveLock}) {
        SCOPED_TRACE(holder.name);
        folder = test::TestEnvironment::makeFolder(QStringLiteral("lock-start"));
        prepareRows([&](test::RawDatabase& raw) {
            raw.insert(HistoryEntry::uuidText(QUuid::createUuid()), QStringLiteral("before"),
                       nowSeconds() - 60);
        });
        test::RawDatabase other(dbPath());
        other.exec(holder.take);
        logs.clear();

        open();
        ASSERT_TRUE(waitsForTheLock());
        ASSERT_TRUE(givesUpWaiting()) << logs.lines().join('\n').toStdString();
        manager->addEntry(QStringLiteral("one"));
        sched.advanceSeconds(1);
        manager->addEntry(QStringLiteral("two"));
        settle();
        EXPECT_FALSE(manager->isLoading());
        EXPECT_TRUE(manager->entries().isEmpty());

        other.exec("COMMIT;");
        sched.advance(HistoryDatabaseLockWait::retryAfter - std::chrono::seconds(1));
        ASSERT_TRUE(entriesBecome(
            {QStringLiteral("two"), QStringLiteral("one"), QStringLiteral("before")}));
        settle();
        EXPECT_EQ(manager->totalCount(), 3);
        EXPECT_FALSE(manager->isLoading());
        EXPECT_TRUE(logs.messages(QStringLiteral("History"), LogLevel::Error).isEmpty())
            << logs.lines().join('\n').toStdString();
        EXPECT_EQ(test::RawDatabase(dbPath()).queryInt("SELECT COUNT(*) FROM history"), 3);
        manager.reset();
    }
}

// A read-only history held locked at the start is told read-only once it opens, as the pages
// are told why nothing can be stored: they then stop offering to change its rows.
TEST_F(HistoryLockTest, AReadOnlyHistoryLockedAtStartIsToldReadOnlyOnceItOpens) {
    prepareRows([&](test::RawDatabase& raw) {
        raw.insert(HistoryEntry::uuidText(QUuid::createUuid()), QStringLiteral("before"),
                   nowSeconds() - 60);
    });
    test::RawDatabase other(dbPath());
    other.exec(exclusiveLock.take);
    const QByteArray path = QFile::encodeName(dbPath());
    ASSERT_EQ(chmod(path.constData(), 0400), 0);
    {
        test::ObeyFilePermissions asAUser;
        if (!asAUser.active())
            GTEST_SKIP() << "file permissions cannot be made to apply here";
        logs.clear();
        open();
        QSignalSpy told(manager.get(), &HistoryPagePort::isReadOnlyChanged);
        ASSERT_TRUE(waitsForTheLock());
        ASSERT_TRUE(givesUpWaiting()) << logs.lines().join('\n').toStdString();
        settle();
        EXPECT_FALSE(manager->isReadOnly());
        EXPECT_TRUE(manager->unavailableReason().isEmpty());

        other.exec("COMMIT;");
        sched.advance(HistoryDatabaseLockWait::retryAfter);
        ASSERT_TRUE(entriesBecome({QStringLiteral("before")}));
        settle();
        EXPECT_TRUE(manager->isReadOnly());
        EXPECT_FALSE(manager->unavailableReason().isEmpty());
        EXPECT_FALSE(told.isEmpty());
        manager.reset();
    }
    chmod(path.constData(), 0600);
}

// Once the lock is gone, a dictation is stored at once, with those waiting before it, whether the
// lock had kept the history from opening or from storing; the retry due later finds nothing left.
TEST_F(HistoryLockTest, ADictationAfterTheLockIsGoneIsStoredAtOnce) {
    for (const bool lockedAtStart : {true, false}) {
        SCOPED_TRACE(lockedAtStart ? "locked since the start" : "locked while storing");
        folder = test::TestEnvironment::makeFolder(QStringLiteral("lock-gone"));
        prepareRows([&](test::RawDatabase& raw) {
            raw.insert(HistoryEntry::uuidText(QUuid::createUuid()), QStringLiteral("before"),
                       nowSeconds() - 60);
        });
        test::RawDatabase other(dbPath());
        if (!lockedAtStart)
            openSettled();
        other.exec(exclusiveLock.take);
        logs.clear();
        if (lockedAtStart)
            open();
        else
            manager->addEntry(QStringLiteral("waited"));
        ASSERT_TRUE(waitsForTheLock());
        ASSERT_TRUE(givesUpWaiting()) << logs.lines().join('\n').toStdString();

        other.exec("COMMIT;");
        sched.advanceSeconds(2);
        manager->addEntry(QStringLiteral("after"));
        settle();
        const QStringList stored =
            lockedAtStart ? QStringList{QStringLiteral("after"), QStringLiteral("before")}
                          : QStringList{QStringLiteral("after"), QStringLiteral("waited"),
                                        QStringLiteral("before")};
        EXPECT_EQ(test::RawDatabase(dbPath()).queryInt("SELECT COUNT(*) FROM history"),
                  stored.size());
        ASSERT_TRUE(entriesBecome(stored));
        settle();
        EXPECT_EQ(manager->totalCount(), stored.size());
        sched.advance(HistoryDatabaseLockWait::retryAfter);
        settle();
        EXPECT_EQ(textsOf(manager->entries()), stored);
        EXPECT_FALSE(QFileInfo::exists(pendingPath()));
        EXPECT_TRUE(logs.messages(QStringLiteral("History"), LogLevel::Error).isEmpty())
            << logs.lines().join('\n').toStdString();
        manager.reset();
    }
}

// Dictations still waiting when the program ends get one last try without waiting, the open a
// lock prevented included; what still finds the lock is kept on disk, privately, and stored at the
// next start. Nothing is lost.
TEST_F(HistoryLockTest, TheEndStoresWaitingDictationsOrKeepsThemForTheNextStart) {
    const struct {
        const char* name;
        bool lockedAtStart;
        bool letGoBeforeTheEnd;
    } cases[] = {
        {"let go before the end", false, true},
        {"let go before the end, locked since the start", true, true},
        {"held past the end", false, false},
        {"held past the end, locked since the start", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        folder = test::TestEnvironment::makeFolder(QStringLiteral("lock-end"));
        prepareRows([](test::RawDatabase&) {});
        auto other = std::make_unique<test::RawDatabase>(dbPath());
        if (!c.lockedAtStart)
            openSettled();
        other->exec(exclusiveLock.take);
        logs.clear();
        if (c.lockedAtStart) {
            open();
            ASSERT_TRUE(waitsForTheLock());
            ASSERT_TRUE(givesUpWaiting());
            manager->addEntry(QStringLiteral("last words"));
        } else {
            manager->addEntry(QStringLiteral("last words"));
            ASSERT_TRUE(waitsForTheLock());
            ASSERT_TRUE(givesUpWaiting());
        }
        settle();
        EXPECT_TRUE(QFileInfo::exists(pendingPath())) << "kept on disk while it waits";
        if (c.letGoBeforeTheEnd)
            other->exec("COMMIT;");
        manager->shutdown();
        other.reset();

        EXPECT_EQ(test::RawDatabase(dbPath()).queryInt("SELECT COUNT(*) FROM history"),
                  c.letGoBeforeTheEnd ? 1 : 0);
        EXPECT_EQ(QFileInfo::exists(pendingPath()), !c.letGoBeforeTheEnd);
        if (!c.letGoBeforeTheEnd) {
            struct stat info {};
            ASSERT_EQ(stat(QFile::encodeName(pendingPath()).constData(), &info), 0);
            EXPECT_EQ(info.st_mode & 0777, 0600u) << "only the user may read it";
        }
        EXPECT_TRUE(logs.messages(QStringLiteral("History"), LogLevel::Error).isEmpty())
            << logs.lines().join('\n').toStdString();

        restart();
        EXPECT_EQ(textsOf(manager->entries()), QStringList{QStringLiteral("last words")});
        EXPECT_EQ(manager->totalCount(), 1);
        EXPECT_FALSE(QFileInfo::exists(pendingPath()));
        restart();
        EXPECT_EQ(textsOf(manager->entries()), QStringList{QStringLiteral("last words")})
            << "stored once";
        manager.reset();
    }
}

// Dictations kept on disk by an earlier run go into the history before the new ones, as made.
TEST_F(HistoryLockTest, KeptDictationsAreStoredBeforeNewOnesWithTheirOwnIdsAndTimes) {
    prepareRows([](test::RawDatabase&) {});
    auto other = std::make_unique<test::RawDatabase>(dbPath());
    openSettled();
    other->exec(exclusiveLock.take);
    const QDateTime firstAt = sched.currentDateTime();
    manager->addEntry(QStringLiteral("first"), QStringLiteral("first?"), 1.5, std::nullopt,
                      QStringLiteral("Editor"));
    ASSERT_TRUE(waitsForTheLock());
    ASSERT_TRUE(givesUpWaiting());
    sched.advanceSeconds(1);
    const QDateTime secondAt = sched.currentDateTime();
    manager->addEntry(QStringLiteral("second"));
    settle();
    const QList<HistoryEntry> made = manager->entries();
    manager->shutdown();
    other.reset();
    // The ids as they were given, from the file that keeps them.
    QStringList keptIds;
    {
        QFile kept(pendingPath());
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        for (const QJsonValue entry : QJsonDocument::fromJson(kept.readAll())["entries"].toArray())
            keptIds << entry["id"].toString();
    }
    ASSERT_EQ(keptIds.size(), 2);

    sched.advanceSeconds(60);
    open();
    manager->addEntry(QStringLiteral("third"));
    settle();
    const QList<HistoryEntry> entries = manager->entries();
    ASSERT_EQ(textsOf(entries), (QStringList{"third", "second", "first"}));
    EXPECT_EQ(entries[2].originalText, QStringLiteral("first?"));
    EXPECT_EQ(entries[2].audioDuration, 1.5);
    EXPECT_EQ(entries[2].appContext, QStringLiteral("Editor"));
    EXPECT_EQ(entries[2].createdAt, firstAt);
    EXPECT_EQ(entries[1].createdAt, secondAt);
    EXPECT_EQ((QStringList{entries[2].idText(), entries[1].idText()}), keptIds);
    EXPECT_EQ(manager->totalCount(), 3);
    EXPECT_TRUE(made.isEmpty()) << "none was shown before it was stored";
}

// A file of kept dictations that cannot be read whole is kept aside for the user, never
// overwritten, and the history goes on.
TEST_F(HistoryLockTest, AnUnreadableFileOfKeptDictationsIsKeptAside) {
    const struct {
        const char* name;
        QByteArray contents;
    } cases[] = {
        {"not JSON", "{\"version\": 1, \"entries\": [{\"id\""},
        {"a later version", "{\"version\": 2, \"entries\": []}"},
        {"an entry without its text",
         "{\"version\": 1, \"entries\": [{\"id\": \"6F9619FF-8B86-D011-B42D-00C04FC964FF\", "
         "\"createdAt\": 1767225600}]}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        folder = test::TestEnvironment::makeFolder(QStringLiteral("pending-bad"));
        prepareRows([](test::RawDatabase&) {});
        test::writeFile(pendingPath(), c.contents);
        logs.clear();
        openSettled();
        manager->addEntry(QStringLiteral("new"));
        restart();

        EXPECT_EQ(textsOf(manager->entries()), QStringList{QStringLiteral("new")});
        const QString stamp = sched.currentDateTime().toUTC().toString("yyyyMMdd'T'HHmmss'Z'");
        QFile aside(pendingPath() + QStringLiteral(".unreadable-") + stamp);
        ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
        EXPECT_EQ(aside.readAll(), c.contents);
        EXPECT_FALSE(QFileInfo::exists(pendingPath()));
        const QStringList errors = logs.messages(QStringLiteral("History"), LogLevel::Error);
        ASSERT_EQ(errors.size(), 1) << logs.lines().join('\n').toStdString();
        EXPECT_TRUE(errors[0].contains(pendingPath())) << errors[0].toStdString();
        manager.reset();
    }
}
