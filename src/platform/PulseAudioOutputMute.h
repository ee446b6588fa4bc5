#pragma once

#include "platform/OutputMuteControl.h"

namespace quillory {

// The mute switch of PulseAudio's default sink. Each call opens a short-lived connection, so a
// server that comes and goes is followed without bookkeeping.
class PulseAudioOutputMute : public OutputMuteControl {
public:
    std::optional<bool> isMuted() override;
    SetResult setMuted(bool muted) override;
    std::optional<QString> defaultSinkName() override;
    SetResult setSinkMuted(const QString& sink, bool muted) override;
};

} // namespace quillory
