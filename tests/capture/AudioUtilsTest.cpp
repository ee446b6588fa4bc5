// Level metering, temporary recording names and the output mute switch.
#include "common/AudioUtils.h"
#include "common/AppPaths.h"
#include "platform/FakeOutputMute.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sys/stat.h>
#include <vector>

using namespace quillory;

namespace {

struct LevelCase {
    const char* name;
    std::vector<float> channel0;
    std::vector<float> channel1; // empty: mono
    float expected;
};

float levelOf(const LevelCase& c) {
    std::vector<const float*> pointers{c.channel0.data()};
    if (!c.channel1.empty())
        pointers.push_back(c.channel1.data());
    AudioPCMBuffer buffer{{48000, static_cast<int>(pointers.size())},
                          pointers.data(),
                          static_cast<int>(c.channel0.size())};
    return AudioUtils::calculateNormalizedLevel(buffer);
}

std::vector<float> constant(float value, std::size_t n = 1024) {
    return std::vector<float>(n, value);
}

} // namespace

TEST(AudioUtilsLevel, FollowsTheTable) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> withNaN = constant(0.02f);
    withNaN[100] = nan;
    const std::vector<LevelCase> cases = {
        {"silence", constant(0), {}, 0.0f},
        {"rms 0.02 is half", constant(0.02f), {}, 0.5f},
        {"negative samples count the same", constant(-0.02f), {}, 0.5f},
        {"rms 0.04 is full", constant(0.04f), {}, 1.0f},
        {"louder stays full", constant(0.9f), {}, 1.0f},
        {"rms 0.01", constant(0.01f), {}, 0.25f},
        {"only channel 0 counts", constant(0.02f), constant(0.9f), 0.5f},
        {"quiet channel 0, loud channel 1", constant(0), constant(0.9f), 0.0f},
        {"empty buffer", {}, {}, 0.0f},
        {"NaN sample", withNaN, {}, 0.0f},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(levelOf(c), c.expected, 1e-5f) << c.name;
}

TEST(AudioUtilsLevel, ExactlyOneAtTheTop) {
    EXPECT_EQ(levelOf({"", constant(0.04f), {}, 1}), 1.0f);
    EXPECT_EQ(levelOf({"", constant(0.5f), {}, 1}), 1.0f);
}

TEST(AudioUtilsLevel, NoFloatDataIsZero) {
    AudioPCMBuffer buffer{{48000, 1}, nullptr, 1024};
    EXPECT_EQ(AudioUtils::calculateNormalizedLevel(buffer), 0.0f);
}

TEST(AudioUtilsTempFile, FreshPrivateNamesEndingInWav) {
    const QString a = AudioUtils::createTempAudioURL(QStringLiteral("whisper_recording"));
    const QString b = AudioUtils::createTempAudioURL(QStringLiteral("whisper_recording"));
    EXPECT_NE(a, b);
    const QRegularExpression pattern(
        QStringLiteral("^whisper_recording_[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-"
                       "[0-9A-F]{12}\\.wav$"));
    for (const QString& path : {a, b}) {
        const QFileInfo info(path);
        EXPECT_TRUE(pattern.match(info.fileName()).hasMatch()) << path.toStdString();
        EXPECT_FALSE(info.exists());
        EXPECT_EQ(info.absolutePath(), QFileInfo(AppPaths::recordingsFolder()).absoluteFilePath());
        // The folder is ours alone, not the shared temporary folder.
        EXPECT_EQ(QFileInfo(info.absolutePath()).permissions() & 0x0077,
                  QFileDevice::Permissions());
    }
}

