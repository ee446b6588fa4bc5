#pragma once

#include "platform/AudioCapture.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace quillory {

// Capture for tests. Audio comes from samples given to it (a WAV file, a generator) and reaches the
// tap only when the test delivers it, on the calling thread or on a thread of its own. The format
// (sample rate 0 for "no input") and a start failure are set by the test.
class FakeAudioCapture : public AudioCapture {
public:
    FakeAudioCapture() = default;
    explicit FakeAudioCapture(AudioFormat format)
        : format(format) {}

    // What the test sets.
    AudioFormat format{48000, 1};
    std::optional<SystemError> startError;
    // Non-interleaved samples delivered in order; after them, silence.
    std::vector<std::vector<float>> samples;

    // Loads a WAV file as the samples and takes its format; false when it cannot be read.
    bool loadWav(const QString& path);
    // Fills `seconds` of samples from generator(channel, frame) at the current format.
    void generate(double seconds, const std::function<float(int, std::int64_t)>& generator);

    // Delivers `count` tap buffers (if running with a tap) on the calling thread; returns how many
    // reached the tap.
    int deliver(int count);
    // The same on a separate thread, waiting for it to finish.
    int deliverOnThread(int count);
    // Delivers every remaining sample (the last buffer padded with silence).
    int deliverAll(bool onThread = false);
    std::int64_t position() const { return position_; }
    // The device fails while running (unplugged, the sound server died): it stops and tells the
    // failure handler, on the calling thread. False when it was not running.
    bool fail(const QString& description = QStringLiteral("fake device lost"));
    // While held, inputFormat() and start() wait, on whatever thread calls them, until released:
    // a sound server that does not answer.
    void hold();
    void release();
    // Waits until a call waits in the hold, at most `limit`; false when none came.
    bool waitForHeldCall(std::chrono::milliseconds limit = std::chrono::seconds(30));

    // What the code under test did.
    int startCount = 0;
    int stopCount = 0;
    int removeTapCount = 0;
    int installTapCount = 0;
    QString preferredDevice;
    int tapFrameCount() const { return tapFrames_; }
    bool hasTap() const;

    void setPreferredDevice(const QString& deviceId) override { preferredDevice = deviceId; }
    AudioFormat inputFormat() override;
    void installTap(int frameCount, TapBlock block) override;
    void removeTap() override;
    void setFailureHandler(FailureHandler handler) override;
    std::optional<SystemError> start() override;
    void stop() override;
    bool isRunning() const override { return running_; }

private:
    bool deliverOne();
    void waitWhileHeld();

    mutable std::mutex tapMutex_;
    TapBlock tap_;
    FailureHandler failureHandler_;
    mutable std::mutex holdMutex_;
    std::condition_variable holdChanged_;
    bool held_ = false;
    int callsWaiting_ = 0;
    int tapFrames_ = 0;
    std::atomic<bool> running_{false};
    std::int64_t position_ = 0;
};

} // namespace quillory
