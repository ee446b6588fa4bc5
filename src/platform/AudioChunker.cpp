/*
 * Copies interleaved frames into one vector per channel until frameCount_ are gathered, then hands
 * the sink a view of them; filled_ carries a partial buffer across push() calls.
 */
#include "platform/AudioChunker.h"

#include <algorithm>

namespace quillory {

AudioChunker::AudioChunker(AudioFormat format, int frameCount)
    : format_(format)
    , frameCount_(std::max(1, frameCount))
    , channels_(static_cast<std::size_t>(std::max(1, format.channelCount)),
                std::vector<float>(static_cast<std::size_t>(frameCount_))) {
    for (const auto& channel : channels_)
        pointers_.push_back(channel.data());
}

void AudioChunker::push(const float* interleaved, int frames, const Sink& sink) {
    const auto channelCount = static_cast<int>(channels_.size());
    int at = 0;
    while (at < frames) {
        // E.g. frameCount_ 480, filled_ 400 and 200 new frames: 80 complete a buffer, and the next
        // pass stores the remaining 120.
        const int take = std::min(frames - at, frameCount_ - filled_);
        for (int f = 0; f < take; ++f) {
            const float* frame = interleaved + static_cast<std::ptrdiff_t>(at + f) * channelCount;
            for (int c = 0; c < channelCount; ++c)
                channels_[static_cast<std::size_t>(c)][static_cast<std::size_t>(filled_ + f)] =
                    frame[c];
        }
        filled_ += take;
        at += take;
        // The sink only borrows the vectors, which the next pass overwrites, so it must copy
        // anything it keeps.
        if (filled_ == frameCount_) {
            filled_ = 0;
            if (sink)
                sink(AudioPCMBuffer{format_, pointers_.data(), frameCount_});
        }
    }
}

} // namespace quillory
