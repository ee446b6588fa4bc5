#include "whisper/MelSpectrogram.h"

#include "whisper/Error.h"
#include "whisper/Model.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <mutex>
#include <numbers>

namespace whisper {

namespace {

using Complex = std::complex<double>;

// Mixed-radix decimation in time for the 400-point transform (2^4 * 5^2): each level splits by
// its smallest prime factor. twiddle[j] = exp(-2 pi i j / N) for the top size N.
void fft(const Complex* in, size_t stride, size_t n, Complex* out, const std::vector<Complex>& tw,
         size_t twStep, Complex* scratch) {
    if (n == 1) {
        out[0] = in[0];
        return;
    }
    size_t p = 2;
    while (n % p != 0) {
        ++p;
    }
    const size_t m = n / p;
    // Sub-transforms of the p interleaved sequences land in scratch[r * m + k].
    for (size_t r = 0; r < p; ++r) {
        fft(in + r * stride, stride * p, m, scratch + r * m, tw, twStep * p, out);
    }
    const size_t topN = tw.size();
    for (size_t k = 0; k < n; ++k) {
        Complex sum = 0;
        for (size_t r = 0; r < p; ++r) {
            sum += scratch[r * m + (k % m)] * tw[(r * k * twStep) % topN];
        }
        out[k] = sum;
    }
}

} // namespace

MelSpectrogram MelSpectrogram::compute(const std::vector<float>& samples, const Model& model,
                                       ThreadPool& pool) {
    return compute(samples, model.melFilters, model.hparams.nMels, pool);
}

MelSpectrogram MelSpectrogram::compute(const std::vector<float>& samples,
                                       const std::vector<float>& filters, int nMels,
                                       ThreadPool& pool) {
    constexpr int kBins = kFftSize / 2 + 1;
    if (nMels <= 0 || filters.size() != size_t(nMels) * kBins) {
        throw Error("メルフィルタの大きさが不正です");
    }
    const size_t total = samples.size() + size_t(kWindowSamples);
    MelSpectrogram mel;
    mel.nMels_ = nMels;
    mel.nFrames_ = int(total / kHop);
    mel.audioFrames_ = int(samples.size() / kHop);
    mel.data_.assign(size_t(nMels) * size_t(mel.nFrames_), 0.0f);

    // Centred frames: the padded signal starts with a reflection of its first 200 samples.
    const size_t half = kFftSize / 2;
    auto sampleAt = [&](int64_t i) -> double {
        if (i < 0) {
            i = -i;
        }
        if (size_t(i) >= samples.size()) {
            return 0.0;
        }
        // A NaN or infinity would poison every frame it touches and the normalisation of the
        // whole recording; the WAV reader drops them the same way.
        const float v = samples[size_t(i)];
        return std::isfinite(v) ? double(v) : 0.0;
    };

    std::vector<double> hann(kFftSize);
    for (int i = 0; i < kFftSize; ++i) {
        hann[size_t(i)] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / kFftSize);
    }
    std::vector<Complex> tw(kFftSize);
    for (int j = 0; j < kFftSize; ++j) {
        tw[size_t(j)] = std::polar(1.0, -2.0 * std::numbers::pi * j / kFftSize);
    }

    const int frames = mel.nFrames_;
    std::mutex maxMutex;
    double globalMax = -INFINITY;
    pool.parallelFor(size_t(frames), 32, [&](size_t begin, size_t end) {
        std::vector<Complex> in(kFftSize), out(kFftSize), scratch(kFftSize);
        std::vector<double> power(kBins);
        double localMax = -INFINITY;
        for (size_t f = begin; f < end; ++f) {
            const int64_t start = int64_t(f) * kHop - int64_t(half);
            if (start >= int64_t(samples.size())) {
                // Wholly in the trailing silence (most frames of a short recording): every band
                // is the logarithm of the floor, as the transform would give.
                const double silent = std::log10(std::max(0.0, 1e-10));
                for (int m = 0; m < nMels; ++m) {
                    mel.data_[size_t(m) * size_t(frames) + f] = float(silent);
                }
                localMax = std::max(localMax, silent);
                continue;
            }
            for (int i = 0; i < kFftSize; ++i) {
                in[size_t(i)] = sampleAt(start + i) * hann[size_t(i)];
            }
            fft(in.data(), 1, kFftSize, out.data(), tw, 1, scratch.data());
            for (int k = 0; k < kBins; ++k) {
                power[size_t(k)] = std::norm(out[size_t(k)]);
            }
            for (int m = 0; m < nMels; ++m) {
                const float* row = filters.data() + size_t(m) * kBins;
                double sum = 0;
                for (int k = 0; k < kBins; ++k) {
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
