// The microphone that starts at a shortcut's press: what it hears before the recording starts
// reaches that recording first, whole and in order; a press no recording takes is let go; the
// recognisers' handles share the one device without cutting each other's recording; a device
// that does not answer keeps the main thread waiting only within a bound.
#include "managers/PressCapture.h"
#include "support/FakeAudioCapture.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

using namespace quillory;

namespace {

// Each sample is its frame's number, so the audio a tap receives tells what was lost or repeated.
class PressCaptureTest : public ::testing::Test {
protected:
    PressCaptureTest() { makeCapture(PressCapture::deviceWaitBound); }
    // A capture on a fresh device whose handles wait at most `bound` for it.
    void makeCapture(std::chrono::milliseconds bound) {
        capture.reset();
        auto fake = std::make_unique<FakeAudioCapture>(AudioFormat{16000, 1});
        fake->generate(4.0, [](int, std::int64_t frame) { return static_cast<float>(frame); });
        device = fake.get();
        capture = std::make_unique<PressCapture>(std::move(fake), bound);
    }

    // Records with the device hanging, from a press first or not.
    void recordWhileTheDeviceHangs(bool pressFirst);
    // A recogniser's side: a handle with a tap of `frames` that collects what it receives, and
    // the failures it is told of.
    struct Recording {
        std::unique_ptr<AudioCapture> handle;
        std::shared_ptr<std::vector<float>> heard = std::make_shared<std::vector<float>>();
        std::shared_ptr<std::vector<int>> sizes = std::make_shared<std::vector<int>>();
        std::shared_ptr<QStringList> failures = std::make_shared<QStringList>();
    };
    Recording recording(int frames) {
        Recording r{capture->makeCapture()};
        r.handle->installTap(frames, [heard = r.heard, sizes = r.sizes](const AudioPCMBuffer& b) {
            heard->insert(heard->end(), b.floatChannelData[0],
                          b.floatChannelData[0] + b.frameLength);
            sizes->push_back(b.frameLength);
        });
        r.handle->setFailureHandler([failures = r.failures](const SystemError& error) {
            failures->append(error.localizedDescription);
        });
        return r;
    }
    void press() {
        capture->pressed();
        capture->waitUntilIdle();
    }
    // The frames [from, to) in order: nothing lost, nothing repeated.
    static std::vector<float> frames(std::int64_t from, std::int64_t to) {
        std::vector<float> result;
        for (std::int64_t f = from; f < to; ++f)
            result.push_back(static_cast<float>(f));
        return result;
    }

    test::LogCapture logs;
    FakeAudioCapture* device = nullptr;
    std::unique_ptr<PressCapture> capture;
};

} // namespace

// The press starts the device before any recording; the recording that starts later gets the
// press's audio first, cut to its own buffer size, then the live audio, without a gap.
TEST_F(PressCaptureTest, TheRecordingTakesTheAudioFromThePressOn) {
    for (const int tapFrames : {1024, 2048, 300}) {
        SCOPED_TRACE(tapFrames);
        device->generate(4.0, [](int, std::int64_t frame) { return static_cast<float>(frame); });
        press();
        ASSERT_TRUE(device->isRunning());
        EXPECT_TRUE(capture->isKeepingPress());
        ASSERT_EQ(device->deliver(10), 10); // the main thread is busy meanwhile

        Recording r = recording(tapFrames);
        EXPECT_EQ(r.handle->inputFormat(), (AudioFormat{16000, 1}));
        EXPECT_FALSE(r.handle->start());
        EXPECT_TRUE(r.handle->isRunning());
        EXPECT_FALSE(capture->isKeepingPress());
        device->deliver(5);
        const std::int64_t whole = 15 * PressCapture::deviceFrames / tapFrames * tapFrames;
        EXPECT_EQ(*r.heard, frames(0, whole));
        for (const int size : *r.sizes)
            EXPECT_EQ(size, tapFrames);
        const int startsBefore = device->startCount;
        r.handle->stop();
        EXPECT_FALSE(device->isRunning());
        EXPECT_EQ(device->startCount, startsBefore); // started once, at the press
    }
    EXPECT_EQ(logs.messages(QStringLiteral("Recording"), LogLevel::Info)
                  .filter(QStringLiteral("ショートカットの押下から"))
                  .size(),
              3);
}

// A press that no recording takes (the start was refused or skipped) stops the device, and its
// audio never reaches a later recording; without a press a recording starts the device itself,
// on the chosen input.
TEST_F(PressCaptureTest, ADismissedPressIsLetGoAndARecordingWithoutOneStartsTheDevice) {
    press();
    device->deliver(3);
    capture->dismiss();
    capture->waitUntilIdle();
    EXPECT_FALSE(device->isRunning());
    EXPECT_FALSE(capture->isKeepingPress());
    EXPECT_TRUE(logs.contains(QStringLiteral("Recording"), LogLevel::Info,
                              QStringLiteral("録音に使われなかった押下時の音声を破棄しました")));

    capture->setPreferredDevice(QStringLiteral("usb-mic"));
    Recording r = recording(1024);
    EXPECT_FALSE(r.handle->start());
    EXPECT_EQ(device->preferredDevice, QStringLiteral("usb-mic"));
    device->deliver(2);
    EXPECT_EQ(*r.heard, frames(3 * 1024, 5 * 1024));
    // A dismissal after a recording took the press changes nothing.
    capture->dismiss();
    capture->waitUntilIdle();
    EXPECT_TRUE(device->isRunning());
    r.handle->stop();
    EXPECT_FALSE(device->isRunning());
}

