#include "whisper/MelSpectrogram.h"

#include "whisper/Error.h"
#include "whisper/Model.h"
#include "whisper/RealFft.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <numbers>

namespace whisper {

namespace {

// Bins [first, last) of a filter row hold all its non-zero weights: the triangular mel filters
// cover a few bins each, and adding the zero products would not change the sums.
struct BinRange {
    int first = 0;
    int last = 0;
};

} // namespace

MelSpectrogram MelSpectrogram::compute(const std::vector<float>& samples, const Model& model,
                                       ThreadPool& pool) {
    return compute(samples, model.melFilters, model.hparams.nMels, pool);
}

MelSpectrogram MelSpectrogram::compute(const std::vector<float>& samples,
                                       const std::vector<float>& filters, int nMels,
                                       ThreadPool& pool) {
    size_t given = 0;
    return compute(
        samples.size(),
        [&](float* out, size_t count) {
            count = std::min(count, samples.size() - given);
            std::copy_n(samples.begin() + std::ptrdiff_t(given), count, out);
            given += count;
            return count;
        },
        filters, nMels, pool);
}

MelSpectrogram MelSpectrogram::compute(size_t sampleCount, const SampleSource& source,
                                       const Model& model, ThreadPool& pool) {
    return compute(sampleCount, source, model.melFilters, model.hparams.nMels, pool);
}

MelSpectrogram MelSpectrogram::compute(size_t sampleCount, const SampleSource& source,
                                       const std::vector<float>& filters, int nMels,
                                       ThreadPool& pool, int groupFrames) {
    constexpr int kBins = kFftSize / 2 + 1;
    if (nMels <= 0 || filters.size() != size_t(nMels) * kBins) {
        throw Error("メルフィルタの大きさが不正です");
    }
    const size_t total = sampleCount + size_t(kWindowSamples);
    MelSpectrogram mel;
    mel.nMels_ = nMels;
    mel.nFrames_ = int(total / kHop);
    mel.audioFrames_ = int(sampleCount / kHop);
    mel.data_.resize(size_t(nMels) * size_t(mel.nFrames_));

    // The samples of the frames being transformed: [held, held + buffer.size()).
    std::vector<float> buffer;
    size_t held = 0;
    // Centred frames: the padded signal starts with a reflection of its first 200 samples.
    const size_t half = kFftSize / 2;
    auto sampleAt = [&](int64_t i) -> double {
        if (i < 0) {
            i = -i;
        }
        if (size_t(i) < held || size_t(i) >= held + buffer.size()) {
            return 0.0;
        }
        // A NaN or infinity would poison every frame it touches and the normalisation of the
        // whole recording; the WAV reader drops them the same way.
        const float v = buffer[size_t(i) - held];
        return std::isfinite(v) ? double(v) : 0.0;
    };

    static const RealFft transform(kFftSize);
    static const std::vector<double> hann = [] {
        std::vector<double> w(kFftSize);
        for (int i = 0; i < kFftSize; ++i) {
            w[size_t(i)] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / kFftSize);
        }
        return w;
    }();
    std::vector<BinRange> ranges(static_cast<size_t>(nMels));
    for (int m = 0; m < nMels; ++m) {
        const float* row = filters.data() + size_t(m) * kBins;
        BinRange& r = ranges[size_t(m)];
        for (int k = 0; k < kBins; ++k) {
            if (row[k] != 0.0f) {
                r.first = r.last == 0 ? k : r.first;
                r.last = k + 1;
            }
        }
    }

    // Frames whose window starts past the last sample lie wholly in the trailing silence (most
    // frames of a short recording): every band is the logarithm of the floor, as the transform
    // would give. Only the frames before them are transformed, split evenly over the threads.
    const int frames = mel.nFrames_;
    const int live =
        int(std::min<int64_t>(frames, (int64_t(sampleCount) + int64_t(half) + kHop - 1) / kHop));
    const double silent = std::log10(std::max(0.0, 1e-10));
    if (live < frames) {
        for (int m = 0; m < nMels; ++m) {
            float* band = mel.data_.data() + size_t(m) * size_t(frames);
            std::fill(band + live, band + frames, float(silent));
        }
    }
    std::mutex maxMutex;
    double globalMax = live < frames ? silent : -INFINITY;
    // Transforms frames [first, last), split evenly over the threads.
    auto transformFrames = [&](int first, int last) {
        pool.parallelFor(size_t(last - first), 8, [&](size_t begin, size_t end) {
            std::vector<double> frame(kFftSize), power(kBins), work;
            double localMax = -INFINITY;
            for (size_t f = size_t(first) + begin; f < size_t(first) + end; ++f) {
                const int64_t start = int64_t(f) * kHop - int64_t(half);
                for (int i = 0; i < kFftSize; ++i) {
                    frame[size_t(i)] = sampleAt(start + i) * hann[size_t(i)];
                }
                transform.power(frame.data(), power.data(), work);
                for (int m = 0; m < nMels; ++m) {
                    const float* row = filters.data() + size_t(m) * kBins;
                    const BinRange r = ranges[size_t(m)];
                    double sum = 0;
                    for (int k = r.first; k < r.last; ++k) {
                        sum += double(row[k]) * power[size_t(k)];
                    }
                    const double v = std::log10(std::max(sum, 1e-10));
                    localMax = std::max(localMax, v);
                    mel.data_[size_t(m) * size_t(frames) + f] = float(v);
                }
            }
            std::lock_guard lock(maxMutex);
            globalMax = std::max(globalMax, localMax);
        });
    };
    // A group of frames at a time, with the samples they reach read in and those before them
    // let go.
    const int group = std::max(1, groupFrames);
    for (int first = 0; first < live; first += group) {
        const int last = std::min(live, first + group);
        // From the start of the group's first frame (the reflection the first frames use lies
        // within their reach) to the end of its last one.
        const size_t from = size_t(std::max<int64_t>(0, int64_t(first) * kHop - int64_t(half)));
        const size_t to = std::min(sampleCount, size_t(int64_t(last - 1) * kHop + int64_t(half)));
        const size_t drop = std::min(buffer.size(), from - held);
        buffer.erase(buffer.begin(), buffer.begin() + std::ptrdiff_t(drop));
        held += drop;
        while (held + buffer.size() < to) {
            const size_t at = buffer.size();
            buffer.resize(to - held);
            const size_t got = source(buffer.data() + at, buffer.size() - at);
            buffer.resize(at + std::min(got, buffer.size() - at));
            if (got == 0) {
                break; // the rest of the recording counts as silence
            }
        }
        transformFrames(first, last);
    }

    const float floorValue = float(globalMax - 8.0);
    pool.parallelFor(mel.data_.size(), 65536, [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) {
            mel.data_[i] = (std::max(mel.data_[i], floorValue) + 4.0f) / 4.0f;
        }
    });
    mel.floor_ = (std::max(float(-10.0), floorValue) + 4.0f) / 4.0f;
    return mel;
}

void MelSpectrogram::window(int start, int count, float* out) const {
    for (int m = 0; m < nMels_; ++m) {
        for (int i = 0; i < count; ++i) {
            const int f = start + i;
            out[size_t(m) * size_t(count) + size_t(i)] = f >= 0 && f < nFrames_ ? at(m, f) : floor_;
        }
    }
}

} // namespace whisper
