// Capture, recognition, muting and the device list against a private PulseAudio server whose
// default source "vmic" plays back what is played into the sink "micfeed".
#include "capture/SpeechFixture.h"
#include "common/AppPaths.h"
#include "managers/MicrophoneManager.h"
#include "managers/SpeechRecognizer.h"
#include "platform/PocketSphinxRecognizer.h"
#include "platform/PulseAudioCapture.h"
#include "platform/PulseAudioOutputMute.h"
#include "platform/SystemCaptureAuthorization.h"
#include "platform/SystemMute.h"
#include "support/LogCapture.h"
#include "support/VirtualScheduler.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <iostream>

using namespace quillory;
using namespace std::chrono_literals;

namespace {

// Runs a program to completion, waiting up to 20 s, and returns its standard output trimmed. The
// exit status is not looked at, so a failed or missing command gives an empty or partial string,
// which callers treat as failure where it matters.
QString run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(20000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// QProcess::execute blocks until paplay exits, so the whole file has been played into "micfeed",
// and so reached "vmic", by the time this returns. A non-zero exit fails the calling test without
// stopping it.
void playIntoMicrophone(const QString& wav) {
    EXPECT_EQ(QProcess::execute(QStringLiteral("paplay"),
                                {QStringLiteral("-d"), QStringLiteral("micfeed"), wav}),
              0);
}

} // namespace

TEST(CapturePulse, DeliversBuffersOfTheAskedSizeUntilTheTapIsRemoved) {
    PulseAudioCapture capture;
    // An unknown id must not be kept: resolving it falls back to the server's default source.
    capture.setPreferredDevice(QStringLiteral("no.such.device"));
    // Asking for the format is what resolves the source, so resolvedSource is read only after it.
    const AudioFormat format = capture.inputFormat();
    EXPECT_EQ(capture.resolvedSource(), QStringLiteral("vmic"));
    EXPECT_EQ(format, (AudioFormat{16000, 1}));

    std::atomic<int> buffers{0}, wrongSize{0};
    // At 16000 Hz a 2048-frame buffer holds 0.128 s of sound, so the four buffers awaited below
    // take about half a second. Any buffer of another length or format, or without sample data, is
    // counted as wrong.
    capture.installTap(2048, [&](const AudioPCMBuffer& buffer) {
        if (buffer.frameLength != 2048 || buffer.format != format || !buffer.floatChannelData)
            ++wrongSize;
        ++buffers;
    });
    // A result from start that converts to false means it succeeded, as isRunning then confirms.
    ASSERT_FALSE(capture.start());
    EXPECT_TRUE(capture.isRunning());
    QElapsedTimer timer;
    timer.start();
    // Polls for up to 10 s rather than waiting a fixed time, since buffers arrive at the speed of
    // real audio.
    while (buffers < 4 && timer.elapsed() < 10000)
        QThread::msleep(20);
    EXPECT_GE(buffers.load(), 4);
    EXPECT_EQ(wrongSize.load(), 0);

    capture.removeTap();
    const int afterRemoval = buffers.load();
    // 400 ms is 6400 frames at 16000 Hz, just over three 2048-frame buffers, so any buffer
    // delivered after removeTap would show here.
    QThread::msleep(400); // 3 more buffers' worth of audio
    EXPECT_EQ(buffers.load(), afterRemoval);
    capture.stop();
    EXPECT_FALSE(capture.isRunning());
}

TEST(CapturePulse, AMonitorIsNoMicrophoneAndANamedSourceIsUsed) {
    PulseAudioCapture capture;
    // A monitor source plays back an output and is refused as a microphone, falling back to
    // "vmic". The literal id "default" also resolves to "vmic".
    capture.setPreferredDevice(QStringLiteral("speaker.monitor"));
    capture.inputFormat();
    EXPECT_EQ(capture.resolvedSource(), QStringLiteral("vmic"));
    capture.setPreferredDevice(QStringLiteral("default"));
    capture.inputFormat();
    EXPECT_EQ(capture.resolvedSource(), QStringLiteral("vmic"));
}

// A stored microphone that is not there (unplugged, or an id of another machine) is never left to
// record silence: the default input serves, and the log says so once per device.
TEST(CapturePulse, AMissingMicrophoneFallsBackToTheDefaultWithOneLine) {
    test::LogCapture logs;
    PulseAudioCapture capture;
    capture.setPreferredDevice(QStringLiteral("alsa_input.usb-unplugged"));
    // Three resolutions of the same missing id must still produce only one error line, checked
    // below.
    for (int i = 0; i < 3; ++i) {
        capture.inputFormat();
        EXPECT_EQ(capture.resolvedSource(), QStringLiteral("vmic"));
    }
    const QStringList errors = logs.messages(QStringLiteral("Recording"), LogLevel::Error);
    ASSERT_EQ(errors.size(), 1) << logs.lines().join('\n').toStdString();
    EXPECT_TRUE(errors[0].contains(QStringLiteral("alsa_input.usb-unplugged")));

    // Choosing an existing source, or the default, must not log the fallback error.
    logs.clear();
    capture.setPreferredDevice(QStringLiteral("vmic"));
    capture.inputFormat();
    capture.setPreferredDevice(QStringLiteral("default"));
    capture.inputFormat();
    EXPECT_TRUE(logs.messages(QStringLiteral("Recording"), LogLevel::Error).isEmpty());
}

TEST(CapturePulse, SpeechFromTheMicrophoneIsRecognised) {
    // The test needs an installed model, so without one it is skipped rather than failed.
    if (!PocketSphinxRecognizer::hasModel(PocketSphinxRecognizer::defaultModelFolder()))
        GTEST_SKIP() << "no PocketSphinx model installed";
    const QString sentence = QStringLiteral("turn the music down and call my brother");
    const QString wav = test::speak(sentence);
    ASSERT_FALSE(wav.isEmpty());

    // The scheduler stands in for the main thread's event loop. The signals below fire only while
    // it runs.
    test::VirtualScheduler sched;
    test::LogCapture logs;
    SpeechRecognizer recognizer;
    recognizer.setLanguage(QStringLiteral("en-US"));
    ASSERT_TRUE(recognizer.isFullyAuthorized());
    QStringList partials, finals;
    std::vector<AnyError> errors;
    float loudest = 0;
    bool started = false;
    QObject::connect(&recognizer, &SpeechRecognizer::textUpdated,
                     [&](const QString& t) { partials << t; });
    QObject::connect(&recognizer, &SpeechRecognizer::recordingCompleted,
                     [&](const QString& t) { finals << t; });
    QObject::connect(&recognizer, &SpeechRecognizer::errorOccurred,
                     [&](const AnyError& e) { errors.push_back(e); });
    QObject::connect(&recognizer, &SpeechRecognizer::audioLevelUpdated,
                     [&](float l) { loudest = std::max(loudest, l); });
    QObject::connect(&recognizer, &SpeechRecognizer::recordingStarted, [&] { started = true; });

    recognizer.startRecording();
    // Playback waits for recordingStarted, since any sound played before capture is running would
    // be lost.
    ASSERT_TRUE(sched.runUntil([&] { return started; }));
    playIntoMicrophone(wav);
    // Sound arrives at speaking pace and is taken in blocks: the sentence's end reaches the
    // recogniser only once more sound has followed it, and nothing tells when it has.
    QThread::msleep(300);
    sched.runPending();
    recognizer.stopRecording();
    // Allows up to 60 s for the final text, or an error, after the stop. The three seconds that
    // follow let any late second result or error show up before the checks.
    ASSERT_TRUE(sched.runUntil([&] { return !finals.isEmpty() || !errors.empty(); }, 60s));
    sched.advanceSeconds(3.0);
    ASSERT_TRUE(errors.empty()) << errors[0].localizedDescription().toStdString();
    ASSERT_EQ(finals.size(), 1);
    // Recall of at least 0.6 of the eight spoken words means at least five of them (0.6 × 8 = 4.8)
    // must be recognised.
    EXPECT_GE(test::wordRecall(sentence, finals[0]), 0.6) << finals[0].toStdString();
    std::cout << "recognised: " << finals[0].toStdString() << std::endl;
    EXPECT_FALSE(partials.isEmpty());
    EXPECT_GT(loudest, 0.1f);
    EXPECT_FALSE(recognizer.isRecording());
}

TEST(CapturePulse, MuteRoundTrip) {
    PulseAudioOutputMute mute;
    // The server must start unmuted: std::nullopt (state unknown) or true fails here.
    ASSERT_EQ(mute.isMuted(), std::optional<bool>(false));
    EXPECT_EQ(mute.setMuted(true).status, OutputMuteControl::SetResult::Status::Done);
    EXPECT_EQ(mute.isMuted(), std::optional<bool>(true));
    EXPECT_EQ(run(QStringLiteral("pactl"),
                  {QStringLiteral("get-sink-mute"), QStringLiteral("@DEFAULT_SINK@")}),
              QStringLiteral("Mute: yes"));

    // Unmuting through the other interface checks both paths against pactl. It also leaves the
    // sink unmuted for the tests that follow.
    SystemMute::setSystemMuted(false);
    EXPECT_FALSE(SystemMute::isSystemMuted());
    EXPECT_EQ(run(QStringLiteral("pactl"),
                  {QStringLiteral("get-sink-mute"), QStringLiteral("@DEFAULT_SINK@")}),
              QStringLiteral("Mute: no"));
}

// The mute recorded on disk names the real sink, and the next start undoes it.
TEST(CapturePulse, AMuteLeftByAKilledRunIsUndone) {
    const auto sinkMute = [] {
        return run(QStringLiteral("pactl"),
                   {QStringLiteral("get-sink-mute"), QStringLiteral("@DEFAULT_SINK@")});
    };
    // Muting without a matching unmute is what a run killed mid-mute leaves behind: the sink is
    // muted and the record file is present.
    SystemMute::setSystemMuted(true);
    ASSERT_EQ(sinkMute(), QStringLiteral("Mute: yes"));
    QFile record(AppPaths::runtimeFolder() + QStringLiteral("/muted-output"));
    ASSERT_TRUE(record.open(QIODevice::ReadOnly));
    // The record holds the name of the sink that was muted, here the server's current default
    // sink.
    EXPECT_EQ(record.readAll().trimmed(),
              run(QStringLiteral("pactl"), {QStringLiteral("get-default-sink")}).toUtf8());
    record.close();

    // Undoing the leftover mute both unmutes the sink and deletes the record, so a second start
    // finds nothing to undo.
    SystemMute::restoreMuteLeftBehind();
    EXPECT_EQ(sinkMute(), QStringLiteral("Mute: no"));
    EXPECT_FALSE(record.exists());
}

TEST(CapturePulse, SoundServerMeansAuthorised) {
    SystemCaptureAuthorization authorization;
    // With a reachable sound server, access counts as granted and a request succeeds without
    // asking.
    EXPECT_EQ(authorization.microphoneStatus(), CaptureAuthorization::Status::Authorized);
    EXPECT_TRUE(authorization.requestMicrophoneAccess());
}

TEST(CapturePulse, AddedAndRemovedDevicesRefreshTheList) {
    test::VirtualScheduler sched;
    MicrophoneManager manager(InputDeviceDirectory::makeSystem());
    auto ids = [&] {
        QStringList out;
        for (const auto& d : manager.availableDevices())
            out << d.id;
        return out;
    };
    // The list is the default row followed by "vmic". "speaker.monitor" is left out because
    // monitors are not microphones.
    EXPECT_EQ(ids(), (QStringList{QStringLiteral("default"), QStringLiteral("vmic")}));
    EXPECT_TRUE(manager.availableDevices().front().isDefault);

    // pactl prints the new module's index on success and nothing on failure. The index is what
    // unload-module needs later.
    const QString module =
        run(QStringLiteral("pactl"),
            {QStringLiteral("load-module"), QStringLiteral("module-remap-source"),
             QStringLiteral("master=speaker.monitor"), QStringLiteral("source_name=extramic"),
             QStringLiteral("source_properties=device.description=ExtraMic")});
    ASSERT_FALSE(module.isEmpty());
    // Remapping a monitor gives a source that is not itself a monitor, so it is listed. runUntil
    // waits for the server's change notice to be handled on the main thread.
    EXPECT_TRUE(sched.runUntil([&] { return ids().contains(QStringLiteral("extramic")); }));
    for (const auto& d : manager.availableDevices()) {
        if (d.id == QStringLiteral("extramic")) {
            // The row's name comes from the source's device.description property.
            EXPECT_EQ(d.name, QStringLiteral("ExtraMic"));
        }
    }

    run(QStringLiteral("pactl"), {QStringLiteral("unload-module"), module});
    EXPECT_TRUE(sched.runUntil([&] { return !ids().contains(QStringLiteral("extramic")); }));
}

TEST(CapturePulse, MicrophoneTestShowsTheLevelOfSpeech) {
    const QString wav = test::speak(QStringLiteral("testing one two three"));
    ASSERT_FALSE(wav.isEmpty());
    test::VirtualScheduler sched;
    MicrophoneManager manager(InputDeviceDirectory::makeSystem());
    // The starting level is included, so a level published before the connection is not missed.
    float loudest = manager.testAudioLevel();
    QObject::connect(&manager, &MicrophonePort::testAudioLevelChanged,
                     [&] { loudest = std::max(loudest, manager.testAudioLevel()); });
    manager.startTest();
    ASSERT_TRUE(manager.isTesting());
    playIntoMicrophone(wav);
    // paplay has finished by now, so this delivers the levels of the whole sentence.
    sched.runPending();
    EXPECT_GT(loudest, 0.1f);
    // Three seconds of virtual time reach the test's own end without waiting in real time.
    sched.advanceSeconds(3.0);
    sched.runPending();
    EXPECT_FALSE(manager.isTesting());
}

// Puts the server's default source back when a test has changed the sources.
struct DefaultSourceGuard {
    // Runs as the test's locals unwind, also when an ASSERT returns early. Loaded modules are
    // unloaded first, then "vmic" is recreated if it was removed. Setting "vmic" as the default
    // comes last because the source has to exist before it can become the default.
    ~DefaultSourceGuard() {
        for (const QString& module : loaded)
            run(QStringLiteral("pactl"), {QStringLiteral("unload-module"), module});
        if (restoreMicrophone)
            run(QStringLiteral("pactl"),
                {QStringLiteral("load-module"), QStringLiteral("module-remap-source"),
                 QStringLiteral("master=micfeed.monitor"), QStringLiteral("source_name=vmic")});
        run(QStringLiteral("pactl"),
            {QStringLiteral("set-default-source"), QStringLiteral("vmic")});
    }
    // Indexes of modules the test loaded, each one unloaded by the destructor.
    QStringList loaded;
    // Set when the test unloaded the module that makes "vmic", so the destructor loads it again
    // from "micfeed.monitor".
    bool restoreMicrophone = false;
};

// Loads a source named name that plays back "speaker.monitor" and is described as description.
// Returns the module index, or an empty string if loading failed.
QString loadRemappedSource(const char* name, const char* description) {
    return run(QStringLiteral("pactl"),
               {QStringLiteral("load-module"), QStringLiteral("module-remap-source"),
                QStringLiteral("master=speaker.monitor"),
                QStringLiteral("source_name=") + QString::fromLatin1(name),
                QStringLiteral("source_properties=device.description=") +
                    QString::fromLatin1(description)});
}

// With an output's monitor as the system's default source (what a machine without a microphone
// gets), the microphone row names the input that capture really records from, and the test runs.
TEST(CapturePulse, AMonitorAsTheDefaultLeavesRowAndCaptureOnTheSameInput) {
    // The guard is declared before anything changes the server, so the default source is put back
    // however the test ends.
    DefaultSourceGuard guard;
    test::VirtualScheduler sched;
    ASSERT_EQ(QProcess::execute(QStringLiteral("pactl"), {QStringLiteral("set-default-source"),
                                                          QStringLiteral("speaker.monitor")}),
              0);
    MicrophoneManager manager(InputDeviceDirectory::makeSystem());
    const auto devices = manager.availableDevices();
    // The monitor is not listed, so the list holds only the default row and "vmic".
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[1].id, QStringLiteral("vmic"));
    EXPECT_EQ(devices[0].name, devices[1].name); // "デフォルト (<vmic>)", not the monitor

