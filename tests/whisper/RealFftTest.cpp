/*
 * Checks the real FFT's power spectrum against a direct DFT sum, bin by bin, for lengths whose
 * factors cover the transform's radixes.
 */
#include "whisper/RealFft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

namespace whisper {
namespace {

// Computes bins 0..n/2 directly, adding x[j]·e^(-2πi·jk/n) and taking the squared magnitude.
// Reducing j·k modulo n keeps the angle within one turn, so large products add no extra rounding
// to the reference.
std::vector<double> plainPower(const std::vector<double>& x) {
    const size_t n = x.size();
    std::vector<double> out(n / 2 + 1);
    for (size_t k = 0; k < out.size(); ++k) {
        std::complex<double> sum = 0;
        for (size_t j = 0; j < n; ++j) {
            sum += x[j] * std::polar(1.0, -2.0 * std::numbers::pi * double(j * k % n) / double(n));
        }
        out[k] = std::norm(sum);
    }
    return out;
}

// Every radix the transform has a butterfly for (4, 2), small odd ones (3, 5, 7) and one larger
// than any fixed-size buffer would hold (17), against the plain sum.
TEST(WhisperRealFft, PowerMatchesThePlainTransform) {
    // The lengths factor as 2, 4, 2·3, 8, 2·7, 16, 2·3·5, 2·17, 2·5·5 and 16·25.
    for (const size_t n : {2u, 4u, 6u, 8u, 14u, 16u, 30u, 34u, 50u, 400u}) {
        std::vector<double> x(n);
        uint32_t noise = uint32_t(n);
        for (size_t j = 0; j < n; ++j) {
            noise = noise * 1664525u + 1013904223u;
            x[j] = std::sin(0.37 * double(j)) + double(noise >> 8) / double(1 << 24) - 0.5;
        }
        const RealFft fft(n);
        ASSERT_EQ(fft.bins(), n / 2 + 1);
        std::vector<double> power(fft.bins());
        std::vector<double> work;
        fft.power(x.data(), power.data(), work);
        const std::vector<double> expected = plainPower(x);
        double scale = 0;
        for (const double p : expected) {
            scale = std::max(scale, p);
        }
        for (size_t k = 0; k < expected.size(); ++k) {
            // The tolerance scales with the largest power, so small bins are held to the precision
            // of the spectrum as a whole.
            EXPECT_NEAR(power[k], expected[k], 1e-12 * scale) << "n " << n << " bin " << k;
        }
    }
}

} // namespace
} // namespace whisper
