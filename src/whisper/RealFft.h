#pragma once

#include <cstddef>
#include <vector>

namespace whisper {

// Power spectrum of real frames of one fixed even length, in double precision. The frame is
// packed into a complex sequence of half the length (even samples real, odd samples imaginary),
// transformed by a self-sorting mixed-radix FFT whose twiddle factors are computed once, and
// unpacked into the n / 2 + 1 bins of the real transform. Every spectrogram frame goes through
// one of these, so the per-frame work is a few thousand multiply-adds with no allocation.
class RealFft {
public:
    // length: even and at least 2; its half may have any factors (small ones are fast).
    explicit RealFft(size_t length);

    size_t length() const { return n_; }
    size_t bins() const { return n_ / 2 + 1; }

    // power[k] = |sum_j frame[j] exp(-2 pi i j k / n)|^2 for k in [0, bins()). `work` is the
    // caller's scratch (resized as needed), so that threads can share one RealFft.
    void power(const double* frame, double* power, std::vector<double>& work) const;

private:
    struct Stage {
        size_t radix;
        size_t span; // length of the transforms the stage combines
    };

    size_t n_;
    size_t half_;
    std::vector<Stage> stages_;
    size_t maxRadix_ = 1;
    std::vector<double> twiddle_; // exp(-2 pi i j / half), j < half, as (re, im) pairs
    std::vector<double> unpack_;  // exp(-2 pi i k / n), k <= half, as (re, im) pairs
};

} // namespace whisper
