// A microphone that fails while it runs, and a check of it that goes unanswered: the shared
// press capture passes the failure to the recording it serves, and the streaming recogniser
// reports it while keeping what it heard.
#include "capture/SpeechRecognizerFixture.h"
#include "managers/PressCapture.h"

#include <thread>

using namespace quillory;

namespace {

// A handle of the press capture whose tap and failure handler record what reaches them.
struct Listener {
    std::unique_ptr<AudioCapture> handle;
    std::shared_ptr<std::vector<float>> heard = std::make_shared<std::vector<float>>();
    std::shared_ptr<QStringList> failures = std::make_shared<QStringList>();

    explicit Listener(PressCapture& capture)
        : handle(capture.makeCapture()) {
        handle->installTap(PressCapture::deviceFrames, [heard = heard](const AudioPCMBuffer& b) {
            heard->insert(heard->end(), b.floatChannelData[0],
                          b.floatChannelData[0] + b.frameLength);
        });
        handle->setFailureHandler([failures = failures](const SystemError& error) {
            failures->append(error.localizedDescription);
        });
    }
};

class PressCaptureFailureTest : public ::testing::Test {
protected:
    PressCaptureFailureTest() {
        auto fake = std::make_unique<FakeAudioCapture>(AudioFormat{16000, 1});
        fake->generate(4.0, [](int, std::int64_t frame) { return static_cast<float>(frame); });
        device = fake.get();
        capture = std::make_unique<PressCapture>(std::move(fake));
    }

    test::LogCapture logs;
    FakeAudioCapture* device = nullptr;
    std::unique_ptr<PressCapture> capture;
};

} // namespace

// The device fails under a recording: that recording hears of it, once, and the handle that
// gave the device up does not; the next recording opens the device again.
TEST_F(PressCaptureFailureTest, AFailureReachesOnlyTheRecordingThatOwnsTheDevice) {
    Listener first(*capture);
    ASSERT_FALSE(first.handle->start());
    Listener second(*capture);
    ASSERT_FALSE(second.handle->start()); // takes the device over
    device->deliver(2);
    ASSERT_TRUE(device->fail(QStringLiteral("Connection terminated")));
    EXPECT_EQ(*second.failures, QStringList{QStringLiteral("Connection terminated")});
    EXPECT_TRUE(first.failures->isEmpty());
    EXPECT_EQ(second.heard->size(), 2u * PressCapture::deviceFrames);

    second.handle->stop();
    Listener third(*capture);
    ASSERT_FALSE(third.handle->start());
    EXPECT_TRUE(device->isRunning());
    EXPECT_EQ(device->startCount, 2);
    EXPECT_TRUE(third.failures->isEmpty());
}

// The device fails while a press keeps its audio for the recording still to start: that audio
// is not lost, it reaches the recording first, whose start opens the device again.
TEST_F(PressCaptureFailureTest, WhatAPressHeardBeforeItsDeviceFailedReachesTheRecording) {
    capture->pressed();
    capture->waitUntilIdle();
    device->deliver(3);
    ASSERT_TRUE(device->fail());
    EXPECT_TRUE(logs.contains(QStringLiteral("Recording"), LogLevel::Error,
                              QStringLiteral("押下時の録音が途切れました: fake device lost")));

    Listener recording(*capture);
    ASSERT_FALSE(recording.handle->start());
    EXPECT_EQ(device->startCount, 2);
    device->deliver(1);
    std::vector<float> expected;
    for (std::int64_t frame = 0; frame < 4 * PressCapture::deviceFrames; ++frame)
        expected.push_back(static_cast<float>(frame));
    EXPECT_EQ(*recording.heard, expected);
    EXPECT_TRUE(recording.failures->isEmpty());
}

namespace {

class SpeechCaptureFailureTest : public test::SpeechRecognizerFixture {
protected:
    void SetUp() override {
        SpeechRecognizerFixture::SetUp();
        capture->generate(2.0, [](int, std::int64_t) { return 0.1f; });
        QObject::connect(recognizer.get(), &SpeechRecognizer::captureFailed,
                         [this](const QString& description) { failures << description; });
    }

    QStringList failures;
};

} // namespace

// The microphone fails while recording: the failure is reported once, on the main thread, and
// the recording goes on holding what it heard for the stop. One after the stop cut nothing.
TEST_F(SpeechCaptureFailureTest, AFailureWhileRecordingIsReportedAndTheAudioKept) {
    recognizer->startRecording();
    sched.runPending();
    const auto current = task();
    ASSERT_TRUE(current);
    ASSERT_EQ(capture->deliverOnThread(3), 3);
    std::thread device([this] { capture->fail(QStringLiteral("Connection terminated")); });
    device.join();
    EXPECT_TRUE(failures.isEmpty()); // reported on the main thread
    sched.runPending();
    EXPECT_EQ(failures, QStringList{QStringLiteral("Connection terminated")});
    EXPECT_TRUE(
        logs.contains(QStringLiteral("Recognition"), LogLevel::Error,
                      QStringLiteral("録音中に音声入力が途切れました: Connection terminated")));
    EXPECT_TRUE(recognizer->isRecording());
    EXPECT_EQ(current->request->appendedBufferCount(), 3u);
    EXPECT_FALSE(current->request->isEnded());

    recognizer->stopRecording();
    EXPECT_TRUE(current->request->isEnded());
    failures.clear();
    recognizer->startRecording();
    sched.runPending();
    recognizer->stopRecording();
    capture->fail();
    sched.runPending();
    EXPECT_TRUE(failures.isEmpty());
    EXPECT_TRUE(errors.empty());
}

// A microphone check that went unanswered (a starved machine, a sound server slow to answer)
// neither grants nor refuses: the recording starts and its capture decides. A refusal still
// refuses.
TEST_F(SpeechCaptureFailureTest, AnUnansweredMicrophoneCheckLetsTheRecordingTry) {
    using Status = CaptureAuthorization::Status;
    for (const auto& [status, records] :
         {std::pair{Status::Unanswered, true}, std::pair{Status::Denied, false}}) {
        auth->microphone = status;
        recognizer->forceCleanup();
        errors.clear();
        recognizer->startRecording();
        EXPECT_EQ(recognizer->isRecording(), records);
        EXPECT_EQ(errors.empty(), records);
        EXPECT_EQ(recognizer->mayRecordFromMicrophone(), records);
    }
    EXPECT_TRUE(logs.contains(
        QStringLiteral("Permission"), LogLevel::Error,
        QStringLiteral("マイクの確認に時間内の応答がないため、録音の開始で確かめます")));
}
