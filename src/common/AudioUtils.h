#pragma once

#include "common/AudioPCMBuffer.h"

#include <QString>

namespace quillory {

// Helpers shared by the recognisers and the recording coordinator: the temporary recording file
// and the input level of a captured buffer.
class AudioUtils {
public:
    AudioUtils() = delete;

    // A fresh path "<prefix>_<UUID>.wav" in the private per-user recordings folder. Creates nothing
    // but that folder; empty when the folder cannot be made.
    static QString createTempAudioURL(const QString& prefix);
    // Removes the file; every failure is swallowed silently.
    static void deleteTempAudioFile(const QString& path);

    // The level meter's value for a buffer: RMS of channel 0 times 25, clamped to 0...1.
    // Real-time safe: one pass, no allocation, no lock.
    static float calculateNormalizedLevel(const AudioPCMBuffer& buffer);
};

} // namespace quillory
