#pragma once

#include <QString>

#include <memory>
#include <optional>

namespace quillory {

// Reads and sets the mute switch of the system's default audio output. Calls are synchronous and
// bounded in time.
class OutputMuteControl {
public:
    struct SetResult {
        enum class Status { Done, Unreachable, Failed };
        Status status = Status::Done;
        QString errorDescription; // why, for Unreachable and Failed
    };

    virtual ~OutputMuteControl() = default;
    // The current state; nothing when it cannot be read.
    virtual std::optional<bool> isMuted() = 0;
    virtual SetResult setMuted(bool muted) = 0;
    // The name of the default output; nothing when it cannot be read.
    virtual std::optional<QString> defaultSinkName() = 0;
    // Sets the switch of one named output, default or not.
    virtual SetResult setSinkMuted(const QString& sink, bool muted) = 0;

    // The PulseAudio implementation.
    static std::shared_ptr<OutputMuteControl> makeSystem();
};

} // namespace quillory
