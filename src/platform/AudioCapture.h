#pragma once

#include "common/AudioFormat.h"
#include "common/AudioPCMBuffer.h"
#include "common/SystemError.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace quillory {

// Live audio from an input device. One tap receives the captured audio as non-interleaved float
// buffers of exactly the frame count it asked for, on the capture thread, while the capture runs.
// A capture that ends by itself (its device went away, the sound server failed) tells its one
// failure handler, once, on the capture thread; it is no longer running from then on. All
// operations are called from one thread (the main thread).
class AudioCapture {
public:
    using TapBlock = std::function<void(const AudioPCMBuffer&)>;
    using FailureHandler = std::function<void(const SystemError&)>;
    using Factory = std::function<std::unique_ptr<AudioCapture>()>;

    // The domain of the errors start() reports.
    static constexpr const char* errorDomain = "com.quillory.audio";

    virtual ~AudioCapture() = default;

    // The device to capture from: an identifier of the input device list. Empty or "default", or a
    // device that is not present (any more), means the system's default input.
    virtual void setPreferredDevice(const QString& deviceId) = 0;
    // The format the device captures in; sample rate 0 when there is no usable input.
    virtual AudioFormat inputFormat() = 0;
    // Sets the one tap (replacing any). Buffers then carry `frameCount` frames each.
    virtual void installTap(int frameCount, TapBlock block) = 0;
    // Removes the tap. When this returns, no tap call runs and none will.
    virtual void removeTap() = 0;
    // Sets the one failure handler (replacing any); an empty one removes it.
    virtual void setFailureHandler(FailureHandler handler) = 0;
    // Starts capturing; an error with a localized description when the device cannot be opened.
    virtual std::optional<SystemError> start() = 0;
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;

    // A new capture: the PulseAudio one, or what a test installed.
    static std::unique_ptr<AudioCapture> make();
    // Replaces what make() returns (tests); an empty factory restores the system one.
    static void setFactory(Factory factory);
};

} // namespace quillory
