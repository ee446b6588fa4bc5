// Another program holding history.db (a backup tool, a second reader) while the store opens it
// or stores a dictation: the store waits within its bound, keeps what it could not store yet and
// stores it, in order, once the lock is gone.

#include "HistoryManagerTest.h"

#include "managers/HistoryDatabaseLockWait.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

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

// Dictations still waiting when the program ends get one last try without waiting; those that
// still find the lock are named in an error line.
TEST_F(HistoryLockTest, ShutdownGivesWaitingDictationsALastTry) {
    for (const bool letGo : {true, false}) {
        SCOPED_TRACE(letGo ? "lock let go" : "lock still held");
        folder = test::TestEnvironment::makeFolder(QStringLiteral("lock-end"));
        openSettled();
        test::RawDatabase other(dbPath());
        other.exec(openRead.take);
        logs.clear();

        manager->addEntry(QStringLiteral("last words"));
        ASSERT_TRUE(waitsForTheLock());
        ASSERT_TRUE(givesUpWaiting());
        if (letGo)
            other.exec("COMMIT;");
        manager->shutdown();
        if (!letGo)
            other.exec("COMMIT;");

        EXPECT_EQ(test::RawDatabase(dbPath()).queryInt("SELECT COUNT(*) FROM history"),
                  letGo ? 1 : 0);
        const QStringList errors = logs.messages(QStringLiteral("History"), LogLevel::Error);
        if (letGo) {
            EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
        } else {
            ASSERT_EQ(errors.size(), 1) << logs.lines().join('\n').toStdString();
            EXPECT_TRUE(errors[0].contains(QStringLiteral("1件")) && errors[0].contains(dbPath()))
                << errors[0].toStdString();
        }
        manager.reset();
    }
}
