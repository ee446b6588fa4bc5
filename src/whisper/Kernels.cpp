/*
 * Numeric kernels for the model: dot products, half-precision conversion, exponentials, GELU,
 * layer norm and matrix products. Most kernels ask hasVectorUnits on each call (the CPU test
 * itself runs once) and take an AVX2/FMA/F16C path or a portable scalar one; the two can differ in
 * the last bits because they sum in a different order. Matrix products go to OpenBLAS pinned to
 * one thread and are split into tiles over the caller's ThreadPool, so the pool supplies the
 * parallelism. linear picks between that product, for 16 or more input rows, and a row-by-row loop
 * of dot products that reads f16 or quantised weights directly.
 */
#include "whisper/Kernels.h"

#include "whisper/Float16.h"
#include "whisper/Quantized.h"

#include <algorithm>
#include <cblas.h>
#include <cmath>
#include <cstring>
#include <immintrin.h>
#include <mutex>

namespace whisper::kernels {

namespace {

// Four independent accumulators take 32 floats per step so consecutive FMAs do not wait on each
// other; an 8-wide loop and a scalar loop finish the tail, with the lanes summed horizontally in
// between.
__attribute__((target("avx2,fma,f16c"))) float dotAvx(const float* a, const float* b, int64_t n) {
    __m256 s0 = _mm256_setzero_ps();
    __m256 s1 = _mm256_setzero_ps();
    __m256 s2 = _mm256_setzero_ps();
    __m256 s3 = _mm256_setzero_ps();
    int64_t i = 0;
    for (; i + 32 <= n; i += 32) {
        s0 = _mm256_fmadd_ps(_mm256_loadu_ps(a + i), _mm256_loadu_ps(b + i), s0);
        s1 = _mm256_fmadd_ps(_mm256_loadu_ps(a + i + 8), _mm256_loadu_ps(b + i + 8), s1);
        s2 = _mm256_fmadd_ps(_mm256_loadu_ps(a + i + 16), _mm256_loadu_ps(b + i + 16), s2);
        s3 = _mm256_fmadd_ps(_mm256_loadu_ps(a + i + 24), _mm256_loadu_ps(b + i + 24), s3);
    }
    for (; i + 8 <= n; i += 8) {
        s0 = _mm256_fmadd_ps(_mm256_loadu_ps(a + i), _mm256_loadu_ps(b + i), s0);
    }
    const __m256 s = _mm256_add_ps(_mm256_add_ps(s0, s1), _mm256_add_ps(s2, s3));
    __m128 r = _mm_add_ps(_mm256_castps256_ps128(s), _mm256_extractf128_ps(s, 1));
    r = _mm_add_ps(r, _mm_movehl_ps(r, r));
    r = _mm_add_ss(r, _mm_movehdup_ps(r));
    float sum = _mm_cvtss_f32(r);
    for (; i < n; ++i) {
        sum += a[i] * b[i];
    }
    return sum;
}

// Reads 8 halves (16 bytes, any alignment) and converts them to floats in hardware.
inline __attribute__((target("avx2,fma,f16c"))) __m256 loadHalf8(const uint16_t* p) {
    return _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

__attribute__((target("avx2,fma,f16c"))) float dotHalfAvx(const uint16_t* a, const float* b,
                                                          int64_t n) {
    __m256 s0 = _mm256_setzero_ps();
    __m256 s1 = _mm256_setzero_ps();
    __m256 s2 = _mm256_setzero_ps();
    __m256 s3 = _mm256_setzero_ps();
    int64_t i = 0;
    for (; i + 32 <= n; i += 32) {
        s0 = _mm256_fmadd_ps(loadHalf8(a + i), _mm256_loadu_ps(b + i), s0);
        s1 = _mm256_fmadd_ps(loadHalf8(a + i + 8), _mm256_loadu_ps(b + i + 8), s1);
        s2 = _mm256_fmadd_ps(loadHalf8(a + i + 16), _mm256_loadu_ps(b + i + 16), s2);
        s3 = _mm256_fmadd_ps(loadHalf8(a + i + 24), _mm256_loadu_ps(b + i + 24), s3);
    }
    for (; i + 8 <= n; i += 8) {
        s0 = _mm256_fmadd_ps(loadHalf8(a + i), _mm256_loadu_ps(b + i), s0);
    }
    const __m256 s = _mm256_add_ps(_mm256_add_ps(s0, s1), _mm256_add_ps(s2, s3));
    __m128 r = _mm_add_ps(_mm256_castps256_ps128(s), _mm256_extractf128_ps(s, 1));
    r = _mm_add_ps(r, _mm_movehl_ps(r, r));
    r = _mm_add_ss(r, _mm_movehdup_ps(r));
    float sum = _mm_cvtss_f32(r);
    for (; i < n; ++i) {
        sum += halfToFloat(a[i]) * b[i];
    }
    return sum;
}

// out[j] = sum over r of weights[r] * rows[r][j], rows contiguous and length long. Each 32-column
// block stays in four registers while all rows are accumulated, so out is written once per column
// and overwritten, not added to.
__attribute__((target("avx2,fma,f16c"))) void
weightedSumOfHalfRowsAvx(const uint16_t* rows, int64_t rowCount, int64_t length,
                         const float* weights, float* out) {
    int64_t j = 0;
    for (; j + 32 <= length; j += 32) {
        __m256 s0 = _mm256_setzero_ps();
        __m256 s1 = _mm256_setzero_ps();
        __m256 s2 = _mm256_setzero_ps();
        __m256 s3 = _mm256_setzero_ps();
        for (int64_t r = 0; r < rowCount; ++r) {
            const __m256 w = _mm256_broadcast_ss(weights + r);
            const uint16_t* row = rows + r * length + j;
            s0 = _mm256_fmadd_ps(loadHalf8(row), w, s0);
            s1 = _mm256_fmadd_ps(loadHalf8(row + 8), w, s1);
            s2 = _mm256_fmadd_ps(loadHalf8(row + 16), w, s2);
            s3 = _mm256_fmadd_ps(loadHalf8(row + 24), w, s3);
        }
        _mm256_storeu_ps(out + j, s0);
        _mm256_storeu_ps(out + j + 8, s1);
        _mm256_storeu_ps(out + j + 16, s2);
        _mm256_storeu_ps(out + j + 24, s3);
    }
    for (; j + 8 <= length; j += 8) {
        __m256 s = _mm256_setzero_ps();
        for (int64_t r = 0; r < rowCount; ++r) {
            s = _mm256_fmadd_ps(loadHalf8(rows + r * length + j), _mm256_broadcast_ss(weights + r),
                                s);
        }
        _mm256_storeu_ps(out + j, s);
    }
    for (; j < length; ++j) {
        float s = 0;
        for (int64_t r = 0; r < rowCount; ++r) {
            s = std::fma(halfToFloat(rows[r * length + j]), weights[r], s);
        }
        out[j] = s;
    }
}

// Converts n halves; the tail uses the integer conversion.
__attribute__((target("avx2,fma,f16c"))) void halfToFloatAvx(const uint16_t* in, float* out,
                                                             int64_t n) {
    int64_t i = 0;
    for (; i + 8 <= n; i += 8) {
        _mm256_storeu_ps(out + i, loadHalf8(in + i));
    }
    for (; i < n; ++i) {
        out[i] = halfToFloat(in[i]);
    }
}

__attribute__((target("avx2,fma,f16c"))) void floatToHalfAvx(const float* in, int64_t n,
                                                             uint16_t* out) {
    int64_t i = 0;
    for (; i + 8 <= n; i += 8) {
        // The hardware rounds to nearest even, as floatToHalf does for the tail.
        const __m128i h = _mm256_cvtps_ph(_mm256_loadu_ps(in + i), _MM_FROUND_TO_NEAREST_INT);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), h);
    }
    for (; i < n; ++i) {
        out[i] = floatToHalf(in[i]);
    }
}

// Four partial sums combined pairwise, then the tail added in order.
float dotScalar(const float* a, const float* b, int64_t n) {
    float s[4] = {0, 0, 0, 0};
    int64_t i = 0;
    for (; i + 4 <= n; i += 4) {
        for (int k = 0; k < 4; ++k) {
            s[k] += a[i + k] * b[i + k];
        }
    }
    float sum = (s[0] + s[1]) + (s[2] + s[3]);
    for (; i < n; ++i) {
        sum += a[i] * b[i];
    }
    return sum;
}

// linear uses the blocked gemm from this many input rows up, and row-wise dot products below.
constexpr int64_t kGemmRows = 16;

// exp(x) for 8 floats: range reduction by ln 2 and a degree-6 polynomial (relative error about
// 2e-7); inputs below -87 give 0.
__attribute__((target("avx2,fma,f16c"))) __m256 exp8(__m256 x) {
    // Inputs are clamped to [-87, 88] so 2^n stays a normal float: n runs from -126 to 127,
    // exponent fields 1 to 254. The underflow mask then forces the result for x below -87 to 0.
    const __m256 lower = _mm256_set1_ps(-87.0f);
    const __m256 underflow = _mm256_cmp_ps(x, lower, _CMP_LT_OQ);
    x = _mm256_min_ps(_mm256_max_ps(x, lower), _mm256_set1_ps(88.0f));
    const __m256 n = _mm256_round_ps(_mm256_mul_ps(x, _mm256_set1_ps(1.44269504088896341f)),
                                     _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    // r = x - n*ln2 in two steps, ln 2 split into 0.693359375 plus a small correction, so r keeps
    // its precision for large n.
    __m256 r = _mm256_fnmadd_ps(n, _mm256_set1_ps(0.693359375f), x);
    r = _mm256_fnmadd_ps(n, _mm256_set1_ps(-2.12194440e-4f), r);
    __m256 p = _mm256_set1_ps(1.9875691500e-4f);
    p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(1.3981999507e-3f));
    p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(8.3334519073e-3f));
    p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(4.1665795894e-2f));
    p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(1.6666665459e-1f));
    p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(5.0000001201e-1f));
    p = _mm256_fmadd_ps(p, _mm256_mul_ps(r, r), _mm256_add_ps(r, _mm256_set1_ps(1.0f)));
    // 2^n is built directly as the exponent bits (n + 127) << 23.
    const __m256i scale =
        _mm256_slli_epi32(_mm256_add_epi32(_mm256_cvtps_epi32(n), _mm256_set1_epi32(127)), 23);
    const __m256 result = _mm256_mul_ps(p, _mm256_castsi256_ps(scale));
    return _mm256_andnot_ps(underflow, result);
}

