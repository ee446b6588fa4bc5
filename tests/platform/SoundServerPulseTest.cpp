// Proves that the harness gives audio tests a private PulseAudio server with a virtual microphone.
#include <QAudioDevice>
#include <QMediaDevices>
#include <QProcess>

#include <gtest/gtest.h>

TEST(SoundServer, PrivateServerHasTheVirtualMicrophone) {
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("PULSE_SERVER"));
    QProcess pactl;
    pactl.start(QStringLiteral("pactl"), {QStringLiteral("get-default-source")});
    ASSERT_TRUE(pactl.waitForFinished(5000));
    EXPECT_EQ(pactl.readAllStandardOutput().trimmed(), QByteArray("vmic"));

    const auto input = QMediaDevices::defaultAudioInput();
    EXPECT_FALSE(input.isNull());
}
