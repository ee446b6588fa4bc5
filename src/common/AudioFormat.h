#pragma once

namespace quillory {

// The sample rate and channel count of captured audio. A sample rate of 0 means there is no usable
// input.
struct AudioFormat {
    double sampleRate = 0;
    int channelCount = 0;

    bool isUsable() const { return sampleRate > 0 && channelCount > 0; }
    bool operator==(const AudioFormat&) const = default;
};

} // namespace quillory
