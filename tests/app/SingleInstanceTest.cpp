// One running program per user, handed over through a local socket.
#include "app/SingleInstance.h"
#include "common/AppPaths.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"
#include "support/VirtualScheduler.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using namespace quillory;

TEST(SingleInstanceTest, SecondStartHandsOverToTheRunningOne) {
    const QString name = test::TestEnvironment::makeFolder(QStringLiteral("instance")) +
                         QStringLiteral("/quillory.sock");
    SingleInstance running(name);
    ASSERT_TRUE(running.claim());
    QSignalSpy activations(&running, &SingleInstance::activationRequested);

    SingleInstance second(name);
    EXPECT_FALSE(second.claim());
    EXPECT_TRUE(QTest::qWaitFor([&] { return activations.count() == 1; }, 5000));
    EXPECT_TRUE(QFile::exists(name)); // the running one still listens
}

// A run that ends leaves no socket behind, and the next start runs.
TEST(SingleInstanceTest, ReleasingRemovesTheSocket) {
    const QString name = test::TestEnvironment::makeFolder(QStringLiteral("instance")) +
                         QStringLiteral("/quillory.sock");
    SingleInstance running(name);
    ASSERT_TRUE(running.claim());
    ASSERT_TRUE(QFileInfo::exists(name));
    running.release();
    EXPECT_FALSE(QFileInfo::exists(name));
    SingleInstance next(name);
    EXPECT_TRUE(next.claim());
}

TEST(SingleInstanceTest, SocketLeftByACrashedRunIsTakenOver) {
    const QString name = test::TestEnvironment::makeFolder(QStringLiteral("instance")) +
                         QStringLiteral("/quillory.sock");
    {
        QFile stale(name);
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly)); // nobody answers on it
    }
    SingleInstance instance(name);
    EXPECT_TRUE(instance.claim());
    SingleInstance second(name);
    EXPECT_FALSE(second.claim());
}