    PulseAudioCapture capture;
    capture.setPreferredDevice(QStringLiteral("default"));
    EXPECT_TRUE(capture.inputFormat().isUsable());
    EXPECT_EQ(capture.resolvedSource(), QStringLiteral("vmic"));
    manager.startTest();
    EXPECT_TRUE(manager.isTesting());
    // The test opens its input without a failure reason, so the row and capture agree on a usable
    // source.
    EXPECT_TRUE(manager.testFailure().isEmpty());
    manager.stopTest();

    // A new default input is followed by the row at once.
    const QString extra = loadRemappedSource("extramic", "ExtraMic");
    ASSERT_FALSE(extra.isEmpty());
    // Recorded straight after loading, so the module is unloaded even if a later check fails.
    guard.loaded << extra;
    ASSERT_EQ(QProcess::execute(QStringLiteral("pactl"),
                                {QStringLiteral("set-default-source"), QStringLiteral("extramic")}),
              0);
    // Waits for the change notice, since the row's name can only follow the new default once it
    // has been handled.
    EXPECT_TRUE(sched.runUntil(
        [&] { return manager.availableDevices().front().name == QStringLiteral("ExtraMic"); }));
}

// With nothing but monitors, the test cannot start and says why; the row names no device.
TEST(CapturePulse, OnlyMonitorsLeaveNoInputAndTheRefusedTestSaysWhy) {
    DefaultSourceGuard guard;
    const QString modules =
        run(QStringLiteral("pactl"),
            {QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("modules")});
    QString remap;
    // Each line of the short listing is tab-separated with the module index first. The line that
    // loads "vmic" gives the index to unload.
    for (const QString& line : modules.split(u'\n')) {
        if (line.contains(QStringLiteral("module-remap-source")) &&
            line.contains(QStringLiteral("source_name=vmic")))
            remap = line.section(u'\t', 0, 0);
    }
    ASSERT_FALSE(remap.isEmpty()) << modules.toStdString();
    // Set before the unload, so the guard recreates "vmic" even if the unload check fails.
    guard.restoreMicrophone = true;
    ASSERT_EQ(QProcess::execute(QStringLiteral("pactl"), {QStringLiteral("unload-module"), remap}),
              0);

    test::VirtualScheduler sched;
    test::LogCapture logs;
    MicrophoneManager manager(InputDeviceDirectory::makeSystem());
    // Only the default row is left. Its name is the fallback used when there is no default device.
    ASSERT_EQ(manager.availableDevices().size(), 1u);
    EXPECT_EQ(manager.availableDevices().front().name, QStringLiteral("システムデフォルト"));
    manager.startTest();
    EXPECT_FALSE(manager.isTesting());
    const QString reason =
        QStringLiteral("オーディオ入力を開始できません: 入力デバイスがありません");
    // The refused test keeps its reason for the page, and the same text is logged as an error
    // under "Settings".
    EXPECT_EQ(manager.testFailure(), reason);
    EXPECT_TRUE(logs.contains(QStringLiteral("Settings"), LogLevel::Error,
                              QStringLiteral("マイクテスト開始エラー: ") + reason));
}
