#pragma once

#include "whisper/Matrix.h"
#include "whisper/ThreadPool.h"

#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

namespace whisper::kernels {

// C = alpha * A * op(B) + beta * C (row-major; op(B) = B^T when transB), split into tiles of C
// over the pool, each tile one single-threaded OpenBLAS call: all parallelism comes from our
// pool, so no second set of threads competes with it. With `bias` (n values), every row of C
// starts from the bias instead of beta * C: C = alpha * A * op(B) + bias.
void gemm(ThreadPool& pool, bool transB, int64_t m, int64_t n, int64_t k, float alpha,
          const float* a, int64_t lda, const float* b, int64_t ldb, float beta, float* c,
          int64_t ldc, const float* bias = nullptr);
// Same, in the calling thread only.
void gemmSerial(bool transB, int64_t m, int64_t n, int64_t k, float alpha, const float* a,
                int64_t lda, const float* b, int64_t ldb, float beta, float* c, int64_t ldc);

// True when the running processor has AVX2, FMA and F16C (checked once).
bool hasVectorUnits();

float dot(const float* a, const float* b, int64_t n);
float dotHalf(const uint16_t* a, const float* b, int64_t n);
// out[j] = sum over r < rowCount of weights[r] * rows[r * length + j], for j < length: a product
// along the rows of a row-major f16 block, eight columns at a time, summed in row order.
void weightedSumOfHalfRows(const uint16_t* rows, int64_t rowCount, int64_t length,
                           const float* weights, float* out);
void halfToFloatRow(const uint16_t* in, float* out, int64_t n);
// out[i] = in[i] rounded to f16 (to nearest, ties to even), i < n.
void floatToHalfRow(const float* in, int64_t n, uint16_t* out);

// W in f32: its own values, or the other types widened into `scratch`.
const float* widen(ThreadPool& pool, const Matrix& w, std::vector<float>& scratch);

// y[t][0..rows) = W x[t] + bias for the m input vectors x[t] of W.cols values each.
// Small m streams the weights once (the memory-bound decoder); large m goes through SGEMM,
// widening f16 or quantised weights into `scratch` first.
void linear(ThreadPool& pool, const Matrix& w, const std::vector<float>& bias, const float* x,
            int64_t m, float* y, std::vector<float>& scratch);

// y = W x + bias of each (layer, y) pair, all of the one input vector x, in one parallel loop
// split by output rows.
void linearOfOneVector(ThreadPool& pool,
                       std::initializer_list<std::pair<const Linear*, float*>> products,
                       const float* x);

// out[r][0..n) = LayerNorm(x[r]) with epsilon 1e-5; out may alias x.
void layerNorm(ThreadPool& pool, const float* x, int64_t rows, int64_t n, const LayerNorm& norm,
               float* out);

// Exact (erf) GELU in place.
void gelu(ThreadPool& pool, float* x, int64_t count);

// row[i] = exp(row[i] - max(row)) in place; returns the sum (a softmax without the division).
float expRowInPlace(float* row, int64_t n);

// log(sum(exp(row[i]))) in float (terms more than 87 below the largest count as 0); -infinity
// when every value is.
float logSumExp(const float* row, int64_t n);
// The same for a row whose largest value is known (maxValue).
float logSumExp(const float* row, int64_t n, float maxValue);

void addInPlace(float* y, const float* x, int64_t count);
// Zeroes `bytes` bytes split over the pool, so that the pages of a fresh buffer are first
// touched by several threads at once rather than one after another.
void fillZero(ThreadPool& pool, void* data, size_t bytes);
// y += a * x.
void addScaled(float* y, const float* x, float a, int64_t n);

float maxOf(const float* row, int64_t n);
// Index of the first largest value (n > 0).
int64_t argMax(const float* row, int64_t n);
// row[i] = exp(row[i] - shift) in place; returns the sum.
float expShiftInPlace(float* row, int64_t n, float shift);

} // namespace whisper::kernels
