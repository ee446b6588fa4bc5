#include "whisper/Float16.h"
#include "whisper/Kernels.h"
#include "whisper/ThreadPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>

namespace whisper {
namespace {

TEST(WhisperFloat16, EveryHalfValueRoundTrips) {
    for (uint32_t h = 0; h < 0x10000; ++h) {
        const float f = halfToFloat(uint16_t(h));
        if (std::isnan(f)) {
            EXPECT_TRUE(std::isnan(halfToFloat(floatToHalf(f))));
            continue;
        }
        ASSERT_EQ(floatToHalf(f), uint16_t(h)) << h;
    }
}

TEST(WhisperFloat16, RoundsToNearestEven) {
    EXPECT_EQ(floatToHalf(1.0f), 0x3c00);
    EXPECT_EQ(floatToHalf(65504.0f), 0x7bff);
    EXPECT_EQ(floatToHalf(65520.0f), 0x7c00);                     // overflows to infinity
    EXPECT_EQ(floatToHalf(std::ldexp(1.0f, -24)), 0x0001);        // smallest subnormal
    EXPECT_EQ(floatToHalf(std::ldexp(1.0f, -25)), 0x0000);        // tie to even: zero
    EXPECT_EQ(floatToHalf(std::ldexp(3.0f, -25)), 0x0002);        // tie to even: two
    EXPECT_EQ(floatToHalf(1.0f + std::ldexp(1.0f, -11)), 0x3c00); // tie at 1: stays even
    EXPECT_EQ(floatToHalf(-2.0f), 0xc000);
}

TEST(WhisperThreadPool, ParallelForCoversEveryIndexOnce) {
    for (int threads : {1, 3, 8}) {
        ThreadPool pool(threads);
        EXPECT_EQ(pool.size(), threads);
        for (size_t count : {size_t(0), size_t(1), size_t(7), size_t(1000)}) {
            for (size_t grain : {size_t(1), size_t(64)}) {
                std::vector<std::atomic<int>> hits(count);
                pool.parallelFor(count, grain, [&](size_t begin, size_t end) {
                    for (size_t i = begin; i < end; ++i) {
                        hits[i]++;
                    }
                });
                for (size_t i = 0; i < count; ++i) {
                    ASSERT_EQ(hits[i].load(), 1) << threads << " " << count << " " << i;
                }
            }
        }
    }
}

TEST(WhisperKernels, HalfAndFloatProductsAgreeWithPlainSums) {
    std::vector<float> a(1003), b(1003);
    std::vector<uint16_t> ah(a.size());
    for (size_t i = 0; i < a.size(); ++i) {
        a[i] = halfToFloat(floatToHalf(std::sin(float(i) * 0.37f)));
        ah[i] = floatToHalf(a[i]);
        b[i] = std::cos(float(i) * 0.11f);
    }
    for (int64_t n : {0, 5, 8, 33, 1003}) {
        double expected = 0;
        for (int64_t i = 0; i < n; ++i) {
            expected += double(a[size_t(i)]) * b[size_t(i)];
        }
        EXPECT_NEAR(kernels::dot(a.data(), b.data(), n), expected, 1e-3) << n;
        EXPECT_NEAR(kernels::dotHalf(ah.data(), b.data(), n), expected, 1e-3) << n;
    }
    std::vector<float> widened(a.size());
    kernels::halfToFloatRow(ah.data(), widened.data(), int64_t(a.size()));
    EXPECT_EQ(widened, a);
}

} // namespace
} // namespace whisper