TEST(AudioUtilsTempFile, DeleteRemovesAndIgnoresMissingFiles) {
    test::LogCapture logs;
    const QString path = AudioUtils::createTempAudioURL(QStringLiteral("whisper_recording"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    AudioUtils::deleteTempAudioFile(path);
    EXPECT_FALSE(QFileInfo::exists(path));
    AudioUtils::deleteTempAudioFile(path);
    AudioUtils::deleteTempAudioFile(QString());
    AudioUtils::deleteTempAudioFile(test::TestEnvironment::makeFolder(QStringLiteral("nope")) +
                                    QStringLiteral("/missing/x.wav"));
    EXPECT_TRUE(logs.lines().isEmpty());
}

class AudioUtilsMute : public ::testing::Test {
protected:
    void SetUp() override { AudioUtils::setOutputMuteControl(fake); }
    void TearDown() override { AudioUtils::setOutputMuteControl(nullptr); }
    std::shared_ptr<FakeOutputMute> fake = std::make_shared<FakeOutputMute>();
    test::LogCapture logs;
};

TEST_F(AudioUtilsMute, ReadsTheSwitch) {
    fake->muted = false;
    EXPECT_FALSE(AudioUtils::isSystemMuted());
    fake->muted = true;
    EXPECT_TRUE(AudioUtils::isSystemMuted());
}

TEST_F(AudioUtilsMute, AnUnreadableStateCountsAsMuted) {
    fake->readFails = true;
    EXPECT_TRUE(AudioUtils::isSystemMuted());
    EXPECT_TRUE(logs.lines().isEmpty());
}

TEST_F(AudioUtilsMute, SettingLogsEachOutcome) {
    using Status = OutputMuteControl::SetResult::Status;
    AudioUtils::setSystemMuted(true);
    EXPECT_TRUE(fake->muted);
    EXPECT_TRUE(logs.contains("Recording", LogLevel::Debug, "システムをミュートしました"));
    AudioUtils::setSystemMuted(false);
    EXPECT_FALSE(fake->muted);
    EXPECT_TRUE(logs.contains("Recording", LogLevel::Debug, "システムをミュート解除しました"));

    fake->setStatus = Status::Unreachable;
    fake->setError = QStringLiteral("サウンドサーバーに接続できません");
    AudioUtils::setSystemMuted(true);
    EXPECT_FALSE(fake->muted);
    // What failed, in this platform's words.
    EXPECT_TRUE(logs.contains("Recording", LogLevel::Error,
                              "システムミュートの設定に失敗: サウンドサーバーに接続できません"));
    EXPECT_TRUE(logs.lines().filter("AppleScript").isEmpty());

    fake->setStatus = Status::Failed;
    fake->setError = QStringLiteral("fake failure");
    AudioUtils::setSystemMuted(true);
    EXPECT_FALSE(fake->muted);
    EXPECT_TRUE(
        logs.contains("Recording", LogLevel::Error, "システムミュートの設定に失敗: fake failure"));
}

namespace {

// A crash or kill -9 while muted must not leave the speakers muted for good: the mute is
// recorded on disk with its sink and undone at the next start.
class AudioUtilsMuteRecord : public AudioUtilsMute {
protected:
    QString recordPath() const { return AppPaths::runtimeFolder() + "/muted-output"; }
    QByteArray record() const {
        QFile file(recordPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    void TearDown() override {
        QFile::remove(recordPath());
        AudioUtilsMute::TearDown();
    }
};

TEST_F(AudioUtilsMuteRecord, AMuteLeftByACrashIsUndoneAtTheNextStart) {
    fake->defaultSink = "speakers";
    AudioUtils::setSystemMuted(true);
    ASSERT_TRUE(fake->muted);
    EXPECT_EQ(record(), QByteArray("speakers\n"));
    struct stat info {};
    ASSERT_EQ(stat(QFile::encodeName(recordPath()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // The process dies here. By the next start another output became the default.
    fake->defaultSink = "headphones";
    fake->muted = false;
    fake->otherSinks["speakers"] = true;
    AudioUtils::restoreMuteLeftBehind();
    EXPECT_FALSE(fake->otherSinks["speakers"]);
    EXPECT_FALSE(QFile::exists(recordPath()));
    EXPECT_TRUE(logs.contains("Recording", LogLevel::Info,
                              "前回の終了時に残ったミュートを解除しました: speakers"));

    const int calls = fake->setCalls;
    AudioUtils::restoreMuteLeftBehind();
    EXPECT_EQ(fake->setCalls, calls) << "nothing to undo the second time";
}

TEST_F(AudioUtilsMuteRecord, UnmutingUndoesTheRecordedSinkAndRemovesTheRecord) {
    fake->defaultSink = "speakers";
    AudioUtils::setSystemMuted(true);
    fake->defaultSink = "headphones"; // changed during the recording
    AudioUtils::setSystemMuted(false);
    EXPECT_FALSE(fake->otherSinks.value("speakers", true));
    EXPECT_FALSE(QFile::exists(recordPath()));

    // A mute that failed leaves no record behind.
    fake->setStatus = OutputMuteControl::SetResult::Status::Failed;
    AudioUtils::setSystemMuted(true);
    EXPECT_FALSE(QFile::exists(recordPath()));
}

TEST_F(AudioUtilsMuteRecord, WithoutARecordTheUsersOwnMuteStays) {
    fake->muted = true;
    AudioUtils::restoreMuteLeftBehind();
    EXPECT_TRUE(fake->muted);
    EXPECT_EQ(fake->setCalls, 0);

    // An unreachable server keeps the record for the next start.
    AudioUtils::setSystemMuted(false); // no record: unmutes the default as asked
    fake->muted = true;
    QFile file(recordPath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("fake-sink\n");
    file.close();
    fake->setStatus = OutputMuteControl::SetResult::Status::Unreachable;
    AudioUtils::restoreMuteLeftBehind();
    EXPECT_TRUE(QFile::exists(recordPath()));
}

} // namespace
