// Starts after the sources changed, against the harness's server. The sources come from
// module-sine-source, so that what a tap hears tells which one it records.
#include "platform/PulseAudioCapture.h"

#include <QElapsedTimer>
#include <QMap>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <mutex>

using namespace quillory;

namespace {

QString pactl(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral("pactl"), arguments);
    process.waitForFinished(20000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// Polls `done` for up to `limitMs` of real time: the server lives in a process of its own.
bool waitUntil(const std::function<bool()>& done, int limitMs = 10000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limitMs)
            return false;
        QThread::msleep(20);
    }
    return true;
}

// Sources the test adds, each a module of its own; what is left is unloaded and the harness's
// default source restored at the end.
class Sources {
public:
    ~Sources() {
        for (const QString& module : modules_)
            pactl({QStringLiteral("unload-module"), module});
        pactl({QStringLiteral("set-default-source"), QStringLiteral("vmic")});
    }
    // A source that plays a loud sine wave; false when it could not be loaded.
    bool add(const QString& name) {
        const QString module =
            pactl({QStringLiteral("load-module"), QStringLiteral("module-sine-source"),
                   QStringLiteral("source_name=") + name, QStringLiteral("rate=16000"),
                   QStringLiteral("frequency=440")});
        if (module.isEmpty())
            return false;
        modules_[name] = module;
        return true;
    }
    // The source goes away, as a pulled device does.
    void pull(const QString& name) {
        pactl({QStringLiteral("unload-module"), modules_.take(name)});
    }

private:
    QMap<QString, QString> modules_;
};

void setDefaultSource(const QString& name) {
    ASSERT_EQ(
        QProcess::execute(QStringLiteral("pactl"), {QStringLiteral("set-default-source"), name}),
        0);
}

// A capture with a tap and a failure handler that count what reaches them.
struct Recording {
    PulseAudioCapture capture;
    mutable std::mutex mutex;
    int buffers = 0;
    int loudBuffers = 0; // with the sine of a test source in them
    QStringList failures;

    Recording() {
        capture.installTap(1024, [this](const AudioPCMBuffer& buffer) {
            float peak = 0;
            for (int i = 0; i < buffer.frameLength; ++i)
                peak = std::max(peak, std::abs(buffer.floatChannelData[0][i]));
            std::lock_guard lock(mutex);
            ++buffers;
            if (peak > 0.05f)
                ++loudBuffers;
        });
        capture.setFailureHandler([this](const SystemError& error) {
            std::lock_guard lock(mutex);
            failures << error.localizedDescription;
        });
    }
    int loud() const {
        std::lock_guard lock(mutex);
        return loudBuffers;
    }
    QStringList failed() const {
        std::lock_guard lock(mutex);
        return failures;
    }
    // Waits until `more` loud buffers have come after the call.
    bool hearsMoreSine(int more = 3) {
        const int from = loud();
        return waitUntil([&] { return loud() >= from + more; });
    }
};

} // namespace

// A start records from the input as it is then, also when nobody asked the format first (the
// start at a shortcut's press): the microphone chosen since, the default input changed since,
// or the last one gone since.
TEST(SourceLossPulse, EachStartRecordsFromTheInputAsItIsThen) {
    struct Case {
        const char* name;
        QString preferredBefore;
        std::function<void(Recording&, Sources&)> change;
        QString recordsFrom;
    };
    const Case cases[] = {
        {"another microphone chosen", QStringLiteral("vmic"),
         [](Recording& r, Sources&) { r.capture.setPreferredDevice(QStringLiteral("headset")); },
         QStringLiteral("headset")},
        {"another default input", QStringLiteral("default"),
         [](Recording&, Sources&) { setDefaultSource(QStringLiteral("headset")); },
         QStringLiteral("headset")},
        {"the microphone pulled", QStringLiteral("headset"),
         [](Recording&, Sources& s) { s.pull(QStringLiteral("headset")); }, QStringLiteral("vmic")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Sources sources;
        ASSERT_TRUE(sources.add(QStringLiteral("headset")));
        Recording recording;
        recording.capture.setPreferredDevice(c.preferredBefore);
        ASSERT_TRUE(recording.capture.inputFormat().isUsable());
        ASSERT_FALSE(recording.capture.start());
        recording.capture.stop();

        c.change(recording, sources);
        const auto refused = recording.capture.start();
        ASSERT_FALSE(refused) << refused->localizedDescription.toStdString();
        EXPECT_EQ(recording.capture.resolvedSource().toStdString(), c.recordsFrom.toStdString());
        if (c.recordsFrom == QStringLiteral("headset")) {
            EXPECT_TRUE(recording.hearsMoreSine());
        }
        recording.capture.stop();
        EXPECT_TRUE(recording.failed().isEmpty());
    }
}