// GELU with erf by Abramowitz and Stegun 7.1.26 (absolute error of erf below 1.5e-7).
__attribute__((target("avx2,fma,f16c"))) void geluAvx(float* x, int64_t count) {
    const __m256 half = _mm256_set1_ps(0.5f);
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 signMask = _mm256_set1_ps(-0.0f);
    int64_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256 v = _mm256_loadu_ps(x + i);
        // erf(|z|) = 1 - poly(t) * exp(-z^2) with t = 1 / (1 + 0.3275911|z|); the sign of z is
        // then ORed back onto the result, since erf is odd.
        const __m256 z = _mm256_mul_ps(v, _mm256_set1_ps(0.70710678118654752f));
        const __m256 az = _mm256_andnot_ps(signMask, z);
        const __m256 t = _mm256_div_ps(one, _mm256_fmadd_ps(_mm256_set1_ps(0.3275911f), az, one));
        __m256 poly = _mm256_set1_ps(1.061405429f);
        poly = _mm256_fmadd_ps(poly, t, _mm256_set1_ps(-1.453152027f));
        poly = _mm256_fmadd_ps(poly, t, _mm256_set1_ps(1.421413741f));
        poly = _mm256_fmadd_ps(poly, t, _mm256_set1_ps(-0.284496736f));
        poly = _mm256_fmadd_ps(poly, t, _mm256_set1_ps(0.254829592f));
        poly = _mm256_mul_ps(poly, t);
        const __m256 e = exp8(_mm256_sub_ps(_mm256_setzero_ps(), _mm256_mul_ps(az, az)));
        const __m256 erfAbs = _mm256_fnmadd_ps(poly, e, one);
        const __m256 erf = _mm256_or_ps(erfAbs, _mm256_and_ps(z, signMask));
        _mm256_storeu_ps(x + i, _mm256_mul_ps(_mm256_mul_ps(half, v), _mm256_add_ps(one, erf)));
    }
    // The tail uses the library erf, so the last count % 8 values can differ slightly from the
    // vector ones.
    for (; i < count; ++i) {
        x[i] = 0.5f * x[i] * (1.0f + std::erf(x[i] * 0.70710678118654752f));
    }
}

