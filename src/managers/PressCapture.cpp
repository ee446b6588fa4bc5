/*
 * Shares one microphone between the recognisers' handles and a shortcut's press, with every call
 * to the device made on a serial worker queue. A press moves the state from Idle to Pressed and
 * starts the device on the worker. The capture thread's buffers then pass through dispatch(),
 * which keeps them while a press waits and forwards them to the owning handle's tap while
 * recording. A handle's start() takes ownership at once under mutex_, replays what the press kept,
 * and waits at most waitBound_ for the worker to open the device; stop() hands the device back to
 * a waiting press or to Idle. mutex_ guards the state that the main, worker and capture threads
 * share, and the device is touched only from the worker or after the worker has ended.
 */
#include "managers/PressCapture.h"

#include "common/BoundedAnswer.h"
#include "common/Logger.h"
#include "common/SerialQueue.h"
#include "platform/AudioChunker.h"

#include <algorithm>

namespace quillory {

// What a recogniser owns as its AudioCapture: a view of the shared device.
class PressCapture::Handle : public AudioCapture {
public:
    explicit Handle(PressCapture& capture)
        : capture_(capture) {}
    // Stop comes first: when this handle owns the device, stop() releases it, so the removeTap()
    // after it no longer reaches the shared tap. For a handle that never owned the device, both
    // calls leave the device alone.
    ~Handle() override {
        stop();
        removeTap();
    }

    void setPreferredDevice(const QString& deviceId) override {
        capture_.setPreferredDevice(deviceId);
    }
    AudioFormat inputFormat() override { return capture_.formatFor(this); }
    void installTap(int frameCount, TapBlock block) override {
        std::lock_guard lock(capture_.mutex_);
        // Clamped to at least one frame, so 0 becomes 1. The count reaches the chunker only while
        // this handle owns the device.
        frames_ = std::max(1, frameCount);
        tap_ = std::move(block);
        // Stored on the handle even while another handle owns the device, so that takeOver() picks
        // up this handle's tap and handler when its start() takes the device.
        capture_.tapChanged(this);
    }
    void removeTap() override {
        std::lock_guard lock(capture_.mutex_);
        tap_ = nullptr;
        capture_.tapChanged(this);
    }
    void setFailureHandler(FailureHandler handler) override {
        std::lock_guard lock(capture_.mutex_);
        failure_ = std::move(handler);
        capture_.tapChanged(this);
    }
    std::optional<SystemError> start() override { return capture_.startFor(this); }
    void stop() override { capture_.stopFor(this); }
    // Reports ownership by a recording, not the device's own state: it is true also while a start
    // went on past the wait bound without the device.
    bool isRunning() const override { return capture_.isRunningFor(this); }

