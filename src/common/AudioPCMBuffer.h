#pragma once

#include "common/AudioFormat.h"

namespace quillory {

// A view of one captured buffer: non-interleaved 32-bit float channels, one pointer per channel,
// each holding `frameLength` samples. Owns nothing; valid only during the call that hands it out.
// `floatChannelData` is null when the buffer carries no float samples.
struct AudioPCMBuffer {
    AudioFormat format;
    const float* const* floatChannelData = nullptr;
    int frameLength = 0;
};

} // namespace quillory