// Points XDG_RUNTIME_DIR and TMPDIR elsewhere for one test.
class SingleInstanceFolders : public ::testing::Test {
protected:
    void SetUp() override {
        savedRuntime_ = qgetenv("XDG_RUNTIME_DIR");
        savedTmp_ = qgetenv("TMPDIR");
        tmp_ = test::TestEnvironment::makeFolder(QStringLiteral("tmp"));
        qputenv("TMPDIR", QFile::encodeName(tmp_));
    }
    void TearDown() override {
        qputenv("XDG_RUNTIME_DIR", savedRuntime_);
        if (savedTmp_.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", savedTmp_);
    }
    QByteArray savedRuntime_;
    QByteArray savedTmp_;
    QString tmp_;
};

TEST_F(SingleInstanceFolders, DefaultNameLivesInThePrivateRuntimeFolder) {
    const QString runtime = QString::fromLocal8Bit(savedRuntime_);
    ASSERT_FALSE(runtime.isEmpty()); // the test main provides one
    EXPECT_EQ(SingleInstance::defaultName(), runtime + QStringLiteral("/quillory/quillory.sock"));
}

// Without a runtime folder the socket and the recordings share one private folder in the
// temporary folder, under distinct names, and the recordings folder stays the same from one
// start to the next (so leftovers are found and removed).
TEST_F(SingleInstanceFolders, WithoutARuntimeFolderSocketAndRecordingsShareOnePrivateFolder) {
    qunsetenv("XDG_RUNTIME_DIR");
    const QString folder = tmp_ + QStringLiteral("/quillory-") + QString::number(getuid());
    SingleInstance running;
    ASSERT_TRUE(running.claim());
    EXPECT_EQ(SingleInstance::defaultName(), folder + QStringLiteral("/quillory.sock"));
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/quillory.sock")).exists());
    const QString recordings = AppPaths::recordingsFolder();
    EXPECT_EQ(recordings, folder + QStringLiteral("/recordings"));
    EXPECT_EQ(AppPaths::recordingsFolder(), recordings);
    struct stat info {};
    ASSERT_EQ(lstat(QFile::encodeName(folder).constData(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

// A squatted runtime folder (here a link planted in its place) is never used, and every start
// still finds the running one: the next place is the same at each start, and only one folder is
// made for all of them.
TEST_F(SingleInstanceFolders, ASquattedRuntimeFolderKeepsOneInstance) {
    const QString runtime = test::TestEnvironment::makeFolder(QStringLiteral("runtime"));
    chmod(QFile::encodeName(runtime).constData(), 0700);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    const QString squatter = test::TestEnvironment::makeFolder(QStringLiteral("squatter"));
    ASSERT_TRUE(QFile::link(squatter, runtime + QStringLiteral("/quillory")));

    SingleInstance running;
    ASSERT_TRUE(running.claim());
    QSignalSpy activations(&running, &SingleInstance::activationRequested);
    for (int start = 0; start < 3; ++start) {
        SingleInstance later;
        EXPECT_FALSE(later.claim()) << "start " << start;
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return activations.count() == 3; }, 5000));
    EXPECT_EQ(QDir(tmp_).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{QStringLiteral("quillory-") + QString::number(getuid())});
    EXPECT_TRUE(QDir(squatter).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

// A folder where the socket belongs would keep every start from listening, each then running as
// a second instance: it is cleared with an error line (kept aside when it holds something).
TEST(SingleInstanceTest, AFolderInPlaceOfTheSocketIsClearedWithALogLine) {
    for (const bool withContent : {false, true}) {
        SCOPED_TRACE(withContent ? "with content" : "empty");
        const QString folder = test::TestEnvironment::makeFolder(QStringLiteral("instance"));
        const QString name = folder + QStringLiteral("/quillory.sock");
        ASSERT_TRUE(QDir().mkpath(name));
        if (withContent) {
            QFile note(name + QStringLiteral("/note"));
            ASSERT_TRUE(note.open(QIODevice::WriteOnly));
        }
        test::LogCapture logs;
        SingleInstance running(name);
        ASSERT_TRUE(running.claim());
        EXPECT_FALSE(logs.messages(QStringLiteral("UI"), LogLevel::Error).isEmpty());
        SingleInstance second(name);
        EXPECT_FALSE(second.claim()) << "the second start hands over";
        const QStringList aside =
            QDir(folder).entryList({QStringLiteral("quillory.sock.unreadable-*")}, QDir::Dirs);
        EXPECT_EQ(aside.size(), withContent ? 1 : 0);
    }
}

TEST(SingleInstanceTest, ASocketOfAnotherUserIsRefused) {
    if (getuid() != 0)
        GTEST_SKIP() << "needs root to make a socket owned by another user";
    const QString name = test::TestEnvironment::makeFolder(QStringLiteral("instance")) +
                         QStringLiteral("/quillory.sock");
    {
        QFile squatted(name);
        ASSERT_TRUE(squatted.open(QIODevice::WriteOnly));
    }
    ASSERT_EQ(chown(QFile::encodeName(name).constData(), 65534, 65534), 0);
    test::LogCapture logs;
    SingleInstance instance(name);
    EXPECT_TRUE(instance.claim()) << "the program still runs, without the hand-over";
    EXPECT_EQ(QFileInfo(name).ownerId(), 65534u) << "not removed";
    EXPECT_FALSE(logs.messages(QStringLiteral("UI"), LogLevel::Error).isEmpty())
        << logs.lines().join('\n').toStdString();
}

// A peer that connects and says nothing is dropped after five seconds.
TEST(SingleInstanceTest, IdleConnectionsAreClosed) {
    test::VirtualScheduler scheduler;
    const QString name = test::TestEnvironment::makeFolder(QStringLiteral("instance")) +
                         QStringLiteral("/quillory.sock");
    SingleInstance running(name);
    ASSERT_TRUE(running.claim());
    QLocalSocket idle;
    idle.connectToServer(name);
    ASSERT_TRUE(idle.waitForConnected(5000));
    QSignalSpy closed(&idle, &QLocalSocket::disconnected);
    // Let the server take the connection, then wait less than the limit.
    EXPECT_FALSE(
        scheduler.runUntil([&] { return closed.count() > 0; }, std::chrono::milliseconds(300)));
    scheduler.advanceSeconds(4.9);
    EXPECT_FALSE(
        scheduler.runUntil([&] { return closed.count() > 0; }, std::chrono::milliseconds(300)));
    scheduler.advanceSeconds(0.2);
    EXPECT_TRUE(scheduler.runUntil([&] { return closed.count() > 0; }));
}

namespace {

// A program start as a process of its own: this test program run again with the socket name in
// QUILLORY_CLAIMER_SOCKET, which makes the test of killed starts below claim the name, say
// whether it runs ("won") or handed over, and keep its claim until its input ends.
constexpr const char* claimerVariable = "QUILLORY_CLAIMER_SOCKET";
constexpr const char* claimerTest = "SingleInstanceRace.TheClaimOfAKilledStartGoesWithIt";
constexpr const char* said = "claimer: ";

// In a claiming process: claims, says how it went, and returns true once its input has ended.
bool servedAsClaimer() {
    const QString name = qEnvironmentVariable(claimerVariable);
    if (name.isEmpty())
        return false;
    SingleInstance instance(name);
    std::printf("%s%s\n", said, instance.claim() ? "won" : "handed over");
    std::fflush(stdout);
    char buffer[64];
    while (read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
    }
    return true;
}

class Claimer {
public:
    explicit Claimer(const QString& name) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(claimerVariable), name);
        process.setProcessEnvironment(env);
        process.start(QCoreApplication::applicationFilePath(),
                      {QStringLiteral("--gtest_filter=") + QLatin1String(claimerTest)});
    }
    ~Claimer() {
        process.closeWriteChannel();
        if (!process.waitForFinished(10000))
            process.kill();
        process.waitForFinished(10000);
    }
    // What the claimer says; empty when it says nothing within the bound.
    QString answer() {
        const QDeadlineTimer deadline(30000);
        for (;;) {
            while (process.canReadLine()) {
                const QString line = QString::fromUtf8(process.readLine()).trimmed();
                if (line.startsWith(QLatin1String(said)))
                    return line.mid(int(std::strlen(said)));
            }
            if (!process.waitForReadyRead(int(deadline.remainingTime())))
                return {};
        }
    }

    QProcess process;
};

} // namespace

// Two starts at the same moment (two claimers let go together): exactly one runs and the other
// reaches it, round after round.
TEST(SingleInstanceRace, TwoStartsAtOnceGiveOneInstance) {
    const QString name = test::TestEnvironment::makeFolder(QStringLiteral("instance")) +
                         QStringLiteral("/quillory.sock");
    test::LogCapture logs;
    for (int round = 0; round < 50; ++round) {
        SCOPED_TRACE(round);
        std::barrier together(2);
        std::atomic<int> won{0};
        std::atomic<int> finished{0};
        const auto start = [&] {
            SingleInstance instance(name);
            together.arrive_and_wait();
            won += instance.claim() ? 1 : 0;
            // The one that runs stays until the other has handed over.
            together.arrive_and_wait();
            instance.release();
            finished.fetch_add(1, std::memory_order_release);
        };
        // Qt's threads: the socket classes need their event dispatcher.
        const std::unique_ptr<QThread> first(QThread::create(start));
        const std::unique_ptr<QThread> second(QThread::create(start));
        first->start();
        second->start();
        ASSERT_TRUE(first->wait(QDeadlineTimer(30000)));
        ASSERT_TRUE(second->wait(QDeadlineTimer(30000)));
        // Acquired here, since the sanitizer cannot see Qt's wait for a thread: the next round
        // reuses this round's stack.
        ASSERT_EQ(finished.load(std::memory_order_acquire), 2);
        ASSERT_EQ(won.load(), 1);
    }
    EXPECT_TRUE(logs.lines().isEmpty()) << logs.lines().join('\n').toStdString();
}

// The claim of a start that was killed goes with its process: the next start runs, taking over
// the socket and the lock file it left behind.
TEST(SingleInstanceRace, TheClaimOfAKilledStartGoesWithIt) {
    if (servedAsClaimer())
        return;
    const QString name = test::TestEnvironment::makeFolder(QStringLiteral("instance")) +
                         QStringLiteral("/quillory.sock");
    {
        Claimer killed(name);
        ASSERT_EQ(killed.answer(), QStringLiteral("won"));
        killed.process.kill();
        ASSERT_TRUE(killed.process.waitForFinished(10000));
    }
    ASSERT_TRUE(QFileInfo::exists(name + QStringLiteral(".lock")));
    ASSERT_TRUE(QFileInfo::exists(name));
    SingleInstance next(name);
    EXPECT_TRUE(next.claim());
    QSignalSpy activations(&next, &SingleInstance::activationRequested);
    SingleInstance later(name);
    EXPECT_FALSE(later.claim());
    EXPECT_TRUE(QTest::qWaitFor([&] { return activations.count() == 1; }, 5000));
}

// A start that finds the claim taken but nobody listening (the running one cannot listen) does
// not run beside it: it tries for a while, then ends.
TEST(SingleInstanceTest, AStartThatCannotReachTheClaimantDoesNotRun) {
    const QString name = test::TestEnvironment::makeFolder(QStringLiteral("instance")) +
                         QStringLiteral("/quillory.sock");
    SingleInstance running(name);
    ASSERT_TRUE(running.claim());
    ASSERT_TRUE(QFile::remove(name));
    test::LogCapture logs;
    SingleInstance second(name);
    EXPECT_FALSE(second.claim());
    EXPECT_FALSE(QFileInfo::exists(name)) << "the second start does not listen";
    EXPECT_FALSE(logs.messages(QStringLiteral("UI"), LogLevel::Error).isEmpty());
}
