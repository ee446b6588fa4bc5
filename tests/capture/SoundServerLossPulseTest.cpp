// The sound server dies under a running capture. The test runs a server of its own (the
// harness's stays up for the other tests): its default source plays a null sink's monitor back,
// enough for a stream to open. Killing it must end the capture as a failure, told once; a start
// after the server is back connects anew.
#include "platform/PulseAudioCapture.h"
#include "support/RealTimeWait.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <mutex>

using namespace quillory;

using quillory::test::waitUntil;

namespace {

// A PulseAudio daemon in the foreground, on a socket in a folder of its own; while it lives, the
// process's clients reach it (PULSE_SERVER), and the harness's server again afterwards.
class PrivateSoundServer {
public:
    PrivateSoundServer()
        : savedServer_(qgetenv("PULSE_SERVER")) {
        const QString config = folder_.filePath(QStringLiteral("server.pa"));
        QFile file(config);
        if (file.open(QIODevice::WriteOnly))
            file.write(QStringLiteral("load-module module-native-protocol-unix socket=%1\n"
                                      "load-module module-null-sink sink_name=feed rate=16000 "
                                      "channels=1\n"
                                      "load-module module-remap-source master=feed.monitor "
                                      "source_name=mic\n"
                                      "set-default-source mic\n")
                           .arg(socket())
                           .toUtf8());
        qputenv("PULSE_SERVER", ("unix:" + socket()).toUtf8());
    }
    ~PrivateSoundServer() {
        kill();
        qputenv("PULSE_SERVER", savedServer_);
    }
    PrivateSoundServer(const PrivateSoundServer&) = delete;
    PrivateSoundServer& operator=(const PrivateSoundServer&) = delete;

    // Starts the daemon and waits until it takes clients.
    bool start() {
        QFile::remove(socket());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"PULSE_RUNTIME_PATH", "PULSE_STATE_PATH", "HOME"}) {
            const QString path = folder_.filePath(QString::fromLatin1(name));
            QDir().mkpath(path);
            environment.insert(QString::fromLatin1(name), path);
        }
        process_.setProcessEnvironment(environment);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(QStringLiteral("pulseaudio"),
                       {QStringLiteral("--daemonize=no"), QStringLiteral("--system=false"),
                        QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--disable-shm=yes"),
                        QStringLiteral("--log-target=stderr"), QStringLiteral("--log-level=error"),
                        QStringLiteral("-n"), QStringLiteral("-F"),
                        folder_.filePath(QStringLiteral("server.pa"))});
        if (!process_.waitForStarted(10000))
            return false;
        return waitUntil([this] {
            QProcess pactl;
            pactl.start(QStringLiteral("pactl"),
                        {QStringLiteral("-s"), "unix:" + socket(), QStringLiteral("info")});
            return pactl.waitForFinished(5000) && pactl.exitStatus() == QProcess::NormalExit &&
                   pactl.exitCode() == 0;
        });
    }
    // The server dies: no goodbye to its clients.
    void kill() {
        if (process_.state() == QProcess::NotRunning)
            return;
        process_.kill();
        process_.waitForFinished(10000);
    }

private:
    QString socket() const { return folder_.filePath(QStringLiteral("native")); }

    QTemporaryDir folder_;
    QByteArray savedServer_;
    QProcess process_;
};

} // namespace

TEST(SoundServerLossPulse, ACaptureWhoseServerDiesFailsOnceAndStartsAnewOnceItIsBack) {
    PrivateSoundServer server;
    ASSERT_TRUE(server.start());
    PulseAudioCapture capture;
    std::mutex mutex;
    QStringList failures;
    capture.setFailureHandler([&](const SystemError& error) {
        std::lock_guard lock(mutex);
        failures << error.localizedDescription;
    });
    const auto failureCount = [&] {
        std::lock_guard lock(mutex);
        return failures.size();
    };
    ASSERT_TRUE(capture.inputFormat().isUsable());
    ASSERT_FALSE(capture.start());
    ASSERT_TRUE(capture.isRunning());

    server.kill();
    ASSERT_TRUE(waitUntil([&] { return failureCount() > 0; }));
    EXPECT_FALSE(capture.isRunning());
    {
        std::lock_guard lock(mutex);
        ASSERT_EQ(failures.size(), 1);
        EXPECT_TRUE(
            failures[0].startsWith(QStringLiteral("録音中にオーディオ入力が途切れました: ")))
            << failures[0].toStdString();
    }

    // With no server, a start says so; once it is back, a start reaches it.
    const auto refused = capture.start();
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->code, 1);
    ASSERT_TRUE(server.start());
    EXPECT_FALSE(capture.start());
    EXPECT_TRUE(capture.isRunning());
    capture.stop();
    EXPECT_FALSE(capture.isRunning());
    EXPECT_EQ(failureCount(), 1);
}
