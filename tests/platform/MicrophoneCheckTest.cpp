// The microphone check asks the sound server: one that is not there refuses, one that takes the
// connection but never answers (hung, or starved of processor time) leaves the check unanswered
// once its second has passed, which must not read as a refusal.
#include "platform/SystemCaptureAuthorization.h"

#include <QByteArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

using namespace quillory;

namespace {

// A local socket that accepts connections into its queue and never reads or answers them.
class SilentServer {
public:
    explicit SilentServer(const QString& path) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray bytes = path.toLocal8Bit();
        std::strncpy(address.sun_path, bytes.constData(), sizeof(address.sun_path) - 1);
        listening_ =
            fd_ >= 0 &&
            ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0 &&
            ::listen(fd_, 8) == 0;
    }
    ~SilentServer() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;
    bool isListening() const { return listening_; }

private:
    int fd_ = -1;
    bool listening_ = false;
};

// Points the sound server's clients at `server` while it lives.
class ServerAddress {
public:
    explicit ServerAddress(const QString& server)
        : saved_(qgetenv("PULSE_SERVER"))
        , wasSet_(qEnvironmentVariableIsSet("PULSE_SERVER")) {
        qputenv("PULSE_SERVER", server.toLocal8Bit());
    }
    ~ServerAddress() {
        if (wasSet_)
            qputenv("PULSE_SERVER", saved_);
        else
            qunsetenv("PULSE_SERVER");
    }
    ServerAddress(const ServerAddress&) = delete;
    ServerAddress& operator=(const ServerAddress&) = delete;

private:
    QByteArray saved_;
    bool wasSet_;
};

} // namespace

TEST(MicrophoneCheck, AnAbsentServerRefusesAndASilentOneLeavesTheCheckUnanswered) {
    using Status = CaptureAuthorization::Status;
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    SilentServer silent(folder.filePath(QStringLiteral("silent")));
    ASSERT_TRUE(silent.isListening());
    const std::pair<QString, Status> cases[] = {
        {folder.filePath(QStringLiteral("absent")), Status::Denied},
        {folder.filePath(QStringLiteral("silent")), Status::Unanswered},
    };
    for (const auto& [path, expected] : cases) {
        SCOPED_TRACE(path.toStdString());
        ServerAddress address(QStringLiteral("unix:") + path);
        SystemCaptureAuthorization authorization;
        EXPECT_EQ(authorization.microphoneStatus(), expected);
        EXPECT_EQ(CaptureAuthorization::allowsRecording(expected), expected == Status::Unanswered);
    }
}
