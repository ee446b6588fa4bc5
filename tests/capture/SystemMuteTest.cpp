// The output mute switch a dictation uses: reading it, setting it with each outcome logged, and
// the record on disk that lets the next start undo a mute a crash left behind.
#include "platform/SystemMute.h"
#include "common/AppPaths.h"
#include "support/FakeOutputMute.h"
#include "support/LogCapture.h"
#include "support/TestFifo.h"

#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace quillory;

class SystemMuteSwitch : public ::testing::Test {
protected:
    void SetUp() override { SystemMute::setOutputMuteControl(fake); }
    void TearDown() override { SystemMute::setOutputMuteControl(nullptr); }
    std::shared_ptr<FakeOutputMute> fake = std::make_shared<FakeOutputMute>();
    test::LogCapture logs;
};

TEST_F(SystemMuteSwitch, ReadsTheSwitch) {
    fake->muted = false;
    EXPECT_FALSE(SystemMute::isSystemMuted());
    fake->muted = true;
    EXPECT_TRUE(SystemMute::isSystemMuted());
}

TEST_F(SystemMuteSwitch, AnUnreadableStateCountsAsMuted) {
    fake->readFails = true;
    EXPECT_TRUE(SystemMute::isSystemMuted());
    EXPECT_TRUE(logs.lines().isEmpty());
}

TEST_F(SystemMuteSwitch, SettingLogsEachOutcome) {
    using Status = OutputMuteControl::SetResult::Status;
    SystemMute::setSystemMuted(true);
    EXPECT_TRUE(fake->muted);
    EXPECT_TRUE(logs.contains("Recording", LogLevel::Debug, "システムをミュートしました"));
    SystemMute::setSystemMuted(false);
    EXPECT_FALSE(fake->muted);
    EXPECT_TRUE(logs.contains("Recording", LogLevel::Debug, "システムをミュート解除しました"));

    fake->setStatus = Status::Unreachable;
    fake->setError = QStringLiteral("サウンドサーバーに接続できません");
    SystemMute::setSystemMuted(true);
    EXPECT_FALSE(fake->muted);
    // What failed, in this platform's words.
    EXPECT_TRUE(logs.contains("Recording", LogLevel::Error,
                              "システムミュートの設定に失敗: サウンドサーバーに接続できません"));
    EXPECT_TRUE(logs.lines().filter("AppleScript").isEmpty());

    fake->setStatus = Status::Failed;
    fake->setError = QStringLiteral("fake failure");
    SystemMute::setSystemMuted(true);
    EXPECT_FALSE(fake->muted);
    EXPECT_TRUE(
        logs.contains("Recording", LogLevel::Error, "システムミュートの設定に失敗: fake failure"));
}

namespace {

// A crash or kill -9 while muted must not leave the speakers muted for good: the mute is
// recorded on disk with its sink and undone at the next start.
class SystemMuteRecord : public SystemMuteSwitch {
protected:
    QString recordPath() const { return AppPaths::runtimeFolder() + "/muted-output"; }
    QByteArray record() const {
        QFile file(recordPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    void TearDown() override {
        QFile::remove(recordPath());
        SystemMuteSwitch::TearDown();
    }
};

TEST_F(SystemMuteRecord, AMuteLeftByACrashIsUndoneAtTheNextStart) {
    fake->defaultSink = "speakers";
    SystemMute::setSystemMuted(true);
    ASSERT_TRUE(fake->muted);
    EXPECT_EQ(record(), QByteArray("speakers\n"));
    struct stat info {};
    ASSERT_EQ(stat(QFile::encodeName(recordPath()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // The process dies here. By the next start another output became the default.
    fake->defaultSink = "headphones";
    fake->muted = false;
    fake->otherSinks["speakers"] = true;
    SystemMute::restoreMuteLeftBehind();
    EXPECT_FALSE(fake->otherSinks["speakers"]);
    EXPECT_FALSE(QFile::exists(recordPath()));
    EXPECT_TRUE(logs.contains("Recording", LogLevel::Info,
                              "前回の終了時に残ったミュートを解除しました: speakers"));

    const int calls = fake->setCalls;
    SystemMute::restoreMuteLeftBehind();
    EXPECT_EQ(fake->setCalls, calls) << "nothing to undo the second time";
}

TEST_F(SystemMuteRecord, UnmutingUndoesTheRecordedSinkAndRemovesTheRecord) {
    fake->defaultSink = "speakers";
    SystemMute::setSystemMuted(true);
    fake->defaultSink = "headphones"; // changed during the recording
    SystemMute::setSystemMuted(false);
    EXPECT_FALSE(fake->otherSinks.value("speakers", true));
    EXPECT_FALSE(QFile::exists(recordPath()));

    // A mute that failed leaves no record behind.
    fake->setStatus = OutputMuteControl::SetResult::Status::Failed;
    SystemMute::setSystemMuted(true);
    EXPECT_FALSE(QFile::exists(recordPath()));
}

TEST_F(SystemMuteRecord, WithoutARecordTheUsersOwnMuteStays) {
    fake->muted = true;
    SystemMute::restoreMuteLeftBehind();
    EXPECT_TRUE(fake->muted);
    EXPECT_EQ(fake->setCalls, 0);

    // An unreachable server keeps the record for the next start.
    SystemMute::setSystemMuted(false); // no record: unmutes the default as asked
    fake->muted = true;
    QFile file(recordPath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("fake-sink\n");
    file.close();
    fake->setStatus = OutputMuteControl::SetResult::Status::Unreachable;
    SystemMute::restoreMuteLeftBehind();
    EXPECT_TRUE(QFile::exists(recordPath()));
}

// The record is written before the mute: one that a kill cut short before its rename records a
// mute that never came. The next start takes nothing from it and removes it.
TEST_F(SystemMuteRecord, ARecordCutShortUndoesNothing) {
    fake->muted = true; // the user's own
    const QString leftover = recordPath() + QStringLiteral(".Ab12Cd");
    {
        QFile file(leftover);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("speakers\n");
    }
    SystemMute::restoreMuteLeftBehind();
    EXPECT_EQ(fake->setCalls, 0);
    EXPECT_TRUE(fake->muted);
    EXPECT_FALSE(QFile::exists(leftover));
    EXPECT_FALSE(QFile::exists(recordPath()));
}

// A pipe at the record's name is not waited on: the start reads nothing from it, says why and
// removes it, as any record it cannot read.
TEST_F(SystemMuteRecord, APipeAtTheRecordHoldsUpNothing) {
    fake->muted = true;
    test::TestFifo pipe(recordPath());
    ASSERT_TRUE(pipe.created());
    EXPECT_TRUE(pipe.returnsUnaided([] { SystemMute::restoreMuteLeftBehind(); }))
        << "the start waited on the pipe";
    EXPECT_EQ(fake->setCalls, 0);
    EXPECT_TRUE(fake->muted);
    EXPECT_FALSE(pipe.stillThere()) << "an unreadable record names nothing to undo";
    EXPECT_EQ(logs.messages(QStringLiteral("Recording"), LogLevel::Error)
                  .filter(QStringLiteral("通常のファイルではありません"))
                  .size(),
              1);
}

} // namespace
