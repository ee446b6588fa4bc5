// The spectrogram of a recording read in order, a group of frames at a time: the same as that of
// the recording held whole, while only a group's reach of it is ever held.
#include "whisper/MelSpectrogram.h"
#include "whisper/ThreadPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace whisper {
namespace {

constexpr int kMels = 8;
constexpr int kBins = MelSpectrogram::kFftSize / 2 + 1;

// Triangular filters spread over the bins, as a model's filter bank is.
std::vector<float> filterBank() {
    std::vector<float> filters(size_t(kMels) * kBins, 0.0f);
    const int width = kBins / (kMels + 1);
    for (int m = 0; m < kMels; ++m) {
        const int centre = (m + 1) * width;
        for (int k = centre - width; k <= centre + width; ++k) {
            filters[size_t(m) * kBins + size_t(k)] =
                1.0f - float(std::abs(k - centre)) / float(width + 1);
        }
    }
    return filters;
}

// Tones and noise, with a NaN that must count as silence wherever it is read.
std::vector<float> recording(double seconds) {
    std::vector<float> s(size_t(seconds * MelSpectrogram::kSampleRate));
    uint32_t noise = 99;
    for (size_t i = 0; i < s.size(); ++i) {
        noise = noise * 1664525u + 1013904223u;
        s[i] = float(0.4 * std::sin(double(i) * 0.17) + 0.1 * std::sin(double(i) * 0.031) +
                     0.05 * (double(noise >> 8) / double(1 << 24) - 0.5));
    }
    s[s.size() / 3] = std::numeric_limits<float>::quiet_NaN();
    return s;
}

void expectSame(const MelSpectrogram& got, const MelSpectrogram& want) {
    ASSERT_EQ(got.frameCount(), want.frameCount());
    ASSERT_EQ(got.audioFrames(), want.audioFrames());
    for (int m = 0; m < kMels; ++m) {
        for (int f = 0; f < want.frameCount(); ++f) {
            ASSERT_EQ(got.at(m, f), want.at(m, f)) << "band " << m << " frame " << f;
        }
    }
    std::vector<float> a(size_t(kMels) * 10), b(a.size());
    got.window(want.frameCount() - 5, 10, a.data()); // past the end: the floor
    want.window(want.frameCount() - 5, 10, b.data());
    EXPECT_EQ(a, b);
}

TEST(WhisperMelSpectrogram, ARecordingReadInGroupsGivesTheSpectrogramOfTheWhole) {
    ThreadPool pool(2);
    const std::vector<float> filters = filterBank();
    const std::vector<float> samples = recording(2.5);
    const MelSpectrogram whole = MelSpectrogram::compute(samples, filters, kMels, pool);

    for (const int group : {1, 7, 64, MelSpectrogram::kGroupFrames}) {
        SCOPED_TRACE(group);
        size_t given = 0;
        size_t largestAsk = 0;
        // Pieces of an odd size, as a file's reads may come.
        const auto source = [&](float* out, size_t count) {
            largestAsk = std::max(largestAsk, count);
            count = std::min({count, samples.size() - given, size_t(333)});
            std::copy_n(samples.begin() + std::ptrdiff_t(given), count, out);
            given += count;
            return count;
        };
        expectSame(MelSpectrogram::compute(samples.size(), source, filters, kMels, pool, group),
                   whole);
        EXPECT_EQ(given, samples.size());
        // Never more asked for, and so held, than the samples one group of frames reaches.
        EXPECT_LE(largestAsk, size_t(group) * MelSpectrogram::kHop + MelSpectrogram::kFftSize);
    }
}

TEST(WhisperMelSpectrogram, SamplesTheSourceDoesNotGiveCountAsSilence) {
    ThreadPool pool(2);
    const std::vector<float> filters = filterBank();
    const std::vector<float> samples = recording(2.0);
    const size_t given = samples.size() / 2;
    std::vector<float> padded(samples.begin(), samples.begin() + std::ptrdiff_t(given));
    padded.resize(samples.size(), 0.0f);
    size_t at = 0;
    const auto shortSource = [&](float* out, size_t count) {
        count = std::min(count, given - at);
        std::copy_n(samples.begin() + std::ptrdiff_t(at), count, out);
        at += count;
        return count;
    };
    expectSame(MelSpectrogram::compute(samples.size(), shortSource, filters, kMels, pool, 16),
               MelSpectrogram::compute(padded, filters, kMels, pool));
}

} // namespace
} // namespace whisper