// The press cannot open the device (no input): nothing is kept, and the recording's own start
// tries again and reports the failure.
TEST_F(PressCaptureTest, APressThatCannotStartLeavesTheFailureToTheRecording) {
    device->format = AudioFormat{};
    press();
    EXPECT_FALSE(device->isRunning());
    EXPECT_FALSE(capture->isKeepingPress());
    Recording r = recording(1024);
    const auto failure = r.handle->start();
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->code, 2);
    EXPECT_FALSE(r.handle->isRunning());
    EXPECT_EQ(device->startCount, 2);
}

// Two recognisers share the device: one's late clean-up (stop, removeTap) leaves the other's
// recording alone, and a recording may take over the device from one that has not let go yet.
TEST_F(PressCaptureTest, HandlesOnlyStopTheRecordingTheyStarted) {
    Recording first = recording(1024);
    ASSERT_FALSE(first.handle->start());
    device->deliver(1);
    Recording second = recording(1024);
    ASSERT_FALSE(second.handle->start()); // takes over the running device
    EXPECT_FALSE(first.handle->isRunning());
    EXPECT_TRUE(second.handle->isRunning());
    first.handle->stop();
    first.handle->removeTap();
    first.handle.reset();
    EXPECT_TRUE(device->isRunning());
    device->deliver(2);
    EXPECT_EQ(*first.heard, frames(0, 1024));
    EXPECT_EQ(*second.heard, frames(1024, 3 * 1024));
    second.handle->removeTap();
    device->deliver(1);
    EXPECT_EQ(second.heard->size(), 2u * 1024);
    second.handle.reset(); // a handle that goes stops what it owns
    EXPECT_FALSE(device->isRunning());
}

// A press while a recording still runs: the streaming recogniser keeps its device a moment after
// the release, and the user presses again. The audio from that press goes to the recording that
// follows; when none follows (the hands-free toggle's stop), it is dropped with the device.
TEST_F(PressCaptureTest, APressDuringARecordingServesTheNextOne) {
    struct Case {
        const char* name;
        bool nextRecording;
    };
    for (const Case c : {Case{"a new recording follows", true}, Case{"none follows", false}}) {
        SCOPED_TRACE(c.name);
        device->generate(4.0, [](int, std::int64_t frame) { return static_cast<float>(frame); });
        Recording current = recording(1024);
        ASSERT_FALSE(current.handle->start());
        device->deliver(2);
        press();
        EXPECT_TRUE(capture->isKeepingPress());
        device->deliver(2);
        current.handle->stop();
        EXPECT_TRUE(device->isRunning()); // for the press
        device->deliver(1);
        EXPECT_EQ(*current.heard, frames(0, 4 * 1024));
        if (c.nextRecording) {
            Recording next = recording(1024);
            ASSERT_FALSE(next.handle->start());
            EXPECT_EQ(*next.heard, frames(2 * 1024, 5 * 1024));
            capture->dismiss();
            capture->waitUntilIdle();
            EXPECT_TRUE(device->isRunning());
            next.handle->stop();
        } else {
            capture->dismiss();
            capture->waitUntilIdle();
        }
        EXPECT_FALSE(device->isRunning());
        EXPECT_FALSE(capture->isKeepingPress());
    }
}

// A press whose recording never starts keeps at most the limit's worth of audio, then lets the
// microphone go and says so.
TEST_F(PressCaptureTest, APressNeverTakenIsGivenUpAtTheLimit) {
    device->format = AudioFormat{1000, 1};
    device->generate(PressCapture::backlogLimitSeconds + 5, [](int, std::int64_t) { return 0.f; });
    press();
    const int buffers =
        static_cast<int>(PressCapture::backlogLimitSeconds * 1000 / PressCapture::deviceFrames);
    device->deliver(buffers);
    EXPECT_TRUE(capture->isKeepingPress());
    device->deliver(2);
    capture->waitUntilIdle();
    EXPECT_FALSE(device->isRunning());
    EXPECT_FALSE(capture->isKeepingPress());
    EXPECT_TRUE(logs.contains(QStringLiteral("Recording"), LogLevel::Error,
                              QStringLiteral("押下から120秒経っても録音が始まらないため、"
                                             "押下時の音声を破棄します")));
}

