#include "platform/LinuxPermissionAuthority.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QLocalServer>

#include <gtest/gtest.h>

using namespace quillory;
using Microphone = PermissionAuthority::MicrophoneAuthorization;

namespace {

// Points PULSE_SERVER somewhere for one test.
class SoundServerAddress {
public:
    explicit SoundServerAddress(const QByteArray& value)
        : previous_(qgetenv("PULSE_SERVER"))
        , wasSet_(qEnvironmentVariableIsSet("PULSE_SERVER")) {
        qputenv("PULSE_SERVER", value);
    }
    ~SoundServerAddress() {
        if (wasSet_)
            qputenv("PULSE_SERVER", previous_);
        else
            qunsetenv("PULSE_SERVER");
    }

private:
    QByteArray previous_;
    bool wasSet_;
};

} // namespace

TEST(LinuxPermissionAuthority, MicrophoneFollowsTheSoundServerSocket) {
    const QString folder = test::TestEnvironment::makeFolder(QStringLiteral("pulse"));
    const QString path = QDir(folder).filePath(QStringLiteral("native"));
    LinuxPermissionAuthority authority;
    {
        SoundServerAddress address("unix:" + QFile::encodeName(path));
        EXPECT_EQ(authority.microphoneAuthorizationStatus(), Microphone::denied);
        std::optional<bool> granted;
        authority.requestMicrophoneAccess([&](bool g) { granted = g; });
        EXPECT_EQ(granted, false);

        QLocalServer server;
        ASSERT_TRUE(server.listen(path));
        EXPECT_EQ(authority.microphoneAuthorizationStatus(), Microphone::authorized);
        authority.requestMicrophoneAccess([&](bool g) { granted = g; });
        EXPECT_EQ(granted, true);
    }
    {
        // A path too long for a socket address is no server.
        SoundServerAddress address("unix:/" + QByteArray(200, 'x'));
        EXPECT_EQ(authority.microphoneAuthorizationStatus(), Microphone::denied);
    }
}

TEST(LinuxPermissionAuthority, SpeechFollowsTheInstalledModel) {
    LinuxPermissionAuthority authority;
    const bool installed =
        QDir(QStringLiteral("/usr/share/pocketsphinx/model/en-us/en-us")).exists();
    EXPECT_EQ(LinuxPermissionAuthority::isSpeechModelInstalled(), installed);
    std::optional<int> answer;
    authority.requestSpeechRecognitionAuthorization([&](int a) { answer = a; });
    EXPECT_EQ(answer, authority.speechRecognitionAuthorizationStatus());
}
