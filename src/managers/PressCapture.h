#pragma once

#include "common/AudioFormat.h"
#include "platform/AudioCapture.h"

#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace quillory {

class AudioChunker;
class SerialQueue;
template <typename Value> class BoundedAnswer;

// The microphone of both recognisers, able to start at the very press of a shortcut.
//
// A shortcut's press is noticed on the shortcut's own thread, and the recording it asks for is
// started on the main thread, which on a starved machine (a model loading beside it under a CPU
// quota) may get its turn seconds later. pressed() starts the device at once, on a thread of its
// own, and keeps what it hears; the recording that the main thread then starts takes that audio
// first and the live audio after it, as one stream. A press that no recording takes (the start
// was refused or skipped) is dismissed and its audio dropped.
//
// The recognisers own handles of it (makeCapture()) as their AudioCapture; the handles share the
// one device. The handle that started it last owns it: the others' stop() and removeTap() leave
// it alone, so that one recogniser's late clean-up never cuts the other's recording. A failure of
// the device reaches only the owner's failure handler.
//
// The device is used on the capture's own thread only. A sound server that hangs holds it there
// for its own time-outs, seconds; a handle's call on the main thread waits for it at most
// `deviceWaitBound`. Past it, nothing that can be kept is dropped: the format is the one the
// device last gave for the same input (none when it never gave one), a start goes on without the
// device and takes its audio once it answers (a failure to start then reaches the failure
// handler), and a stop is done once the device is free.
class PressCapture {
public:
    // Frames per buffer taken from the device; each tap still gets the count it asked for.
    static constexpr int deviceFrames = 1024;
    // The most audio a press keeps before a recording takes it; later audio is dropped.
    static constexpr double backlogLimitSeconds = 120.0;
    // How long a handle's call on the main thread waits for the device.
    static constexpr std::chrono::milliseconds deviceWaitBound{1000};

    explicit PressCapture(std::unique_ptr<AudioCapture> device = AudioCapture::make(),
                          std::chrono::milliseconds waitBound = deviceWaitBound);
    ~PressCapture();
    PressCapture(const PressCapture&) = delete;
    PressCapture& operator=(const PressCapture&) = delete;

    // Any thread, and quick. Starts capturing now, for the recording that a shortcut's press is
    // about to start, unless the device already records: then the audio from now on is kept as
    // well, for a recording that follows the current one. A second press before a recording took
    // the first changes nothing.
    void pressed();
    // Main thread, after the press's recording was refused or skipped: stops the device if no
    // recording has taken it, and drops the audio kept for the press.
    void dismiss();
    // Main thread. The input device ("default" or an identifier of the device list) of the
    // captures from now on, the press's included.
    void setPreferredDevice(const QString& deviceId);
    // Main thread. A capture for a recogniser; it must not outlive this object.
    std::unique_ptr<AudioCapture> makeCapture();

    // Waits until what pressed() and dismiss() started has been done (tests, diagnostics).
    void waitUntilIdle();
    // Whether audio of a press is being kept for the next recording.
    bool isKeepingPress() const;

private:
    class Handle;
    friend class Handle;

    enum class State { Idle, Pressed, Recording };

    // What a start reports to the handle that waits for it: the failure, or none.
    using StartOutcome = std::optional<SystemError>;

    // Worker thread: every use of the device.
    void startForPress(std::chrono::steady_clock::time_point pressedAt);
    void stopUntaken();
    // Starts the device for the recording of `handle`, if it still owns the device, and answers;
    // when the handle no longer waits, a failure goes to its failure handler instead.
    void startForOwner(const Handle* handle,
                       const std::shared_ptr<BoundedAnswer<StartOutcome>>& answer);
    // Stops the device unless a press or a recording uses it.
    void stopIfUnused();
    // The device's tap and failure handler, on the capture thread.
    void dispatch(const AudioPCMBuffer& buffer);
    void deviceFailed(const SystemError& error);
    // With mutex_ held.
    void forward(const float* interleaved, int frames, const AudioFormat& format);
    void keep(const float* interleaved, int frames, const AudioFormat& format);
    void replayKept();
    // The recording of `handle` becomes the device's owner, with the audio a press kept first.
    void takeOver(const Handle* handle);
    // The owner lets go of the device.
    void releaseOwner();
    // Worker thread.
    struct DeviceStart {
        bool attempted = false;
        std::optional<SystemError> failure;
    };
    // Starts the device on the chosen input, unless it runs already or `stillWanted` (read with
    // mutex_ held) no longer holds.
    DeviceStart startDeviceIf(const std::function<bool()>& stillWanted);
    void ensureDeviceTap();
    void setDevicePreference(const QString& deviceId);
    void rememberFormat(const AudioFormat& format);

    // For the handles, main thread.
    // Past the bound: the format last known for the input, or none.
    AudioFormat knownFormat();
    long long waitBoundMillis() const { return static_cast<long long>(waitBound_.count()); }
    AudioFormat formatFor(const Handle* handle);
    void tapChanged(const Handle* handle);
    std::optional<SystemError> startFor(const Handle* handle);
    void stopFor(const Handle* handle);
    bool isRunningFor(const Handle* handle) const;

    const std::chrono::milliseconds waitBound_;

    // The worker's only (and the destructor's, once the worker has ended).
    std::unique_ptr<AudioCapture> device_;
    bool deviceTapInstalled_ = false;
    // The input last handed to the device.
    QString devicePreference_;

    // Everything below, held while the tap runs.
    mutable std::mutex mutex_;
    State state_ = State::Idle;
    QString preferredDevice_ = QStringLiteral("default");
    // The handle whose recording the device serves, while recording.
    const Handle* owner_ = nullptr;
    // The owner's tap and the frame count it asked for, and its failure handler.
    AudioCapture::TapBlock tap_;
    int tapFrames_ = deviceFrames;
    AudioCapture::FailureHandler failure_;
    // A press came while recording: its audio is kept too, for the recording after.
    bool pressDuringRecording_ = false;
    // The format the device last gave, and for which input.
    AudioFormat knownFormat_;
    QString knownFormatInput_;
    std::vector<float> kept_; // interleaved, in keptFormat_
    AudioFormat keptFormat_;
    bool keptFull_ = false;
    std::unique_ptr<AudioChunker> chunker_;
    AudioFormat chunkerFormat_;
    std::vector<float> scratch_;

    // Last: joined first, so that no press task runs on the members above once they go.
    std::unique_ptr<SerialQueue> queue_;
};

} // namespace quillory
