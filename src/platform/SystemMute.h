#pragma once

#include <memory>

namespace quillory {

class OutputMuteControl;

// The system output's mute switch as a dictation uses it: muted while recording, unmuted after,
// with a record on disk of the output this program muted so that a crash cannot leave it muted.
class SystemMute {
public:
    SystemMute() = delete;

    // Whether the default output is muted. A state that cannot be read counts as muted, so that
    // the caller neither mutes nor later unmutes an output whose state it does not know.
    static bool isSystemMuted();
    // Mutes the default output, or unmutes the output this program muted (the default when none
    // is recorded); failures are only logged.
    static void setSystemMuted(bool muted);
    // Undoes a mute that a run killed while recording left behind (recorded on disk with its
    // output when muting); a mute of the user's own is left alone. Called at start-up.
    static void restoreMuteLeftBehind();

    // Replaces the mute backend (tests); nullptr restores the system one.
    static void setOutputMuteControl(std::shared_ptr<OutputMuteControl> control);
};

} // namespace quillory