// row[i] = exp(row[i] - maxValue); returns the sum.
__attribute__((target("avx2,fma,f16c"))) float expShiftedAvx(float* row, int64_t n,
                                                             float maxValue) {
    // Overwrites row with the exponentials as well as summing them; with the true maximum as
    // shift, every value is at most 1.
    const __m256 m = _mm256_set1_ps(maxValue);
    __m256 sum = _mm256_setzero_ps();
    int64_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256 e = exp8(_mm256_sub_ps(_mm256_loadu_ps(row + i), m));
        _mm256_storeu_ps(row + i, e);
        sum = _mm256_add_ps(sum, e);
    }
    alignas(32) float lanes[8];
    _mm256_store_ps(lanes, sum);
    float total = 0;
    for (float l : lanes) {
        total += l;
    }
    for (; i < n; ++i) {
        row[i] = std::exp(row[i] - maxValue);
        total += row[i];
    }
    return total;
}

__attribute__((target("avx2,fma,f16c"))) float maxAvx(const float* row, int64_t n) {
    // Starts at -infinity, so an empty row gives -infinity.
    __m256 m = _mm256_set1_ps(-INFINITY);
    int64_t i = 0;
    for (; i + 8 <= n; i += 8) {
        m = _mm256_max_ps(m, _mm256_loadu_ps(row + i));
    }
    alignas(32) float lanes[8];
    _mm256_store_ps(lanes, m);
    float best = -INFINITY;
    for (float l : lanes) {
        best = std::max(best, l);
    }
    for (; i < n; ++i) {
        best = std::max(best, row[i]);
    }
    return best;
}

