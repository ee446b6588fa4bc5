// A recorded source that goes away (a USB headset pulled) under a running capture, a stream moved
// to another source, and starts after the sources changed, against the harness's server. The
// sources come from module-sine-source, so that what a tap hears tells which one it records.
#include "platform/PulseAudioCapture.h"
#include "support/RealTimeWait.h"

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

using quillory::test::waitUntil;

namespace {

QString pactl(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral("pactl"), arguments);
    process.waitForFinished(20000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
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

// The capture's own stream: the only record stream of a client of the native protocol (the
// harness's feed plays, and the remapped microphone's stream belongs to its module).
QString recordStream() {
    const QString outputs =
        pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("source-outputs")});
    for (const QString& line : outputs.split(u'\n')) {
        if (line.contains(QStringLiteral("protocol-native")))
            return line.section(u'\t', 0, 0);
    }
    return {};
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

// The source recorded from goes away mid-recording, whether the user chose it or it was the
// default input: the capture fails, told once, after what came before it. The next start takes
// the input that is there now.
TEST(SourceLossPulse, ARecordedSourceThatGoesAwayEndsTheCaptureOnce) {
    struct Case {
        const char* name;
        QString preferred;
        bool asDefault;
    };
    const Case cases[] = {
        {"the chosen microphone", QStringLiteral("headset"), false},
        {"the default input", QStringLiteral("default"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Sources sources;
        ASSERT_TRUE(sources.add(QStringLiteral("headset")));
        if (c.asDefault)
            setDefaultSource(QStringLiteral("headset"));
        Recording recording;
        recording.capture.setPreferredDevice(c.preferred);
        ASSERT_FALSE(recording.capture.start());
        EXPECT_EQ(recording.capture.resolvedSource().toStdString(), "headset");
        ASSERT_TRUE(recording.hearsMoreSine());

        sources.pull(QStringLiteral("headset"));
        ASSERT_TRUE(waitUntil([&] { return !recording.failed().isEmpty(); }));
        EXPECT_FALSE(recording.capture.isRunning());
        const QStringList failures = recording.failed();
        ASSERT_EQ(failures.size(), 1);
        EXPECT_EQ(failures[0], QStringLiteral("録音中にオーディオ入力が途切れました: 入力 "
                                              "headset が取り外されました"));

        // Not the pulled source's name again: the microphone that is left.
        ASSERT_FALSE(recording.capture.start());
        EXPECT_TRUE(recording.capture.isRunning());
        EXPECT_EQ(recording.capture.resolvedSource().toStdString(), "vmic");
        recording.capture.stop();
        EXPECT_EQ(recording.failed().size(), 1);
    }
}

// A stream moved to a source that is still there, as a mixer's "record from" does, records on
// from it; that source going away then is a loss like any other.
TEST(SourceLossPulse, AStreamMovedToAnotherSourceRecordsOnUntilThatOneGoes) {
    Sources sources;
    ASSERT_TRUE(sources.add(QStringLiteral("headset")));
    Recording recording;
    recording.capture.setPreferredDevice(QStringLiteral("vmic"));
    ASSERT_FALSE(recording.capture.start());
    const QString stream = recordStream();
    ASSERT_FALSE(stream.isEmpty());

    ASSERT_EQ(QProcess::execute(QStringLiteral("pactl"), {QStringLiteral("move-source-output"),
                                                          stream, QStringLiteral("headset")}),
              0);
    // The sine reaches the tap only once the move is known to be no loss.
    EXPECT_TRUE(recording.hearsMoreSine());
    EXPECT_TRUE(recording.capture.isRunning());
    EXPECT_TRUE(recording.failed().isEmpty());

    sources.pull(QStringLiteral("headset"));
    ASSERT_TRUE(waitUntil([&] { return !recording.failed().isEmpty(); }));
    EXPECT_FALSE(recording.capture.isRunning());
    EXPECT_EQ(recording.failed().size(), 1);
    recording.capture.stop();
}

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
