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
// A sound server that hangs holds the press's start for its own time-outs, seconds. The main
// thread waits for the device at most `deviceWaitBound` in each call of a handle; past it, nothing
// that can be kept is dropped: the format is the one the device last gave for the same input, a
// start goes on without the device and takes its audio once it answers (its failure to start then
// reaches the failure handler), and a stop is done once the device is free.
class PressCapture {
public:
    // Frames per buffer taken from the device; each tap still gets the count it asked for.
    static constexpr int deviceFrames = 1024;
    // The most audio a press keeps before a recording takes it; later audio is dropped.
    static constexpr double backlogLimitSeconds = 120.0;
    // How long a handle's call on the main thread waits for the device while the press's start
    // holds it.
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

    // Worker thread.
    void startForPress(std::chrono::steady_clock::time_point pressedAt);
    void stopUntaken();
    // Starts the device for the recording of `handle` that went on without it.
    void startForOwner(const Handle* handle);
    // With deviceMutex_ held, any thread: stops the device unless a press or a recording uses it.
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
    // With deviceMutex_ held.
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
    // Takes the device once the press's start has run, within the bound; false past it.
    bool takeDevice(std::unique_lock<std::timed_mutex>& device);
    // Past the bound: the format last known for the input, or none.
    AudioFormat knownFormat();
    // Past the bound: the recording takes what the press keeps and goes on without the device.
    void startWithoutDevice(const Handle* handle);
    long long waitBoundMillis() const { return static_cast<long long>(waitBound_.count()); }
    AudioFormat formatFor(const Handle* handle);
    void tapChanged(const Handle* handle);
    std::optional<SystemError> startFor(const Handle* handle);
    void stopFor(const Handle* handle);
    bool isRunningFor(const Handle* handle) const;

    const std::chrono::milliseconds waitBound_;

    // The device is used by one thread at a time: the worker for a press, the main thread for
    // the handles.
    std::timed_mutex deviceMutex_;
    std::unique_ptr<AudioCapture> device_;
    bool deviceTapInstalled_ = false;
    // The input last handed to the device.
    QString devicePreference_;

    // Everything below, held while the tap runs. Never taken before deviceMutex_.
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