namespace {

constexpr std::chrono::milliseconds kBound(50);

// While it lives the device does not answer (a sound server that hangs): a call that asks it
// waits on whatever thread made it. A guard answers after a few seconds, so that a wait without
// a bound shows as a slow call rather than a hung test.
class HungDevice {
public:
    explicit HungDevice(FakeAudioCapture& device)
        : device_(device) {
        device_.hold();
        guard_ = std::thread([this] {
            std::unique_lock lock(mutex_);
            if (!answered_.wait_for(lock, std::chrono::seconds(5), [this] { return done_; }))
                device_.release();
        });
    }
    ~HungDevice() { answer(); }
    void answer() {
        device_.release();
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        answered_.notify_all();
        if (guard_.joinable())
            guard_.join();
    }

private:
    FakeAudioCapture& device_;
    std::mutex mutex_;
    std::condition_variable answered_;
    bool done_ = false;
    std::thread guard_;
};

// How long `call` took.
std::chrono::milliseconds timed(const std::function<void()>& call) {
    const auto start = std::chrono::steady_clock::now();
    call();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start);
}

} // namespace

// The device hangs (a sound server that does not answer), in the press's start or in the
// recording's own calls. Those calls on the main thread return within their bound: the format
// is the one the device gave before, and the recording goes on without the device, taking the
// device's audio once it answers.
TEST_F(PressCaptureTest, ARecordingGoesOnWithinTheBoundWhileTheDeviceHangs) {
    for (const bool pressFirst : {true, false}) {
        SCOPED_TRACE(pressFirst ? "the press's start hangs" : "the recording's calls hang");
        logs.clear();
        makeCapture(kBound);
        Recording earlier = recording(1024);
        ASSERT_FALSE(earlier.handle->start()); // the device has given its format once
        earlier.handle->stop();
        recordWhileTheDeviceHangs(pressFirst);
    }
}

void PressCaptureTest::recordWhileTheDeviceHangs(bool pressFirst) {
    HungDevice hung(*device);
    if (pressFirst) {
        capture->pressed();
        ASSERT_TRUE(device->waitForHeldCall());
    }
    Recording r = recording(1024);
    AudioFormat format;
    std::optional<SystemError> failure = SystemError{};
    const auto took = timed([&] {
        format = r.handle->inputFormat();
        failure = r.handle->start();
    });
    EXPECT_LT(took, std::chrono::seconds(2)) << "two calls of a 50 ms bound";
    EXPECT_EQ(format, (AudioFormat{16000, 1}));
    EXPECT_FALSE(failure);
    EXPECT_TRUE(r.handle->isRunning());
    EXPECT_TRUE(logs.contains(
        QStringLiteral("Recording"), LogLevel::Error,
        QStringLiteral("マイクが50 ms以内に応答しないため、前回の入力形式で録音を始めます")));
    EXPECT_TRUE(logs.contains(
        QStringLiteral("Recording"), LogLevel::Error,
        QStringLiteral("マイクが50 ms以内に応答しないため、応答を待たずに録音を続けます")));

    hung.answer();
    capture->waitUntilIdle();
    ASSERT_TRUE(device->isRunning());
    EXPECT_EQ(device->startCount, 2); // one start served the recording
    device->deliver(3);
    EXPECT_EQ(*r.heard, frames(0, 3 * 1024));
    EXPECT_TRUE(r.failures->isEmpty());
    r.handle->stop();
    EXPECT_FALSE(device->isRunning());
}

// Past the bound without a format the device gave for this input, the recording cannot start.
// One started past the bound and stopped before the device answers leaves the device stopped
// once it does; when the device then refuses, the recording hears of it as a failure.
TEST_F(PressCaptureTest, PastTheBoundNothingIsLeftRunningAndAFailedStartIsTold) {
    makeCapture(kBound);
    {
        HungDevice hung(*device);
        capture->pressed();
        ASSERT_TRUE(device->waitForHeldCall());
        Recording r = recording(1024);
        EXPECT_FALSE(r.handle->inputFormat().isUsable());
        EXPECT_TRUE(
            logs.contains(QStringLiteral("Recording"), LogLevel::Error,
                          QStringLiteral("マイクが50 ms以内に応答せず、入力形式が分かりません")));
        ASSERT_FALSE(r.handle->start());
        const auto took = timed([&] { r.handle->stop(); });
        EXPECT_LT(took, std::chrono::seconds(2));
        hung.answer();
        capture->waitUntilIdle();
        EXPECT_FALSE(device->isRunning());
        EXPECT_TRUE(logs.contains(
            QStringLiteral("Recording"), LogLevel::Error,
            QStringLiteral("マイクが50 ms以内に応答しないため、応答を待ってから停止します")));
    }
    {
        HungDevice hung(*device);
        capture->pressed();
        ASSERT_TRUE(device->waitForHeldCall());
        Recording r = recording(1024);
        ASSERT_FALSE(r.handle->start());
        device->startError = SystemError{QString::fromLatin1(AudioCapture::errorDomain), 1,
                                         QStringLiteral("サウンドサーバーに接続できません")};
        hung.answer();
        capture->waitUntilIdle();
        EXPECT_FALSE(device->isRunning());
        EXPECT_EQ(*r.failures, QStringList{QStringLiteral("サウンドサーバーに接続できません")});
        r.handle->stop();
    }
}