__attribute__((target("avx2,fma,f16c"))) void addScaledAvx(float* y, const float* x, float a,
                                                           int64_t n) {
    const __m256 k = _mm256_set1_ps(a);
    int64_t i = 0;
    for (; i + 8 <= n; i += 8) {
        _mm256_storeu_ps(y + i, _mm256_fmadd_ps(_mm256_loadu_ps(x + i), k, _mm256_loadu_ps(y + i)));
    }
    for (; i < n; ++i) {
        y[i] += a * x[i];
    }
}

// Like expShiftedAvx but leaves row untouched; two accumulators take 16 floats per step.
__attribute__((target("avx2,fma,f16c"))) float sumExpShiftedAvx(const float* row, int64_t n,
                                                                float maxValue) {
    const __m256 m = _mm256_set1_ps(maxValue);
    __m256 s0 = _mm256_setzero_ps();
    __m256 s1 = _mm256_setzero_ps();
    int64_t i = 0;
    for (; i + 16 <= n; i += 16) {
        s0 = _mm256_add_ps(s0, exp8(_mm256_sub_ps(_mm256_loadu_ps(row + i), m)));
        s1 = _mm256_add_ps(s1, exp8(_mm256_sub_ps(_mm256_loadu_ps(row + i + 8), m)));
    }
    for (; i + 8 <= n; i += 8) {
        s0 = _mm256_add_ps(s0, exp8(_mm256_sub_ps(_mm256_loadu_ps(row + i), m)));
    }
    alignas(32) float lanes[8];
    _mm256_store_ps(lanes, _mm256_add_ps(s0, s1));
    float total = 0;
    for (float l : lanes) {
        total += l;
    }
    for (; i < n; ++i) {
        total += std::exp(row[i] - maxValue);
    }
    return total;
}

} // namespace

float logSumExp(const float* row, int64_t n) {
    // An empty row gives -infinity, the log of an empty sum.
    if (n <= 0) {
        return -INFINITY;
    }
    return logSumExp(row, n, hasVectorUnits() ? maxAvx(row, n) : *std::max_element(row, row + n));
}

float logSumExp(const float* row, int64_t n, float maxValue) {
    if (n <= 0) {
        return -INFINITY;
    }
    // An infinite maximum is returned as is: for a row of all -infinity, row[i] - max would be
    // NaN.
    if (std::isinf(maxValue)) {
        return maxValue;
    }
    if (!hasVectorUnits()) {
        // The scalar path accumulates in double.
        double sum = 0;
        for (int64_t i = 0; i < n; ++i) {
            sum += std::exp(double(row[i]) - maxValue);
        }
        return maxValue + float(std::log(sum));
    }
    return maxValue + std::log(sumExpShiftedAvx(row, n, maxValue));
}

