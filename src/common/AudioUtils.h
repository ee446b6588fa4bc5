#pragma once

#include "common/AudioPCMBuffer.h"

#include <QString>

#include <memory>

namespace quillory {

class OutputMuteControl;

// Helpers shared by the recognisers and the recording coordinator: the temporary recording file,
// the system output's mute switch and the input level of a captured buffer.
class AudioUtils {
public:
    AudioUtils() = delete;

    // A fresh path "<prefix>_<UUID>.wav" in the private per-user recordings folder. Creates nothing
    // but that folder; empty when the folder cannot be made.
    static QString createTempAudioURL(const QString& prefix);
    // Removes the file; every failure is swallowed silently.
    static void deleteTempAudioFile(const QString& path);

    // Whether the default output is muted. A state that cannot be read counts as muted, so that
    // the caller neither mutes nor later unmutes an output whose state it does not know.
    static bool isSystemMuted();
    // Mutes the default output, or unmutes the output this program muted (the default when none
    // is recorded); failures are only logged.
    static void setSystemMuted(bool muted);
    // Undoes a mute that a run killed while recording left behind (recorded on disk with its
    // output when muting); a mute of the user's own is left alone. Called at start-up.
    static void restoreMuteLeftBehind();

    // The level meter's value for a buffer: RMS of channel 0 times 25, clamped to 0...1.
    // Real-time safe: one pass, no allocation, no lock.
    static float calculateNormalizedLevel(const AudioPCMBuffer& buffer);

    // Replaces the mute backend (tests); nullptr restores the system one.
    static void setOutputMuteControl(std::shared_ptr<OutputMuteControl> control);
};

} // namespace quillory
