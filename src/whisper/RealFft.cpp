#include "whisper/RealFft.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

namespace whisper {

namespace {

void rootsOfUnity(size_t count, size_t period, std::vector<double>& out) {
    out.resize(2 * count);
    for (size_t j = 0; j < count; ++j) {
        const double angle = -2.0 * std::numbers::pi * double(j) / double(period);
        out[2 * j] = std::cos(angle);
        out[2 * j + 1] = std::sin(angle);
    }
}

} // namespace

RealFft::RealFft(size_t length)
    : n_(length < 2 ? 2 : length & ~size_t(1))
    , half_(n_ / 2) {
    // Radix 4 while it divides, then 2, then odd factors: the small radices have butterflies
    // without general multiplications.
    size_t rest = half_;
    size_t span = 1;
    const auto take = [&](size_t radix) {
        stages_.push_back({radix, span});
        span *= radix;
        rest /= radix;
    };
    while (rest % 4 == 0) {
        take(4);
    }
    while (rest % 2 == 0) {
        take(2);
    }
    for (size_t p = 3; rest > 1; p += 2) {
        while (rest % p == 0) {
            take(p);
        }
    }
    for (const Stage& stage : stages_) {
        maxRadix_ = std::max(maxRadix_, stage.radix);
    }
    rootsOfUnity(half_, half_, twiddle_);
    rootsOfUnity(half_ + 1, n_, unpack_);
}

void RealFft::power(const double* frame, double* power, std::vector<double>& work) const {
    const size_t m = half_;
    work.resize(4 * m + 4 * maxRadix_);
    double* a = work.data();         // current transforms, (re, im) pairs
    double* b = work.data() + 2 * m; // next stage
    double* roots = work.data() + 4 * m;
    double* re = roots + 2 * maxRadix_;
    double* im = re + maxRadix_;
    for (size_t j = 0; j < m; ++j) {
        a[2 * j] = frame[2 * j];
        a[2 * j + 1] = frame[2 * j + 1];
    }
    // Stage invariant: a holds, for each of the m / span interleaved subsequences s of the
    // input (elements s, s + m / span, ...), its transform of length span at a[s * span ...].
    // A stage of radix p joins p of them into transforms of length span * p.
    for (const Stage& stage : stages_) {
        const size_t p = stage.radix;
        const size_t span = stage.span;
        const size_t joined = span * p;
        const size_t count = m / joined; // subsequences after the stage
        const size_t step = m / joined;  // twiddle of (r, k1) is exp(-2 pi i r k1 / joined)
        if (p != 2 && p != 4) {
            for (size_t q = 0; q < p; ++q) {
                roots[2 * q] = twiddle_[2 * (q * (m / p))];
                roots[2 * q + 1] = twiddle_[2 * (q * (m / p)) + 1];
            }
        }
        for (size_t s = 0; s < count; ++s) {
            for (size_t k1 = 0; k1 < span; ++k1) {
                for (size_t r = 0; r < p; ++r) {
                    const double* in = a + 2 * ((s + count * r) * span + k1);
                    const size_t t = 2 * (r * k1 * step);
                    const double wr = twiddle_[t];
                    const double wi = twiddle_[t + 1];
                    re[r] = in[0] * wr - in[1] * wi;
                    im[r] = in[0] * wi + in[1] * wr;
                }
                double* out = b + 2 * (s * joined + k1);
                const size_t stride = 2 * span;
                if (p == 2) {
                    out[0] = re[0] + re[1];
                    out[1] = im[0] + im[1];
                    out[stride] = re[0] - re[1];
                    out[stride + 1] = im[0] - im[1];
                } else if (p == 4) {
                    const double sr = re[0] + re[2], si = im[0] + im[2];
                    const double dr = re[0] - re[2], di = im[0] - im[2];
                    const double tr = re[1] + re[3], ti = im[1] + im[3];
                    const double ur = re[1] - re[3], ui = im[1] - im[3];
                    out[0] = sr + tr;
                    out[1] = si + ti;
                    out[stride] = dr + ui; // (d) + (-i) u
                    out[stride + 1] = di - ur;
                    out[2 * stride] = sr - tr;
                    out[2 * stride + 1] = si - ti;
                    out[3 * stride] = dr - ui; // (d) + i u
                    out[3 * stride + 1] = di + ur;
                } else {
                    for (size_t k2 = 0; k2 < p; ++k2) {
                        double sr = 0;
                        double si = 0;
                        // q = r * k2 mod p, stepped rather than divided.
                        for (size_t r = 0, q = 0; r < p;
                             ++r, q = q + k2 >= p ? q + k2 - p : q + k2) {
                            sr += re[r] * roots[2 * q] - im[r] * roots[2 * q + 1];
                            si += re[r] * roots[2 * q + 1] + im[r] * roots[2 * q];
                        }
                        out[k2 * stride] = sr;
                        out[k2 * stride + 1] = si;
                    }
                }
            }
        }
        std::swap(a, b);
    }
    // Z = transform of z[j] = x[2j] + i x[2j + 1]; the even and odd halves of x are
    // E[k] = (Z[k] + conj Z[m - k]) / 2 and O[k] = (Z[k] - conj Z[m - k]) / 2i, and
    // X[k] = E[k] + exp(-2 pi i k / n) O[k].
    for (size_t k = 0; k <= m; ++k) {
        const size_t kk = k == m ? 0 : k;
        const size_t mk = k == 0 ? 0 : m - k;
        const double zr = a[2 * kk], zi = a[2 * kk + 1];
        const double cr = a[2 * mk], ci = -a[2 * mk + 1];
        const double er = 0.5 * (zr + cr), ei = 0.5 * (zi + ci);
        const double dr = 0.5 * (zr - cr), di = 0.5 * (zi - ci);
        const double orr = di, oi = -dr; // (d) / i
        const double wr = unpack_[2 * k], wi = unpack_[2 * k + 1];
        const double xr = er + (orr * wr - oi * wi);
        const double xi = ei + (orr * wi + oi * wr);
        power[k] = xr * xr + xi * xi;
    }
}

} // namespace whisper