void gemmSerial(bool transB, int64_t m, int64_t n, int64_t k, float alpha, const float* a,
                int64_t lda, const float* b, int64_t ldb, float beta, float* c, int64_t ldc) {
    // OpenBLAS is set to one thread on the first call only; the callers shown run this inside pool
    // tasks, which supply the parallelism.
    static std::once_flag singleThreaded;
    std::call_once(singleThreaded, [] { openblas_set_num_threads(1); });
    cblas_sgemm(CblasRowMajor, CblasNoTrans, transB ? CblasTrans : CblasNoTrans, int(m), int(n),
                int(k), alpha, a, int(lda), b, int(ldb), beta, c, int(ldc));
}

void gemm(ThreadPool& pool, bool transB, int64_t m, int64_t n, int64_t k, float alpha,
          const float* a, int64_t lda, const float* b, int64_t ldb, float beta, float* c,
          int64_t ldc, const float* bias) {
    // Tiles of C, about two per thread: each single-threaded call packs its own rows of A and
    // columns of B again, so a few large tiles waste less on packing than many thin strips,
    // while a second tile per thread lets the others make up for one that was descheduled.
    const int64_t target = int64_t(pool.activeThreads()) * 2;
    const int64_t rowBlocks = std::clamp<int64_t>(m / 64, 1, target);
    const int64_t colBlocks =
        std::clamp<int64_t>(target / rowBlocks, 1, std::max<int64_t>(1, n / 128));
    pool.parallelFor(size_t(rowBlocks * colBlocks), 1, [&](size_t begin, size_t end) {
        for (size_t tile = begin; tile < end; ++tile) {
            const int64_t rb = int64_t(tile) / colBlocks;
            const int64_t cb = int64_t(tile) % colBlocks;
            const int64_t r0 = m * rb / rowBlocks;
            const int64_t r1 = m * (rb + 1) / rowBlocks;
            // Column edges on multiples of 16 keep the kernels on full vectors.
            const int64_t c0 = std::min(n, (n * cb / colBlocks + 15) / 16 * 16);
            const int64_t c1 =
                cb + 1 == colBlocks ? n : std::min(n, (n * (cb + 1) / colBlocks + 15) / 16 * 16);
            if (r0 >= r1 || c0 >= c1) {
                continue;
            }
            float tileBeta = beta;
            // With a bias the tile is preset to it and the product is added with beta 1, so the
            // caller's beta is not used then.
            if (bias != nullptr) {
                for (int64_t r = r0; r < r1; ++r) {
                    std::copy(bias + c0, bias + c1, c + r * ldc + c0);
                }
                tileBeta = 1.0f;
            }
            // With transB, B is stored n x k and the tile's columns are rows of B starting at c0;
            // otherwise they start at column c0.
            gemmSerial(transB, r1 - r0, c1 - c0, k, alpha, a + r0 * lda, lda,
                       transB ? b + c0 * ldb : b + c0, ldb, tileBeta, c + r0 * ldc + c0, ldc);
        }
    });
}

bool hasVectorUnits() {
    // Tested once per process; the static makes later calls a plain load.
    static const bool has = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") &&
                            __builtin_cpu_supports("f16c");
    return has;
}

float dot(const float* a, const float* b, int64_t n) {
    return hasVectorUnits() ? dotAvx(a, b, n) : dotScalar(a, b, n);
}

float dotHalf(const uint16_t* a, const float* b, int64_t n) {
    if (hasVectorUnits()) {
        return dotHalfAvx(a, b, n);
    }
    float sum = 0;
    for (int64_t i = 0; i < n; ++i) {
        sum += halfToFloat(a[i]) * b[i];
    }
    return sum;
}

void weightedSumOfHalfRows(const uint16_t* rows, int64_t rowCount, int64_t length,
                           const float* weights, float* out) {
    if (hasVectorUnits()) {
        weightedSumOfHalfRowsAvx(rows, rowCount, length, weights, out);
        return;
    }
    for (int64_t j = 0; j < length; ++j) {
        float s = 0;
        for (int64_t r = 0; r < rowCount; ++r) {
            s = std::fma(halfToFloat(rows[r * length + j]), weights[r], s);
        }
        out[j] = s;
    }
}

void halfToFloatRow(const uint16_t* in, float* out, int64_t n) {
    if (hasVectorUnits()) {
        halfToFloatAvx(in, out, n);
        return;
    }
    for (int64_t i = 0; i < n; ++i) {
        out[i] = halfToFloat(in[i]);
    }
}

void floatToHalfRow(const float* in, int64_t n, uint16_t* out) {
    if (hasVectorUnits()) {
        floatToHalfAvx(in, n, out);
        return;
    }
    for (int64_t i = 0; i < n; ++i) {
        out[i] = floatToHalf(in[i]);
    }
}

