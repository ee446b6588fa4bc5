#pragma once

#include "common/AudioPCMBuffer.h"

#include <functional>
#include <vector>

namespace quillory {

// Re-cuts interleaved float audio into non-interleaved buffers of a fixed frame count.
class AudioChunker {
public:
    using Sink = std::function<void(const AudioPCMBuffer&)>;

    AudioChunker(AudioFormat format, int frameCount);

    // Appends `frames` interleaved frames; calls `sink` for every buffer completed.
    void push(const float* interleaved, int frames, const Sink& sink);
    void clear() { filled_ = 0; }
    int frameCount() const { return frameCount_; }

private:
    AudioFormat format_;
    int frameCount_;
    int filled_ = 0;
    std::vector<std::vector<float>> channels_;
    std::vector<const float*> pointers_;
};

} // namespace quillory
