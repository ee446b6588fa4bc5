#pragma once

#include "common/AudioPCMBuffer.h"

#include <cstdint>
#include <vector>

namespace quillory {

// Streaming sample-rate converter: any rate and channel count in, mono at the output rate out
// (16 kHz for the recognisers). Channels are averaged, then a Kaiser-windowed sinc low-pass at
// 46 % of the lower of the two rates removes what the output rate cannot carry. State is kept
// across buffers, so a recording converted buffer by buffer equals one converted in one go, and
// every input frame is used exactly once. Not thread-safe: one converter per stream.
class AudioResampler {
public:
    AudioResampler(double inputRate, int inputChannels, double outputRate = 16000);

    double inputRate() const { return static_cast<double>(inRate_); }
    double outputRate() const { return static_cast<double>(outRate_); }
    int inputChannels() const { return channels_; }

    // Converts one buffer (in this converter's input format) and appends what can be computed so
    // far to `out`. A few milliseconds stay back until more input (or flush) arrives.
    void process(const AudioPCMBuffer& buffer, std::vector<float>& out);
    void process(const float* const* channels, int frameCount, std::vector<float>& out);
    // Ends the stream: appends the remaining output, as if silence followed. The converter then
    // starts a new stream.
    void flush(std::vector<float>& out);

    // Output frames that `inputFrames` frames yield in total, once flushed.
    std::int64_t outputFramesFor(std::int64_t inputFrames) const;

private:
    void produce(std::vector<float>& out, bool final);
    float kernel(double offset) const;
    void reset();

    std::int64_t inRate_;
    std::int64_t outRate_;
    int channels_;
    double halfWidth_ = 0; // kernel half-width, in input samples
    int phases_ = 0;       // table entries per input sample
    std::vector<float> table_;
    std::vector<float> history_;    // mono input not yet needed by no output sample
    std::int64_t historyStart_ = 0; // absolute index of history_[0]
    std::int64_t inputCount_ = 0;   // input frames consumed since the stream began
    std::int64_t outputCount_ = 0;  // output frames produced since the stream began
};

} // namespace quillory