const float* widen(ThreadPool& pool, const Matrix& w, std::vector<float>& scratch) {
    // F32 weights are used where they lie, with no copy; others are converted into scratch, and
    // the returned pointer stays good until scratch is next resized.
    if (w.type == TensorType::F32) {
        return w.f32.data();
    }
    scratch.resize(size_t(w.rows * w.cols));
    float* dst = scratch.data();
    pool.parallelFor(size_t(w.rows), 64, [&](size_t begin, size_t end) {
        w.rowsToFloat(int64_t(begin), int64_t(end), dst + int64_t(begin) * w.cols);
    });
    return dst;
}

namespace {

// Rows per chunk of a product whose rows cost `work` multiply-adds each: a chunk of at least
// ~16K multiply-adds (a few microseconds of streaming weights) is worth handing to another
// thread that is already awake.
size_t rowGrain(int64_t work) {
    // work = 384 gives 42 rows per chunk; work of 4096 or more gives the minimum of 4.
    return size_t(std::max<int64_t>(4, (int64_t(1) << 14) / std::max<int64_t>(1, work)));
}

// Row r of W (f16 or quantised) times x.
float rowTimes(const Matrix& w, int64_t r, const float* x) {
    // f16 rows go through dotHalf, quantised ones through quantized::dot on their block row.
    return w.isHalf() ? dotHalf(w.f16.data() + r * w.cols, x, w.cols)
                      : quantized::dot(w.type, w.blockRow(r), x, w.cols);
}

} // namespace

void linearOfOneVector(ThreadPool& pool,
                       std::initializer_list<std::pair<const Linear*, float*>> products,
                       const float* x) {
    // The outputs of all products are numbered as one range so a single parallelFor covers them;
    // each chunk maps its global rows to each layer's local rows by subtracting the rows of the
    // layers before it. The grain comes from the first layer's width.
    std::vector<std::pair<const Linear*, float*>> list(products);
    int64_t rows = 0;
    for (const auto& [layer, y] : list) {
        rows += layer->weight.rows;
    }
    pool.parallelFor(
        size_t(rows), rowGrain(list.front().first->weight.cols), [&](size_t begin, size_t end) {
            int64_t first = 0;
            for (const auto& [layer, y] : list) {
                const Matrix& w = layer->weight;
                // For a layer outside the chunk from is not below to and its loop does nothing.
                const int64_t from = std::max<int64_t>(int64_t(begin) - first, 0);
                const int64_t to = std::min<int64_t>(int64_t(end) - first, w.rows);
                for (int64_t r = from; r < to; ++r) {
                    // An empty bias counts as zero.
                    const float b = layer->bias.empty() ? 0.0f : layer->bias[size_t(r)];
                    y[r] = (w.type == TensorType::F32 ? dot(w.f32.data() + r * w.cols, x, w.cols)
                                                      : rowTimes(w, r, x)) +
                           b;
                }
                first += w.rows;
            }
        });
}

void linear(ThreadPool& pool, const Matrix& w, const std::vector<float>& bias, const float* x,
            int64_t m, float* y, std::vector<float>& scratch) {
    const int64_t rows = w.rows;
    const int64_t cols = w.cols;
    // x is m rows of cols; y comes out as m rows of `rows`, output o of input t at y[t * rows + o]
    // in both branches.
    if (m >= kGemmRows) {
        const float* weights = widen(pool, w, scratch);
        gemm(pool, true, m, rows, cols, 1.0f, x, cols, weights, cols, 0.0f, y, rows,
             bias.empty() ? nullptr : bias.data());
        return;
    }
    const size_t grain = rowGrain(cols * m);
    pool.parallelFor(size_t(rows), grain, [&](size_t begin, size_t end) {
        // One widened weight row per thread, so an f16 or quantised row is converted once and
        // reused for all m inputs.
        thread_local std::vector<float> row;
        if (w.type != TensorType::F32 && m > 1) {
            row.resize(size_t(cols));
        }
        for (size_t r = begin; r < end; ++r) {
            const int64_t o = int64_t(r);
            const float b = bias.empty() ? 0.0f : bias[r];
            if (w.type == TensorType::F32) {
                const float* wr = w.f32.data() + o * cols;
                for (int64_t t = 0; t < m; ++t) {
                    y[t * rows + o] = dot(wr, x + t * cols, cols) + b;
                }
            } else if (m == 1) {
                // For a single input, f16 and quantised rows are read directly, with no widening.
                y[o] = rowTimes(w, o, x) + b;
            } else {
                w.rowToFloat(o, row.data());
                for (int64_t t = 0; t < m; ++t) {
                    y[t * rows + o] = dot(row.data(), x + t * cols, cols) + b;
                }
            }
        }
    });
}