    // With the capture's mutex held.
    int frames_ = deviceFrames;
    TapBlock tap_;
    FailureHandler failure_;

private:
    PressCapture& capture_;
};

PressCapture::PressCapture(std::unique_ptr<AudioCapture> device,
                           std::chrono::milliseconds waitBound)
    : waitBound_(waitBound)
    , device_(std::move(device))
    , queue_(std::make_unique<SerialQueue>(QStringLiteral("com.quillory.presscapture"))) {}

PressCapture::~PressCapture() {
    // The worker's last tasks run first; the device is then this thread's.
    queue_.reset();
    device_->removeTap();
    device_->stop();
}

// Each call gives a new handle; all of them share this capture's device and compete for ownership
// through startFor().
std::unique_ptr<AudioCapture> PressCapture::makeCapture() {
    return std::make_unique<Handle>(*this);
}

void PressCapture::setPreferredDevice(const QString& deviceId) {
    std::lock_guard lock(mutex_);
    preferredDevice_ = deviceId;
}

void PressCapture::pressed() {
    {
        std::lock_guard lock(mutex_);
        // While recording, only the first press asks for keeping: it starts a fresh backlog for
        // the recording after the current one, and later presses leave that backlog alone. The
        // device already runs, so nothing is queued.
        if (state_ == State::Recording) {
            if (!pressDuringRecording_) {
                pressDuringRecording_ = true;
                kept_.clear();
                keptFull_ = false;
            }
            return;
        }
        if (state_ == State::Pressed)
            return;
        // Idle becomes Pressed here, under the lock and before the worker is asked, so a recording
        // started in between already sees the press and replays its audio.
        state_ = State::Pressed;
        kept_.clear();
        keptFull_ = false;
    }
    // The press time is taken now, on the calling thread, so the logged delay includes both the
    // wait in the queue and the device's start.
    queue_->async([this, at = std::chrono::steady_clock::now()] { startForPress(at); });
}

void PressCapture::dismiss() {
    // Queued rather than done here, so it runs after a press start still in the queue and cannot
    // be overtaken by it.
    queue_->async([this] { stopUntaken(); });
}

void PressCapture::waitUntilIdle() {
    queue_->waitUntilIdle();
}

bool PressCapture::isKeepingPress() const {
    std::lock_guard lock(mutex_);
    return state_ == State::Pressed || (state_ == State::Recording && pressDuringRecording_);
}

void PressCapture::ensureDeviceTap() {
    // The tap is installed once on the shared device and left in place; dispatch() and
    // deviceFailed() decide from state_, per buffer, where audio and failures go.
    if (deviceTapInstalled_)
        return;
    device_->installTap(deviceFrames, [this](const AudioPCMBuffer& buffer) { dispatch(buffer); });
    device_->setFailureHandler([this](const SystemError& error) { deviceFailed(error); });
    deviceTapInstalled_ = true;
}

void PressCapture::deviceFailed(const SystemError& error) {
    AudioCapture::FailureHandler tell;
    {
        std::lock_guard lock(mutex_);
        // In Idle a failure is ignored, since nobody uses the device.
        if (state_ == State::Recording)
            tell = failure_;
        else if (state_ == State::Pressed)
            // What the press heard so far is still handed to its recording, whose start opens
            // the device again.
            Logger::recording().error(QStringLiteral("押下時の録音が途切れました: %s"),
                                      error.localizedDescription);
    }
    // The handler is copied under the lock and called after the lock is released, so a handler
    // that calls back into a handle, which locks the non-recursive mutex_, does not block on it.
    if (tell)
        tell(error);
}

void PressCapture::setDevicePreference(const QString& deviceId) {
    // devicePreference_ is the worker's record of the input handed to the device; rememberFormat()
    // tags the stored format with it.
    devicePreference_ = deviceId;
    device_->setPreferredDevice(deviceId);
}

void PressCapture::rememberFormat(const AudioFormat& format) {
    // An unusable format leaves the previous one in place, so knownFormat() can still fall back on
    // it.
    if (!format.isUsable())
        return;
    std::lock_guard lock(mutex_);
    knownFormat_ = format;
    knownFormatInput_ = devicePreference_;
}

PressCapture::DeviceStart PressCapture::startDeviceIf(const std::function<bool()>& stillWanted) {
    QString preferred;
    {
        std::lock_guard lock(mutex_);
        // The condition and the preferred input are read together under the lock. The device is
        // then used without the lock, since its start can take seconds while the capture thread's
        // dispatch() needs the lock.
        if (!stillWanted())
            return {};
        preferred = preferredDevice_;
    }
    // A device already running, for example one started by a press, counts as not attempted and
    // without failure, which a recording's start takes as success.
    if (device_->isRunning())
        return {};
    ensureDeviceTap();
    setDevicePreference(preferred);
    DeviceStart outcome{true, device_->start()};
    // The format is remembered only after a successful start, tagged with the input just handed
    // over.
    if (!outcome.failure)
        rememberFormat(device_->inputFormat());
    return outcome;
}

void PressCapture::startForPress(std::chrono::steady_clock::time_point pressedAt) {
    // Not when taken by a recording or dismissed meanwhile.
    const DeviceStart outcome = startDeviceIf([this] { return state_ == State::Pressed; });
    if (!outcome.attempted)
        return;
    if (const auto& failure = outcome.failure) {
        // The recording's own start tries again and reports what fails (one that went on
        // without the device meanwhile, by its own start after this one).
        Logger::recording().debug(QStringLiteral("押下時に録音を開始できませんでした: %s"),
                                  failure->localizedDescription);
        std::lock_guard lock(mutex_);
        // A recording that took over meanwhile is left as it is; only a press that nobody took
        // goes back to Idle, and its backlog is dropped.
        if (state_ == State::Pressed) {
            state_ = State::Idle;
            kept_.clear();
        }
        return;
    }
    // For example, a press whose task waited 300 ms in the queue and whose start took 50 ms logs
    // 350 ms.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - pressedAt)
                        .count();
    Logger::recording().info(
        QStringLiteral("ショートカットの押下から %lld ms で録音を開始しました"),
        static_cast<long long>(ms));
}

void PressCapture::startForOwner(const Handle* handle,
                                 const std::shared_ptr<BoundedAnswer<StartOutcome>>& answer) {
    // Not when stopped meanwhile, nor when the device runs already (for a press).
    const DeviceStart outcome =
        startDeviceIf([this, handle] { return state_ == State::Recording && owner_ == handle; });
    // give() reports whether the waiting start() took the answer; when it did, that caller deals
    // with any failure itself.
    if (answer->give(outcome.failure))
        return;
    // The recording went on without waiting for this.
    const auto& failure = outcome.failure;
    if (!failure) {
        // Logged only when this task itself opened the device, not when a press had already
        // started it.
        if (outcome.attempted)
            Logger::recording().info(
                QStringLiteral("応答を待たずに続けた録音のマイクが開始しました"));
        return;
    }
    Logger::recording().error(QStringLiteral("録音のためにマイクを開始できませんでした: %s"),
                              failure->localizedDescription);
    AudioCapture::FailureHandler tell;
    {
        std::lock_guard lock(mutex_);
        // Only if the handle still owns the device: a recording that was stopped or taken over
        // meanwhile hears nothing.
        if (state_ == State::Recording && owner_ == handle)
            tell = failure_;
    }
    if (tell)
        tell(*failure);
}

void PressCapture::stopIfUnused() {
    {
        std::lock_guard lock(mutex_);
        // Read on the worker after stopFor() set Idle: a press or a start that came in between
        // leaves state_ non-Idle, and the device keeps running.
        if (state_ != State::Idle)
            return;
    }
    device_->stop();
}

void PressCapture::stopUntaken() {
    {
        std::lock_guard lock(mutex_);
        // The backlog goes in every state, even when the device stays on for a recording.
        kept_.clear();
        keptFull_ = false;
        if (state_ == State::Recording) {
            pressDuringRecording_ = false;
            return;
        }
        // With no press pending and no recording, there is nothing here to stop.
        if (state_ != State::Pressed)
            return;
        state_ = State::Idle;
    }
    device_->stop();
    Logger::recording().info(QStringLiteral("録音に使われなかった押下時の音声を破棄しました"));
}

void PressCapture::dispatch(const AudioPCMBuffer& buffer) {
    // Runs on the capture thread for every buffer. A buffer with no data or no frames is skipped
    // before the lock is taken.
    if (!buffer.floatChannelData || buffer.frameLength <= 0)
        return;
    std::lock_guard lock(mutex_);
    const bool forwarding = state_ == State::Recording && tap_;
    // Both can hold at once: while a press waits during a recording, each buffer goes live to the
    // owner and is also kept for the next recording.
    const bool keeping =
        state_ == State::Pressed || (state_ == State::Recording && pressDuringRecording_);
    if (!forwarding && !keeping)
        return;
    // A channel count below one is treated as one.
    const int channels = std::max(1, buffer.format.channelCount);
    scratch_.resize(static_cast<std::size_t>(buffer.frameLength) *
                    static_cast<std::size_t>(channels));
    // The device's per-channel arrays are interleaved into scratch_, which is reused across
    // buffers. For example, two channels of three frames give L0 R0 L1 R1 L2 R2.
    for (int f = 0; f < buffer.frameLength; ++f)
        for (int c = 0; c < channels; ++c)
            scratch_[static_cast<std::size_t>(f * channels + c)] = buffer.floatChannelData[c][f];
    if (forwarding)
        forward(scratch_.data(), buffer.frameLength, buffer.format);
    if (keeping)
        keep(scratch_.data(), buffer.frameLength, buffer.format);
}

void PressCapture::forward(const float* interleaved, int frames, const AudioFormat& format) {
    // The chunker is rebuilt on a new format and after tapChanged() or releaseOwner() reset it, so
    // its frame count follows the current owner's tap.
    if (!chunker_ || chunkerFormat_ != format) {
        chunker_ = std::make_unique<AudioChunker>(format, tapFrames_);
        chunkerFormat_ = format;
    }
    chunker_->push(interleaved, frames, tap_);
}

void PressCapture::keep(const float* interleaved, int frames, const AudioFormat& format) {
    if (keptFull_)
        return;
    // kept_ holds one format only: the first buffer, or one in a new format, starts it afresh and
    // drops any audio in the old format.
    if (kept_.empty() || keptFormat_ != format) {
        kept_.clear();
        keptFormat_ = format;
    }
    const auto channels = static_cast<std::size_t>(std::max(1, format.channelCount));
    // The limit counts samples, not frames: for example, 48000 Hz stereo gives 120 × 48000 × 2 =
    // 11,520,000 floats.
    const auto limit = static_cast<std::size_t>(backlogLimitSeconds * format.sampleRate) * channels;
    if (kept_.size() + static_cast<std::size_t>(frames) * channels > limit) {
        // The main thread has not started the recording in all that time: the press is given
        // up rather than keeping the microphone open for nobody.
        keptFull_ = true;
        Logger::recording().error(
            QStringLiteral("押下から%.0f秒経っても録音が始まらないため、押下時の音声を破棄します"),
            backlogLimitSeconds);
        // Queued because this runs on the capture thread under mutex_, and the device is stopped
        // only on the worker. keptFull_ stops later buffers from queueing the stop again.
        queue_->async([this] { stopUntaken(); });
        return;
    }
    kept_.insert(kept_.end(), interleaved,
                 interleaved + static_cast<std::size_t>(frames) * channels);
}

void PressCapture::replayKept() {
    if (kept_.empty())
        return;
    // Frames are recovered from the sample count: for example, 96,000 stereo samples make 48,000
    // frames.
    const auto channels = static_cast<std::size_t>(std::max(1, keptFormat_.channelCount));
    // This runs under the lock taken by startFor(), so the backlog reaches the tap before any live
    // buffer that dispatch() forwards. With no tap yet, the backlog is dropped.
    if (tap_)
        forward(kept_.data(), static_cast<int>(kept_.size() / channels), keptFormat_);
    kept_.clear();
    keptFull_ = false;
}

void PressCapture::tapChanged(const Handle* handle) {
    // With mutex_ held. Only the owner's tap receives the device's audio, and only the owner
    // hears of its failure.
    if (owner_ != handle)
        return;
    tap_ = handle->tap_;
    tapFrames_ = handle->frames_;
    failure_ = handle->failure_;
    // Reset so that forward() builds a chunker for the new frame count.
    chunker_.reset();
}

AudioFormat PressCapture::knownFormat() {
    std::lock_guard lock(mutex_);
    // A remembered format is reused only if it was remembered for the input now preferred; after a
    // change of input, a default format is returned instead.
    if (knownFormat_.isUsable() && knownFormatInput_ == preferredDevice_) {
        Logger::recording().error(
            QStringLiteral("マイクが%lld ms以内に応答しないため、前回の入力形式で録音を始めます"),
            waitBoundMillis());
        return knownFormat_;
    }
    Logger::recording().error(
        QStringLiteral("マイクが%lld ms以内に応答せず、入力形式が分かりません"), waitBoundMillis());
    return {};
}

AudioFormat PressCapture::formatFor(const Handle*) {
    // Behind a press start still on its way: the format is then the running device's.
    auto answer = std::make_shared<BoundedAnswer<AudioFormat>>();
    queue_->async([this, answer] {
        // When the device is not running, its input is set first, so the format read is the one
        // that the recording's input gives.
        if (!device_->isRunning()) {
            QString preferred;
            {
                std::lock_guard lock(mutex_);
                preferred = preferredDevice_;
            }
            setDevicePreference(preferred);
        }
        const AudioFormat format = device_->inputFormat();
        rememberFormat(format);
        answer->give(format);
    });
    // The shared answer outlives this wait, so the worker task can still give it after a time-out.
    if (const auto format = answer->wait(waitBound_))
        return *format;
    return knownFormat();
}

void PressCapture::takeOver(const Handle* handle) {
    // What a press kept goes first.
    const bool fromPress = state_ == State::Pressed || pressDuringRecording_;
    state_ = State::Recording;
    owner_ = handle;
    pressDuringRecording_ = false;
    tapChanged(handle);
    if (fromPress)
        replayKept();
    // Without a press, any leftover backlog is discarded rather than replayed.
    kept_.clear();
}

std::optional<SystemError> PressCapture::startFor(const Handle* handle) {
    {
        std::lock_guard lock(mutex_);
        // A second start by the current owner does nothing.
        if (state_ == State::Recording && owner_ == handle)
            return std::nullopt;
        // The recording takes the device over at once, with what a press kept first; the device
        // itself opens on the worker, behind a press start still on its way, and its audio
        // reaches this recording from then on.
        takeOver(handle);
    }
    auto answer = std::make_shared<BoundedAnswer<StartOutcome>>();
    queue_->async([this, handle, answer] { startForOwner(handle, answer); });
    const auto outcome = answer->wait(waitBound_);
    // Past the bound the start counts as done: the recording already owns the device and receives
    // its audio once the worker opens it.
    if (!outcome) {
        Logger::recording().error(
            QStringLiteral("マイクが%lld ms以内に応答しないため、応答を待たずに録音を続けます"),
            waitBoundMillis());
        return std::nullopt;
    }
    if (const auto& failure = *outcome) {
        // Refused: the device is nobody's.
        std::lock_guard lock(mutex_);
        // Another handle may have taken the device during the wait; its ownership is then left
        // alone.
        if (state_ == State::Recording && owner_ == handle) {
            releaseOwner();
            state_ = State::Idle;
        }
        return failure;
    }
    return std::nullopt;
}

void PressCapture::stopFor(const Handle* handle) {
    {
        std::lock_guard lock(mutex_);
        // A handle that does not own the device, for example one replaced by another recogniser's
        // start, leaves it running.
        if (state_ != State::Recording || owner_ != handle)
            return;
        releaseOwner();
        if (pressDuringRecording_) {
            // A press came while this recording ran down: the device goes on for the recording
            // it asks for.
            pressDuringRecording_ = false;
            state_ = State::Pressed;
            return;
        }
        state_ = State::Idle;
    }
    // Unless a press has taken the device meanwhile.
    auto answer = std::make_shared<BoundedAnswer<bool>>();
    queue_->async([this, answer] {
        stopIfUnused();
        answer->give(true);
    });
    // Past the bound stop() returns anyway; the queued stopIfUnused() still runs once the worker
    // is free.
    if (!answer->wait(waitBound_))
        Logger::recording().error(
            QStringLiteral("マイクが%lld ms以内に応答しないため、応答を待ってから停止します"),
            waitBoundMillis());
}

// Called with mutex_ held. Clearing tap_ makes dispatch() stop forwarding from the next buffer on.
void PressCapture::releaseOwner() {
    owner_ = nullptr;
    tap_ = nullptr;
    failure_ = nullptr;
    chunker_.reset();
}

bool PressCapture::isRunningFor(const Handle* handle) const {
    std::lock_guard lock(mutex_);
    return state_ == State::Recording && owner_ == handle;
}

} // namespace quillory
