#include "whisper/Kernels.h"

#include "whisper/Float16.h"

#include <algorithm>
#include <cblas.h>
#include <cmath>
#include <immintrin.h>

namespace whisper::kernels {

namespace {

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

constexpr int64_t kGemmRows = 16;

} // namespace

bool hasVectorUnits() {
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

void halfToFloatRow(const uint16_t* in, float* out, int64_t n) {
    if (hasVectorUnits()) {
        halfToFloatAvx(in, out, n);
        return;
    }
    for (int64_t i = 0; i < n; ++i) {
        out[i] = halfToFloat(in[i]);
    }
}

void linear(ThreadPool& pool, const Matrix& w, const std::vector<float>& bias, const float* x,
            int64_t m, float* y, std::vector<float>& scratch) {
    const int64_t rows = w.rows;
    const int64_t cols = w.cols;
    if (m >= kGemmRows) {
        const float* weights = w.f32.data();
        if (w.isHalf()) {
            scratch.resize(size_t(rows * cols));
            float* dst = scratch.data();
            pool.parallelFor(size_t(rows), 64, [&](size_t begin, size_t end) {
                halfToFloatRow(w.f16.data() + int64_t(begin) * cols, dst + int64_t(begin) * cols,
                               int64_t(end - begin) * cols);
            });
            weights = dst;
        }
        float beta = 0.0f;
        if (!bias.empty()) {
            for (int64_t t = 0; t < m; ++t) {
                std::copy(bias.begin(), bias.end(), y + t * rows);
            }
            beta = 1.0f;
        }
        cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, int(m), int(rows), int(cols), 1.0f, x,
                    int(cols), weights, int(cols), beta, y, int(rows));
        return;
    }
    pool.parallelFor(size_t(rows), 16, [&](size_t begin, size_t end) {
        thread_local std::vector<float> row;
        if (w.isHalf() && m > 1) {
            row.resize(size_t(cols));
        }
        for (size_t r = begin; r < end; ++r) {
            const int64_t o = int64_t(r);
            const float b = bias.empty() ? 0.0f : bias[r];
            if (!w.isHalf()) {
                const float* wr = w.f32.data() + o * cols;
                for (int64_t t = 0; t < m; ++t) {
                    y[t * rows + o] = dot(wr, x + t * cols, cols) + b;
                }
            } else if (m == 1) {
                y[o] = dotHalf(w.f16.data() + o * cols, x, cols) + b;
            } else {
                halfToFloatRow(w.f16.data() + o * cols, row.data(), cols);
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
    pool.parallelFor(size_t(count), 4096, [&](size_t begin, size_t end) {
        constexpr float kInvSqrt2 = 0.70710678118654752f;
        for (size_t i = begin; i < end; ++i) {
            const float v = x[i];
            x[i] = 0.5f * v * (1.0f + std::erf(v * kInvSqrt2));
        }
    });
}

void softmaxRows(ThreadPool& pool, float* x, int64_t rows, int64_t n, int64_t ld) {
    pool.parallelFor(size_t(rows), 4, [&](size_t begin, size_t end) {
        for (size_t r = begin; r < end; ++r) {
            float* row = x + int64_t(r) * ld;
            float maxValue = -INFINITY;
            for (int64_t i = 0; i < n; ++i) {
                maxValue = std::max(maxValue, row[i]);
            }
            float sum = 0;
            for (int64_t i = 0; i < n; ++i) {
                row[i] = std::exp(row[i] - maxValue);
                sum += row[i];
            }
            const float inv = 1.0f / sum;
            for (int64_t i = 0; i < n; ++i) {
                row[i] *= inv;
            }
        }
    });
}

void addInPlace(float* y, const float* x, int64_t count) {
    for (int64_t i = 0; i < count; ++i) {
        y[i] += x[i];
    }
}

} // namespace whisper::kernels