void layerNorm(ThreadPool& pool, const float* x, int64_t rows, int64_t n, const LayerNorm& norm,
               float* out) {
    pool.parallelFor(size_t(rows), 8, [&](size_t begin, size_t end) {
        for (size_t r = begin; r < end; ++r) {
            const float* in = x + int64_t(r) * n;
            float* o = out + int64_t(r) * n;
            // Mean and biased variance in double, with 1e-5 added before the square root; the
            // whole row is read before any output is written, so out may equal x.
            double mean = 0;
            for (int64_t i = 0; i < n; ++i) {
                mean += in[i];
            }
            mean /= double(n);
            double var = 0;
            for (int64_t i = 0; i < n; ++i) {
                const double d = in[i] - mean;
                var += d * d;
            }
            var /= double(n);
            const float scale = float(1.0 / std::sqrt(var + 1e-5));
            const float m = float(mean);
            for (int64_t i = 0; i < n; ++i) {
                o[i] = (in[i] - m) * scale * norm.weight[size_t(i)] + norm.bias[size_t(i)];
            }
        }
    });
}

void gelu(ThreadPool& pool, float* x, int64_t count) {
    // Chunks of 4096 values; each chunk picks the vector or the scalar path.
    pool.parallelFor(size_t(count), 4096, [&](size_t begin, size_t end) {
        constexpr float kInvSqrt2 = 0.70710678118654752f;
        if (hasVectorUnits()) {
            geluAvx(x + begin, int64_t(end - begin));
            return;
        }
        for (size_t i = begin; i < end; ++i) {
            const float v = x[i];
            x[i] = 0.5f * v * (1.0f + std::erf(v * kInvSqrt2));
        }
    });
}

float expRowInPlace(float* row, int64_t n) {
    // Shifts by the row maximum so no exponential exceeds 1, and returns the sum for the caller's
    // normalisation.
    return expShiftInPlace(row, n, maxOf(row, n));
}

void addScaled(float* y, const float* x, float a, int64_t n) {
    if (hasVectorUnits()) {
        addScaledAvx(y, x, a, n);
        return;
    }
    for (int64_t i = 0; i < n; ++i) {
        y[i] += a * x[i];
    }
}

float maxOf(const float* row, int64_t n) {
    if (hasVectorUnits()) {
        return maxAvx(row, n);
    }
    float best = -INFINITY;
    for (int64_t i = 0; i < n; ++i) {
        best = std::max(best, row[i]);
    }
    return best;
}

int64_t argMax(const float* row, int64_t n) {
    const float top = maxOf(row, n);
    // find returns the first index holding the maximum, so ties go to the lowest index.
    const float* at = std::find(row, row + n, top);
    // A NaN maximum matches nothing: the plain comparison decides then.
    return at != row + n ? at - row : std::max_element(row, row + n) - row;
}

float expShiftInPlace(float* row, int64_t n, float shift) {
    if (hasVectorUnits()) {
        return expShiftedAvx(row, n, shift);
    }
    float sum = 0;
    for (int64_t i = 0; i < n; ++i) {
        row[i] = std::exp(row[i] - shift);
        sum += row[i];
    }
    return sum;
}

void fillZero(ThreadPool& pool, void* data, size_t bytes) {
    constexpr size_t kPage = 4096;
    // Whole 4096-byte pages per chunk, 64 pages at least, the last one cut at bytes: 10000 bytes
    // give 3 pages, the third 1808 bytes long.
    pool.parallelFor((bytes + kPage - 1) / kPage, 64, [&](size_t begin, size_t end) {
        std::memset(static_cast<char*>(data) + begin * kPage, 0,
                    std::min(bytes, end * kPage) - begin * kPage);
    });
}

void addInPlace(float* y, const float* x, int64_t count) {
    // Serial; callers split the range over the pool themselves.
    for (int64_t i = 0; i < count; ++i) {
        y[i] += x[i];
    }
}

} // namespace whisper::kernels
