/*
 * Implements the test capture. Samples loaded from a WAV or generated by a function reach the
 * installed tap in fixed-size buffers only when the test calls deliver, deliverOnThread or
 * deliverAll, and position_ marks the next frame to hand out. tapMutex_ guards the tap, its frame
 * count and the failure handler, so a delivery on a worker thread and installTap, removeTap or
 * fail on another thread do not interleave; running_ is atomic for the same reason. A separate
 * holdMutex_ and condition variable let the test freeze inputFormat() and start() in
 * waitWhileHeld() and wait until a caller is stuck there.
 */
#include "support/FakeAudioCapture.h"

#include "common/WavFileReader.h"

#include <thread>

namespace quillory {

bool FakeAudioCapture::loadWav(const QString& path) {
    auto audio = WavFileReader::read(path);
    if (!audio)
        return false;
    // The channel count comes from the number of channels read, so each delivery carries one
    // buffer per channel of the file.
    format = {static_cast<double>(audio->sampleRate), static_cast<int>(audio->channels.size())};
    samples = std::move(audio->channels);
    position_ = 0;
    return true;
}

void FakeAudioCapture::generate(double seconds,
                                const std::function<float(int, std::int64_t)>& generator) {
    // The frame count is truncated: 0.5 s at 48000 Hz gives 24000 frames. At least one channel is
    // filled even when channelCount is zero or negative.
    const auto frames = static_cast<std::size_t>(seconds * format.sampleRate);
    samples.assign(static_cast<std::size_t>(std::max(1, format.channelCount)),
                   std::vector<float>(frames));
    for (std::size_t c = 0; c < samples.size(); ++c)
        for (std::size_t f = 0; f < frames; ++f)
            samples[c][f] = generator(static_cast<int>(c), static_cast<std::int64_t>(f));
    position_ = 0;
}

bool FakeAudioCapture::hasTap() const {
    std::lock_guard lock(tapMutex_);
    return static_cast<bool>(tap_);
}

void FakeAudioCapture::installTap(int frameCount, TapBlock block) {
    std::lock_guard lock(tapMutex_);
    ++installTapCount;
    tap_ = std::move(block);
    tapFrames_ = frameCount;
}

void FakeAudioCapture::removeTap() {
    std::lock_guard lock(tapMutex_);
    ++removeTapCount;
    tap_ = nullptr;
}

void FakeAudioCapture::setFailureHandler(FailureHandler handler) {
    std::lock_guard lock(tapMutex_);
    failureHandler_ = std::move(handler);
}

bool FakeAudioCapture::fail(const QString& description) {
    std::lock_guard lock(tapMutex_);
    // The exchange makes a failure report only once. A second fail(), or a fail() after stop(),
    // finds running_ false and returns false without calling the handler.
    if (!running_.exchange(false))
        return false;
    if (failureHandler_)
        failureHandler_(SystemError{QString::fromLatin1(errorDomain), 5, description});
    return true;
}

void FakeAudioCapture::hold() {
    std::lock_guard lock(holdMutex_);
    held_ = true;
}

void FakeAudioCapture::release() {
    {
        std::lock_guard lock(holdMutex_);
        held_ = false;
    }
    // The notification wakes both the callers blocked in waitWhileHeld() and any waitForHeldCall()
    // waiting on the same variable.
    holdChanged_.notify_all();
}

bool FakeAudioCapture::waitForHeldCall(std::chrono::milliseconds limit) {
    std::unique_lock lock(holdMutex_);
    return holdChanged_.wait_for(lock, limit, [this] { return callsWaiting_ > 0; });
}

void FakeAudioCapture::waitWhileHeld() {
    std::unique_lock lock(holdMutex_);
    if (!held_)
        return;
    // Counted while blocked; the notification lets waitForHeldCall() see that a call has arrived.
    ++callsWaiting_;
    holdChanged_.notify_all();
    holdChanged_.wait(lock, [this] { return !held_; });
    --callsWaiting_;
}

AudioFormat FakeAudioCapture::inputFormat() {
    waitWhileHeld();
    return format;
}

std::optional<SystemError> FakeAudioCapture::start() {
    // Counted before the hold, so a start() blocked by hold() already shows in startCount.
    ++startCount;
    waitWhileHeld();
    if (startError)
        return startError;
    // As the sound server's capture: no usable input, nothing to start.
    if (!format.isUsable())
        return SystemError{
            QString::fromLatin1(errorDomain), 2,
            QStringLiteral("オーディオ入力を開始できません: 入力デバイスがありません")};
    running_ = true;
    return std::nullopt;
}

void FakeAudioCapture::stop() {
    ++stopCount;
    running_ = false;
}

bool FakeAudioCapture::deliverOne() {
    std::lock_guard lock(tapMutex_);
    if (!running_ || !tap_ || tapFrames_ <= 0)
        return false;
    // Channels beyond those in samples stay zero-filled, and frames past the end of the samples
    // read as silence.
    const int channels = std::max(1, format.channelCount);
    std::vector<std::vector<float>> buffer(
        static_cast<std::size_t>(channels),
        std::vector<float>(static_cast<std::size_t>(tapFrames_)));
    std::vector<const float*> pointers;
    for (int c = 0; c < channels; ++c) {
        auto& out = buffer[static_cast<std::size_t>(c)];
        if (static_cast<std::size_t>(c) < samples.size()) {
            const auto& in = samples[static_cast<std::size_t>(c)];
            for (int f = 0; f < tapFrames_; ++f) {
                const auto at = static_cast<std::size_t>(position_ + f);
                out[static_cast<std::size_t>(f)] = at < in.size() ? in[at] : 0.0f;
            }
        }
        pointers.push_back(out.data());
    }
    // Advances by a whole buffer even when the samples ran out part-way through it.
    position_ += tapFrames_;
    // The pointers refer to this local buffer, which lives only for the duration of the tap call.
    tap_(AudioPCMBuffer{format, pointers.data(), tapFrames_});
    return true;
}

int FakeAudioCapture::deliver(int count) {
    int delivered = 0;
    for (int i = 0; i < count; ++i)
        delivered += deliverOne() ? 1 : 0;
    return delivered;
}

int FakeAudioCapture::deliverOnThread(int count) {
    int delivered = 0;
    // Capturing by reference is sound because join() finishes before `delivered` is read or goes
    // out of scope.
    std::thread worker([&] { delivered = deliver(count); });
    worker.join();
    return delivered;
}

int FakeAudioCapture::deliverAll(bool onThread) {
    const std::int64_t total = samples.empty() ? 0 : static_cast<std::int64_t>(samples[0].size());
    int frames = 0;
    {
        std::lock_guard lock(tapMutex_);
        frames = tapFrames_;
    }
    if (frames <= 0 || position_ >= total)
        return 0;
    // Ceiling division over the frames left in channel 0: with 2500 frames left and taps of 1024,
    // three buffers are delivered and the last holds 572 silent frames. Fewer may reach the tap if
    // the capture stops.
    const auto count = static_cast<int>((total - position_ + frames - 1) / frames);
    return onThread ? deliverOnThread(count) : deliver(count);
}

} // namespace quillory
