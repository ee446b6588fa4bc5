// Level metering and temporary recording names.
#include "common/AudioUtils.h"
#include "common/AppPaths.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace quillory;

namespace {

// One row of the level table: up to two channels of samples and the level expected from them.
struct LevelCase {
    const char* name;
    std::vector<float> channel0;
    std::vector<float> channel1; // empty: mono
    float expected;
};

// Wraps the case's vectors in a 48 kHz buffer without copying. Its frame length comes from channel
// 0, so a second channel must be at least as long.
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
    // A single NaN among 1024 samples must pull the whole level to 0, not leave it near 0.5.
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

// Exact equality rather than a tolerance: the cap must give exactly 1.0, both at RMS 0.04 and
// above it.
TEST(AudioUtilsLevel, ExactlyOneAtTheTop) {
    EXPECT_EQ(levelOf({"", constant(0.04f), {}, 1}), 1.0f);
    EXPECT_EQ(levelOf({"", constant(0.5f), {}, 1}), 1.0f);
}

TEST(AudioUtilsLevel, NoFloatDataIsZero) {
    // A null channel pointer with a nonzero frame length must give 0.
    AudioPCMBuffer buffer{{48000, 1}, nullptr, 1024};
    EXPECT_EQ(AudioUtils::calculateNormalizedLevel(buffer), 0.0f);
}

// Two calls with the same prefix must give different names. Each is an uppercase UUID between the
// prefix and ".wav". No file is created. The folder has no group or other permission bits.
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
    // The capture starts before any deletion, so any line logged by the four calls below would be
    // seen.
    test::LogCapture logs;
    const QString path = AudioUtils::createTempAudioURL(QStringLiteral("whisper_recording"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    AudioUtils::deleteTempAudioFile(path);
    EXPECT_FALSE(QFileInfo::exists(path));
    // A second deletion, an empty path and a path in a missing folder must all pass without a log
    // line.
    AudioUtils::deleteTempAudioFile(path);
    AudioUtils::deleteTempAudioFile(QString());
    AudioUtils::deleteTempAudioFile(test::TestEnvironment::makeFolder(QStringLiteral("nope")) +
                                    QStringLiteral("/missing/x.wav"));
    EXPECT_TRUE(logs.lines().isEmpty());
}
