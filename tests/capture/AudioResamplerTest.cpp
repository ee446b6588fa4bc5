// Conversion of captured audio to 16 kHz mono.
#include "common/AudioResampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

using namespace quillory;

namespace {

std::vector<float> sine(double rate, double frequency, double amplitude, std::size_t frames) {
    std::vector<float> out(frames);
    for (std::size_t i = 0; i < frames; ++i)
        out[i] = static_cast<float>(amplitude *
                                    std::sin(2 * M_PI * frequency * static_cast<double>(i) / rate));
    return out;
}

// Amplitude of the component at `frequency` over samples [from, to).
double amplitudeAt(const std::vector<float>& s, double rate, double frequency, std::size_t from,
                   std::size_t to) {
    double re = 0, im = 0;
    for (std::size_t i = from; i < to; ++i) {
        const double phase = 2 * M_PI * frequency * static_cast<double>(i) / rate;
        re += s[i] * std::cos(phase);
        im += s[i] * std::sin(phase);
    }
    return 2 * std::hypot(re, im) / static_cast<double>(to - from);
}

// Converts `input` (mono) in buffers of `chunk` frames (0: random sizes), then flushes.
std::vector<float> convert(double rate, const std::vector<float>& input, std::size_t chunk) {
    AudioResampler resampler(rate, 1);
    std::vector<float> out;
    std::mt19937 random(7);
    for (std::size_t at = 0; at < input.size();) {
        const std::size_t n =
            std::min(input.size() - at, chunk ? chunk : std::size_t(1 + random() % 3000));
        const float* channel = input.data() + at;
        resampler.process(&channel, static_cast<int>(n), out);
        at += n;
    }
    resampler.flush(out);
    return out;
}

} // namespace

TEST(AudioResampler, KeepsFrequencyAndAmplitudeOfCommonRates) {
    for (const double rate : {48000.0, 44100.0, 32000.0, 22050.0, 8000.0}) {
        const double seconds = 1.0;
        const auto input = sine(rate, 1000, 0.5, static_cast<std::size_t>(rate * seconds));
        const auto out = convert(rate, input, 2048);
        SCOPED_TRACE(rate);
        // Away from the edges, the 1 kHz tone is all there is.
        const std::size_t from = 800, to = out.size() - 800;
        EXPECT_NEAR(amplitudeAt(out, 16000, 1000, from, to), 0.5, 0.005);
        EXPECT_LT(amplitudeAt(out, 16000, 1100, from, to), 0.01);
        EXPECT_LT(amplitudeAt(out, 16000, 900, from, to), 0.01);
    }
}

TEST(AudioResampler, OutputLengthWithinOneFrameOfTheIdeal) {
    for (const double rate : {48000.0, 44100.0, 22050.0, 8000.0, 16000.0}) {
        for (const std::size_t frames :
             {std::size_t(1), std::size_t(2048), std::size_t(44100), std::size_t(100003)}) {
            const auto out = convert(rate, std::vector<float>(frames, 0.1f), 0);
            const double ideal = static_cast<double>(frames) * 16000 / rate;
            EXPECT_LE(std::abs(static_cast<double>(out.size()) - ideal), 1.0)
                << rate << " Hz, " << frames << " frames";
        }
    }
}

TEST(AudioResampler, BufferSizesDoNotChangeTheResult) {
    // Every input frame is used exactly once: chopped input equals one pass.
    for (const double rate : {48000.0, 44100.0}) {
        const auto input = sine(rate, 440, 0.3, 30000);
        const auto whole = convert(rate, input, input.size());
        for (const std::size_t chunk : {std::size_t(0), std::size_t(1), std::size_t(2048),
                                        std::size_t(1024), std::size_t(441)}) {
            const auto chopped = convert(rate, input, chunk);
            ASSERT_EQ(chopped.size(), whole.size()) << chunk;
            for (std::size_t i = 0; i < whole.size(); ++i)
                ASSERT_NEAR(chopped[i], whole[i], 1e-6f) << "frame " << i << " chunk " << chunk;
        }
    }
}

TEST(AudioResampler, NoRepeatedOrSkippedFramesOnARamp) {
    // A slow ramp converts into a strictly rising sequence with an even step: a frame used twice
    // would show as a flat step, a skipped one as a double step.
    const double rate = 48000;
    std::vector<float> ramp(48000);
    for (std::size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = static_cast<float>(i) / 48000.0f;
    const auto out = convert(rate, ramp, 2048);
    const float step = 3.0f / 48000.0f;
    for (std::size_t i = 200; i + 200 < out.size(); ++i)
        ASSERT_NEAR(out[i] - out[i - 1], step, step * 0.1f) << i;
}

TEST(AudioResampler, RemovesWhatSixteenKilohertzCannotCarry) {
    // 10 kHz is above the output's Nyquist frequency: it must not fold back to 6 kHz.
    const auto input = sine(48000, 10000, 0.5, 48000);
    const auto out = convert(48000, input, 2048);
    EXPECT_LT(amplitudeAt(out, 16000, 6000, 800, out.size() - 800), 0.001);
    double energy = 0;
    for (std::size_t i = 800; i + 800 < out.size(); ++i)
        energy += out[i] * out[i];
    EXPECT_LT(std::sqrt(energy / static_cast<double>(out.size() - 1600)), 0.001);
}

TEST(AudioResampler, AveragesChannelsAndPassesSixteenKilohertzThrough) {
    AudioResampler resampler(16000, 2);
    std::vector<float> left{0.2f, 0.4f, -1.0f}, right{0.0f, 0.4f, 1.0f};
    const float* channels[] = {left.data(), right.data()};
    std::vector<float> out;
    resampler.process(channels, 3, out);
    resampler.flush(out);
    EXPECT_EQ(out, (std::vector<float>{0.1f, 0.4f, 0.0f}));
}
