/*
 * Mixes captured audio to mono and changes its sample rate with a Kaiser-windowed sinc filter, one
 * buffer at a time. The constructor tabulates the kernel at kPhases points per input sample;
 * process() appends each buffer's channel mean to a history, then produce() emits each output
 * frame whose whole kernel span has arrived and trims input no later frame reaches. flush() emits
 * the rest up to the exact output length, treating input past the end as silence, and resets for
 * the next stream. Equal rates skip filtering entirely.
 */
#include "common/AudioResampler.h"

#include <algorithm>
#include <cmath>

namespace quillory {

namespace {

// E.g. 48000 to 16000 gives a cut-off of 0.46 × 16000 = 7360 Hz, below the output's 8000 Hz limit.
constexpr double kCutoffFraction = 0.46; // of the lower rate; leaves a transition band
constexpr double kZeroCrossings = 16;    // each side of the kernel
constexpr double kKaiserBeta = 8.6;      // about 90 dB stop-band attenuation
// Table entries per input sample; kernel() interpolates linearly between neighbours.
constexpr int kPhases = 256;

// Power series of the modified Bessel function of order 0: each term is the previous one times
// (x²/4)/k², stopping once it falls below 1e-12 of the sum or after 49 terms.
double besselI0(double x) {
    double sum = 1, term = 1;
    const double q = x * x / 4;
    for (int k = 1; k < 50; ++k) {
        term *= q / (k * k);
        sum += term;
        if (term < sum * 1e-12)
            break;
    }
    return sum;
}

} // namespace

// Rates are rounded to whole numbers and kept at least 1, and channels at least 1, so the integer
// position arithmetic in produce() never divides by zero.
AudioResampler::AudioResampler(double inputRate, int inputChannels, double outputRate)
    : inRate_(std::max<std::int64_t>(1, std::llround(inputRate)))
    , outRate_(std::max<std::int64_t>(1, std::llround(outputRate)))
    , channels_(std::max(1, inputChannels)) {
    // Cut-off relative to the input rate, in cycles per input sample.
    const double cutoff = kCutoffFraction * static_cast<double>(std::min(inRate_, outRate_)) /
                          static_cast<double>(inRate_);
    // Half the kernel's length in input samples; e.g. 48000 to 16000: cutoff = 7360/48000 ≈
    // 0.1533, so halfWidth ≈ 16/0.3067 ≈ 52.17 samples each side.
    halfWidth_ = kZeroCrossings / (2 * cutoff);
    phases_ = kPhases;
    // Covers offsets from -halfWidth to +halfWidth in kPhases steps, plus two so kernel() can read
    // index+1 at the far edge; e.g. halfWidth 52.17 gives ceil(26713.04) + 2 = 26716 entries.
    const int entries = static_cast<int>(std::ceil(2 * halfWidth_ * phases_)) + 2;
    table_.resize(static_cast<std::size_t>(entries));
    const double norm = besselI0(kKaiserBeta);
    for (int i = 0; i < entries; ++i) {
        const double t = static_cast<double>(i) / phases_ - halfWidth_;
        const double r = t / halfWidth_;
        // Entries past the window's ends, which the padding reaches, are zero.
        if (std::abs(r) > 1) {
            table_[static_cast<std::size_t>(i)] = 0;
            continue;
        }
        const double x = 2 * cutoff * t;
        const double sinc = x == 0 ? 1.0 : std::sin(M_PI * x) / (M_PI * x);
        const double window = besselI0(kKaiserBeta * std::sqrt(1 - r * r)) / norm;
        // Scaled by 2 × cutoff so the taps around any output frame sum to about 1, keeping a
        // constant input at its level.
        table_[static_cast<std::size_t>(i)] = static_cast<float>(2 * cutoff * sinc * window);
    }
}

// Maps an offset in input samples to a table position and interpolates linearly; offsets outside
// the table give 0.
float AudioResampler::kernel(double offset) const {
    const double u = (offset + halfWidth_) * phases_;
    if (u < 0)
        return 0;
    const auto index = static_cast<std::size_t>(u);
    if (index + 1 >= table_.size())
        return 0;
    const auto frac = static_cast<float>(u - static_cast<double>(index));
    return table_[index] + (table_[index + 1] - table_[index]) * frac;
}

void AudioResampler::process(const AudioPCMBuffer& buffer, std::vector<float>& out) {
    if (!buffer.floatChannelData || buffer.frameLength <= 0)
        return;
    process(buffer.floatChannelData, buffer.frameLength, out);
}

void AudioResampler::process(const float* const* channels, int frameCount,
                             std::vector<float>& out) {
    if (frameCount <= 0)
        return;
    // history_ holds mono input from absolute frame historyStart_ on; new frames go at its end.
    const std::size_t first = history_.size();
    history_.resize(first + static_cast<std::size_t>(frameCount));
    const float scale = 1.0f / static_cast<float>(channels_);
    for (int i = 0; i < frameCount; ++i) {
        float sum = 0;
        for (int c = 0; c < channels_; ++c)
            sum += channels[c][i];
        // One channel is copied as is; more are averaged, e.g. two channels at 0.5 and -0.1 give
        // 0.2.
        history_[first + static_cast<std::size_t>(i)] = channels_ == 1 ? sum : sum * scale;
    }
    inputCount_ += frameCount;
    if (inRate_ == outRate_) {
        // Same rate: the mono mix is the output, untouched.
        out.insert(out.end(), history_.begin(), history_.end());
        outputCount_ = inputCount_;
        // The whole history has been emitted, so it is dropped and its start moved to the end.
        historyStart_ = inputCount_;
        history_.clear();
        return;
    }
    produce(out, false);
}

void AudioResampler::flush(std::vector<float>& out) {
    // At equal rates process() has already emitted everything.
    if (inRate_ != outRate_)
        produce(out, true);
    reset();
}

// Ceiling division; e.g. 1000 input frames at 48000 to 16000 give (16000000 + 47999)/48000 = 334
// frames, the last at input time 999.
std::int64_t AudioResampler::outputFramesFor(std::int64_t inputFrames) const {
    // Output frame k sits at input time k * in / out; every k with a time before the end counts.
    return (inputFrames * outRate_ + inRate_ - 1) / inRate_;
}

void AudioResampler::reset() {
    history_.clear();
    historyStart_ = 0;
    inputCount_ = 0;
    outputCount_ = 0;
}

void AudioResampler::produce(std::vector<float>& out, bool final) {
    // A running call has no limit and stops on missing input; the final call stops at the exact
    // output length.
    const std::int64_t total = final ? outputFramesFor(inputCount_) : -1;
    const auto reach = static_cast<std::int64_t>(std::ceil(halfWidth_));
    while (true) {
        if (final && outputCount_ >= total)
            break;
        // Exact position of the next output frame in input samples: whole part and fraction.
        const std::int64_t scaled = outputCount_ * inRate_;
        // Integer arithmetic keeps positions exact over long streams; e.g. 44100 to 16000, output
        // frame 1: scaled 44100, whole 2, frac 12100/16000 = 0.75625.
        const std::int64_t whole = scaled / outRate_;
        const double frac = static_cast<double>(scaled % outRate_) / static_cast<double>(outRate_);
        const std::int64_t lastNeeded = whole + reach;
        // A running call waits until the input ceil(halfWidth) beyond the centre has arrived, so
        // every frame it emits sees its full kernel.
        if (!final && lastNeeded >= inputCount_)
            break;
        const double centre = static_cast<double>(whole) + frac;
        // Clamping to historyStart_ and to the last input treats samples before the stream's
        // start, and past its end in the final call, as silence.
        const std::int64_t from = std::max(whole - reach, historyStart_);
        const std::int64_t to = std::min(lastNeeded, inputCount_ - 1);
        float sum = 0;
        for (std::int64_t i = from; i <= to; ++i)
            sum += history_[static_cast<std::size_t>(i - historyStart_)] *
                   kernel(static_cast<double>(i) - centre);
        out.push_back(sum);
        ++outputCount_;
    }
    // Drop input that no later output frame reaches.
    const std::int64_t nextWhole = outputCount_ * inRate_ / outRate_;
    // The next frame's window starts reach samples before its whole position, so everything
    // earlier is no longer needed.
    const std::int64_t keepFrom = std::max<std::int64_t>(historyStart_, nextWhole - reach);
    // Clamped to the history's size so a keep position beyond the stored input drops no more than
    // exists.
    const auto drop = static_cast<std::size_t>(std::min<std::int64_t>(
        keepFrom - historyStart_, static_cast<std::int64_t>(history_.size())));
    if (drop > 0) {
        history_.erase(history_.begin(), history_.begin() + static_cast<std::ptrdiff_t>(drop));
        historyStart_ += static_cast<std::int64_t>(drop);
    }
}

} // namespace quillory
