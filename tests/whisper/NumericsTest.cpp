/*
 * Checks the numeric building blocks against plain reference computations: half-precision
 * conversion both ways, the thread pool's loop splitting, width control and core counting, the
 * vector kernels, and the decoding of two block-quantized row formats. Every input comes from a
 * deterministic sine, cosine or linear-congruential sequence, so any failure reproduces exactly.
 * Expected sums are built in double and compared with a tolerance wherever the kernels may add in
 * a different order. Results that must match to the bit use exact equality: conversions, arg-max,
 * the fused products against separate ones, and log-sum-exp with and without a given maximum.
 */
#include "TestFiles.h"
#include "whisper/Float16.h"
#include "whisper/Kernels.h"
#include "whisper/Matrix.h"
#include "whisper/Quantized.h"
#include "whisper/ThreadPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace whisper {
namespace {

// Each of the 65536 half bit patterns is widened and narrowed back. Every non-NaN pattern,
// including both zeros, the subnormals and both infinities, must come back with its exact bits. A
// NaN only has to stay some NaN, because the test does not pin its payload bits.
TEST(WhisperFloat16, EveryHalfValueRoundTrips) {
    // The counter is uint32_t because a uint16_t could never reach 0x10000, and the loop would
    // never end.
    for (uint32_t h = 0; h < 0x10000; ++h) {
        const float f = halfToFloat(uint16_t(h));
        if (std::isnan(f)) {
            EXPECT_TRUE(std::isnan(halfToFloat(floatToHalf(f))));
            continue;
        }
        ASSERT_EQ(floatToHalf(f), uint16_t(h)) << h;
    }
}

// 2^-25 lies exactly halfway between zero and the smallest subnormal 2^-24, and 3·2^-25 lies
// halfway between one and two subnormal units, so only ties-to-even gives 0 and 2. Near 1 the half
// step is 2^-10, so 1+2^-11 is a tie that rounds back down to the even 1.0. 65520 lies halfway
// between 65504, the largest finite half, and 65536, which is out of range, so rounding to even
// goes up into infinity.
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

// Loops over pool widths, empty, single, odd and large counts, and two grain sizes. One atomic
// counter per index catches both gaps and overlaps between the [begin, end) chunks, even when the
// chunks run on different threads. A count of 0 checks that the pool hands out nothing.
TEST(WhisperThreadPool, ParallelForCoversEveryIndexOnce) {
    for (int threads : {1, 3, 8}) {
        ThreadPool pool(threads);
        EXPECT_EQ(pool.size(), threads);
        for (size_t count : {size_t(0), size_t(1), size_t(7), size_t(1000)}) {
            for (size_t grain : {size_t(1), size_t(64)}) {
                // vector(count) value-initializes its elements, so every counter starts at zero,
                // and the vector is never resized.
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

// Count, grain and active width vary independently from round to round. For example, round 10
// gives count 11, grain 1 + 70 % 9 = 8 and 3 active threads.
TEST(WhisperThreadPool, BackToBackLoopsOfChangingWidthStayExact) {
    // Workers that sat out a narrow loop must neither miss nor repeat a part of the next one.
    ThreadPool pool(8);
    std::vector<std::atomic<int>> hits(64);
    for (int round = 0; round < 400; ++round) {
        const size_t count = size_t(1 + round % 64);
        const size_t grain = size_t(1 + (round * 7) % 9);
        pool.setActiveThreads(1 + round % 8);
        // All 64 counters are reset and all 64 are checked. An index at or past count that a
        // leftover worker touched would therefore show up as a nonzero count.
        for (auto& h : hits) {
            h = 0;
        }
        pool.parallelFor(count, grain, [&](size_t begin, size_t end) {
            for (size_t i = begin; i < end; ++i) {
                hits[i]++;
            }
        });
        for (size_t i = 0; i < hits.size(); ++i) {
            ASSERT_EQ(hits[i].load(), i < count ? 1 : 0) << round << " " << i;
        }
    }
    // The width is clamped into the pool's range: 0 becomes 1 and 99 becomes the pool size of 8.
    pool.setActiveThreads(0);
    EXPECT_EQ(pool.activeThreads(), 1);
    pool.setActiveThreads(99);
    EXPECT_EQ(pool.activeThreads(), 8);
}

// Builds a cpuN/topology tree in a temp folder and counts physical cores as distinct (package,
// core) pairs among the online processors. Here (0,0) comes from cpu0 and cpu2, (0,1) from cpu1
// and cpu3, and (1,0) from cpu4 and cpu5. cpu6 is offline, so the count is 3. The cpufreq and
// cpuidle folders start with "cpu" but must not be read as processors.
TEST(WhisperThreadPool, CountsPhysicalCoresNotHardwareThreads) {
    test::TempFolder root;
    auto cpu = [&](int id, int package, int core, int online) {
        const std::filesystem::path dir = root.path() / ("cpu" + std::to_string(id));
        std::filesystem::create_directories(dir / "topology");
        std::ofstream(dir / "topology" / "physical_package_id") << package << "\n";
        std::ofstream(dir / "topology" / "core_id") << core << "\n";
        // A negative online value writes no online file, and the expected count of 3 shows that
        // such a processor (cpu0) still counts as online.
        if (online >= 0) {
            std::ofstream(dir / "online") << online << "\n";
        }
    };
    // An empty folder gives 0, and so does a path that does not exist (checked further down).
    EXPECT_EQ(ThreadPool::physicalCores(root.path().string()), 0);
    // Two packages of two cores with two hardware threads each, one core offline on package 1.
    cpu(0, 0, 0, -1);
    cpu(1, 0, 1, 1);
    cpu(2, 0, 0, 1);
    cpu(3, 0, 1, 1);
    cpu(4, 1, 0, 1);
    cpu(5, 1, 0, 1);
    cpu(6, 1, 1, 0);
    std::filesystem::create_directories(root.path() / "cpufreq"); // not a processor
    std::filesystem::create_directories(root.path() / "cpuidle");
    EXPECT_EQ(ThreadPool::physicalCores(root.path().string()), 3);
    EXPECT_EQ(ThreadPool::physicalCores(root.file("missing")), 0);

    // The default thread count is only bounded here: at least 1, at most kMaxDefaultThreads and at
    // most the hardware thread count. A default-constructed pool uses that count.
    const int chosen = ThreadPool::defaultThreads();
    EXPECT_GE(chosen, 1);
    EXPECT_LE(chosen, ThreadPool::kMaxDefaultThreads);
    EXPECT_LE(chosen, ThreadPool::hardwareThreads());
    EXPECT_EQ(ThreadPool().size(), chosen);
}

TEST(WhisperKernels, HalfAndFloatProductsAgreeWithPlainSums) {
    std::vector<float> a(1003), b(1003);
    std::vector<uint16_t> ah(a.size());
    for (size_t i = 0; i < a.size(); ++i) {
        // a is rounded through half first, so the float and half copies hold identical values and
        // one double sum is the expected result for both dot products.
        a[i] = halfToFloat(floatToHalf(std::sin(float(i) * 0.37f)));
        ah[i] = floatToHalf(a[i]);
        b[i] = std::cos(float(i) * 0.11f);
    }
    // The lengths cover empty, shorter than 8, exactly 8, just past 32 and a long row with a
    // ragged tail.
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
    // Widening half to float is exact, so exact equality is required.
    EXPECT_EQ(widened, a);

    // Weighted sums along the rows of an f16 block (the cross attention's scores), with widths
    // that take the 32-wide, 8-wide and scalar paths.
    for (const auto& [rows, length] :
         {std::pair{int64_t(3), int64_t(256)}, std::pair{int64_t(20), int64_t(45)},
          std::pair{int64_t(5), int64_t(7)}}) {
        // The output is prefilled with NaN, so any element the kernel fails to write fails the
        // comparison.
        std::vector<float> out(size_t(length), NAN);
        kernels::weightedSumOfHalfRows(ah.data(), rows, length, b.data(), out.data());
        for (int64_t j = 0; j < length; ++j) {
            double expected = 0;
            for (int64_t r = 0; r < rows; ++r) {
                // ah is read as a row-major rows x length block with one weight b[r] per row. For
                // example, rows 3 and length 256 give out[j] = a[j]·b[0] + a[256+j]·b[1] +
                // a[512+j]·b[2]. Each block fits in the first 1003 values: 768, 900 and 35
                // entries.
                expected += double(a[size_t(r * length + j)]) * b[size_t(r)];
            }
            EXPECT_NEAR(out[size_t(j)], expected, 1e-4) << rows << " x " << length << " " << j;
        }
    }

    // The row conversion rounds like the scalar one, ties to even included.
    std::vector<float> values = b;
    // The extra values are rounding edge cases. 1+2^-11 is a tie that goes down to 1.0. 1+3·2^-11
    // is a tie between mantissas 1 and 2 that goes up to the even 1+2^-9. -2-2^-10 is a tie at a
    // half step of 2^-9 that goes back to -2. 65504 is the largest finite half. 1e-7 is subnormal
    // in half. The two zeros keep their sign.
    values.insert(values.end(), {1.0f + 0x1p-11f, 1.0f + 3 * 0x1p-11f, -2.0f - 0x1p-10f, 65504.0f,
                                 1e-7f, 0.0f, -0.0f});
    // Compares a short 3-element row and the full list, so the edge cases at the end are converted
    // after many full-width chunks.
    for (int64_t n : {int64_t(3), int64_t(values.size())}) {
        std::vector<uint16_t> rounded(values.size(), 0xffff);
        kernels::floatToHalfRow(values.data(), n, rounded.data());
        for (int64_t i = 0; i < n; ++i) {
            EXPECT_EQ(rounded[size_t(i)], floatToHalf(values[size_t(i)])) << values[size_t(i)];
        }
    }
}

TEST(WhisperKernels, RowHelpersMatchPlainLoops) {
    // The lengths fall around multiples of 8: under, exactly one, a ragged 29, and exactly 64.
    for (int64_t n : {1, 7, 8, 29, 64}) {
        std::vector<float> x(static_cast<size_t>(n)), y(static_cast<size_t>(n));
        for (int64_t i = 0; i < n; ++i) {
            x[size_t(i)] = std::sin(float(i) * 0.7f) * 3.0f;
            y[size_t(i)] = std::cos(float(i) * 0.2f);
        }
        std::vector<float> expected = y;
        for (int64_t i = 0; i < n; ++i) {
            expected[size_t(i)] += 0.25f * x[size_t(i)];
        }
        // addScaled adds the scale times x into y in place, matching expected[i] = y[i] +
        // 0.25·x[i].
        kernels::addScaled(y.data(), x.data(), 0.25f, n);
        for (int64_t i = 0; i < n; ++i) {
            EXPECT_NEAR(y[size_t(i)], expected[size_t(i)], 1e-6) << n << " " << i;
        }

        const float top = *std::max_element(x.begin(), x.end());
        EXPECT_EQ(kernels::maxOf(x.data(), n), top) << n;
        // argMax must agree with std::max_element, which returns the first of equal maxima.
        EXPECT_EQ(kernels::argMax(x.data(), n), std::max_element(x.begin(), x.end()) - x.begin())
            << n;
        double sum = 0;
        std::vector<float> shifted = x;
        for (float& v : shifted) {
            v = std::exp(v - top);
            sum += v;
        }
        // expShiftInPlace replaces each x with exp(x - top) and returns the sum. The largest
        // element contributes exp(0) = 1, so the sum is at least 1 and a tolerance relative to it
        // is meaningful.
        EXPECT_NEAR(kernels::expShiftInPlace(x.data(), n, top), sum, 1e-5 * sum) << n;
        for (int64_t i = 0; i < n; ++i) {
            EXPECT_NEAR(x[size_t(i)], shifted[size_t(i)], 1e-6) << n << " " << i;
        }
    }
}

// The decoder's query, key and value products of one token run as one loop split by rows across
// the three matrices; every row must land in its own output as in three separate products.
TEST(WhisperKernels, ProductsOfOneVectorMatchSeparateProducts) {
    const int64_t cols = 512;
    // Builds a rows x 512 matrix in row-major order, stored as f16 or f32. The optional bias is
    // r·0.5 for row r. Each phase gives each matrix different weights.
    auto makeLinear = [&](int64_t rows, TensorType type, bool bias, float phase) {
        Linear l;
        l.weight.rows = rows;
        l.weight.cols = cols;
        l.weight.type = type;
        for (int64_t i = 0; i < rows * cols; ++i) {
            const float v = std::sin(float(i) * 0.013f + phase);
            if (type == TensorType::F16) {
                l.weight.f16.push_back(floatToHalf(v));
            } else {
                l.weight.f32.push_back(v);
            }
        }
        if (bias) {
            for (int64_t r = 0; r < rows; ++r) {
                l.bias.push_back(float(r) * 0.5f);
            }
        }
        return l;
    };
    const Linear q = makeLinear(45, TensorType::F16, true, 0.1f);
    // The three matrices mix f16 and f32 weights and bias or none. Their row counts of 45, 70 and
    // 101 split unevenly across 3 or 8 threads, so row ranges cross matrix boundaries.
    const Linear k = makeLinear(70, TensorType::F32, false, 0.2f);
    const Linear v = makeLinear(101, TensorType::F16, true, 0.3f);
    std::vector<float> x(static_cast<size_t>(cols));
    for (int64_t i = 0; i < cols; ++i) {
        x[size_t(i)] = std::cos(float(i) * 0.05f);
    }
    for (int threads : {1, 3, 8}) {
        ThreadPool pool(threads);
        std::vector<float> scratch;
        for (const Linear* l : {&q, &k, &v}) {
            SCOPED_TRACE(testing::Message()
                         << threads << " threads, " << l->weight.rows << " rows");
            std::vector<float> expected(static_cast<size_t>(l->weight.rows));
            // The reference is the general product with a single input row, run separately for
            // each matrix.
            kernels::linear(pool, l->weight, l->bias, x.data(), 1, expected.data(), scratch);
            // Prefilled with NaN so that an unwritten row cannot match. The fused call writes all
            // three outputs on every pass, and only the one for the current matrix is compared.
            std::vector<float> q1(45, NAN), k1(70, NAN), v1(101, NAN);
            kernels::linearOfOneVector(pool, {{&q, q1.data()}, {&k, k1.data()}, {&v, v1.data()}},
                                       x.data());
            const std::vector<float>& got = l == &q ? q1 : l == &k ? k1 : v1;
            EXPECT_EQ(got, expected);
        }
    }
}

TEST(WhisperKernels, ArgMaxTakesTheFirstOfEqualValues) {
    std::vector<float> row(40, -INFINITY);
    row[9] = 2.0f;
    // Index 17 ties with 9, so the first occurrence, 9, must win. Starting the row at offset 10
    // makes 17 the first maximum, at position 7. With every value at -infinity, the result is
    // index 0.
    row[17] = 2.0f; // a tie in a later vector of the row
    row[33] = 1.0f;
    EXPECT_EQ(kernels::argMax(row.data(), 40), 9);
    EXPECT_EQ(kernels::argMax(row.data() + 10, 30), 7);
    EXPECT_EQ(kernels::argMax(row.data(), 5), 0); // all -infinity
}

TEST(WhisperKernels, LogSumExpMatchesADoubleSum) {
    // A long row with values between -15 and 9. The reference below shifts by the maximum and sums
    // in double.
    std::vector<float> logits(51865);
    for (size_t i = 0; i < logits.size(); ++i) {
        logits[i] = 12.0f * std::sin(float(i) * 0.013f) - 3.0f;
    }
    auto reference = [](const float* v, size_t n) {
        double best = -INFINITY;
        for (size_t i = 0; i < n; ++i) {
            best = std::max(best, double(v[i]));
        }
        double sum = 0;
        for (size_t i = 0; i < n; ++i) {
            sum += std::exp(double(v[i]) - best);
        }
        return best + std::log(sum);
    };
    for (size_t n : {size_t(1), size_t(7), size_t(8), size_t(29), logits.size()}) {
        EXPECT_NEAR(kernels::logSumExp(logits.data(), int64_t(n)), reference(logits.data(), n),
                    1e-4)
            << n;
        // The same with the maximum given (the greedy sampler has it from its arg-max).
        const float top = kernels::maxOf(logits.data(), int64_t(n));
        // Passing the maximum in must give a result identical to the bit with the one that finds
        // the maximum itself.
        EXPECT_EQ(kernels::logSumExp(logits.data(), int64_t(n), top),
                  kernels::logSumExp(logits.data(), int64_t(n)))
            << n;
    }
    // Suppressed entries (-infinity) count as nothing; all suppressed gives -infinity.
    std::vector<float> masked = logits;
    // Every third entry is suppressed, so the sum skips them but keeps the finite rest.
    for (size_t i = 0; i < masked.size(); i += 3) {
        masked[i] = -INFINITY;
    }
    EXPECT_NEAR(kernels::logSumExp(masked.data(), int64_t(masked.size())),
                reference(masked.data(), masked.size()), 1e-4);
    std::vector<float> none(13, -INFINITY);
    // With every entry at -infinity, a naive shift by the maximum would compute exp(-inf - -inf),
    // which is NaN. The expected result is exactly -infinity.
    EXPECT_EQ(kernels::logSumExp(none.data(), 13), -INFINITY);
}

// Blocks of random bytes with a sane scale, decoded by hand from the file format.
TEST(WhisperQuantized, RowsDecodeAndMultiplyAsTheFormatSays) {
    // Both formats start each 32-value block with a half scale in its first two bytes. Q8_0 then
    // holds 32 signed bytes. Q5_0 holds a 32-bit word of fifth bits, then 16 bytes of low nibbles:
    // value j < 16 uses the low nibble of byte j, value j >= 16 uses the high nibble of byte j-16,
    // and bit j of the word is added on top. Subtracting 16 maps each value into -16..15. For
    // example, j = 20 reads p[10] >> 4 and bit 20.
    for (TensorType type : {TensorType::Q8_0, TensorType::Q5_0}) {
        SCOPED_TRACE(int(type));
        const int64_t n = 96; // three blocks
        const int64_t blockBytes = quantized::blockBytes(type);
        std::vector<uint8_t> row(static_cast<size_t>(n / 32 * blockBytes));
        uint32_t seed = 12345;
        for (auto& b : row) {
            // Random bytes fill the whole row, scale bytes included. The scale bytes are then
            // overwritten below so that no block has a NaN, infinite or huge scale.
            seed = seed * 1103515245u + 12345u;
            b = uint8_t(seed >> 16);
        }
        std::vector<float> expected(static_cast<size_t>(n));
        for (int64_t blk = 0; blk < n / 32; ++blk) {
            uint8_t* p = row.data() + blk * blockBytes;
            // The block scales are 0.01, 0.02 and 0.03, each rounded to half. The expected values
            // use the same rounded scale the kernel will read.
            const uint16_t scale = floatToHalf(0.01f * float(blk + 1));
            std::memcpy(p, &scale, 2);
            const float d = halfToFloat(scale);
            for (int j = 0; j < 32; ++j) {
                int q;
                if (type == TensorType::Q8_0) {
                    q = int8_t(p[2 + j]);
                } else {
                    const uint32_t bits = uint32_t(p[2]) | uint32_t(p[3]) << 8 |
                                          uint32_t(p[4]) << 16 | uint32_t(p[5]) << 24;
                    const int nibble = j < 16 ? p[6 + j] & 0x0f : p[6 + j - 16] >> 4;
                    q = (nibble | int((bits >> j) & 1u) << 4) - 16;
                }
                expected[size_t(blk * 32 + j)] = float(q) * d;
            }
        }
        std::vector<float> widened(static_cast<size_t>(n));
        quantized::toFloat(type, row.data(), widened.data(), n);
        EXPECT_EQ(widened, expected);

        std::vector<float> x(static_cast<size_t>(n));
        double reference = 0;
        for (int64_t i = 0; i < n; ++i) {
            x[size_t(i)] = std::cos(float(i) * 0.3f);
            reference += double(expected[size_t(i)]) * x[size_t(i)];
        }
        EXPECT_NEAR(quantized::dot(type, row.data(), x.data(), n), reference, 1e-4);

        // Through a matrix: rows widen and the decoder's product agrees.
        Matrix m;
        // A one-row matrix holding the same bytes checks that row widening and the general
        // product, with no bias, decode the row the same way.
        m.rows = 1;
        m.cols = n;
        m.type = type;
        m.blocks = row;
        std::vector<float> one(static_cast<size_t>(n));
        m.rowToFloat(0, one.data());
        EXPECT_EQ(one, expected);
        ThreadPool pool(1);
        std::vector<float> scratch;
        float y = 0;
        kernels::linear(pool, m, {}, x.data(), 1, &y, scratch);
        EXPECT_NEAR(y, reference, 1e-4);
    }
}

} // namespace
} // namespace whisper
