#pragma once

#include "whisper/Matrix.h"
#include "whisper/ThreadPool.h"

#include <cstdint>
#include <vector>

namespace whisper::kernels {

// Threads OpenBLAS may use for one product (it keeps a pool of its own, process-wide).
void setBlasThreads(int threads);

// True when the running processor has AVX2, FMA and F16C (checked once).
bool hasVectorUnits();

float dot(const float* a, const float* b, int64_t n);
float dotHalf(const uint16_t* a, const float* b, int64_t n);
void halfToFloatRow(const uint16_t* in, float* out, int64_t n);

// y[t][0..rows) = W x[t] + bias for the m input vectors x[t] of W.cols values each.
// Small m streams the weights once (the memory-bound decoder); large m goes through SGEMM,
// widening f16 weights into `scratch` first.
void linear(ThreadPool& pool, const Matrix& w, const std::vector<float>& bias, const float* x,
            int64_t m, float* y, std::vector<float>& scratch);

// out[r][0..n) = LayerNorm(x[r]) with epsilon 1e-5; out may alias x.
void layerNorm(ThreadPool& pool, const float* x, int64_t rows, int64_t n, const LayerNorm& norm,
               float* out);

// Exact (erf) GELU in place.
void gelu(ThreadPool& pool, float* x, int64_t count);

// Softmax of one row in place.
void softmaxInPlace(float* row, int64_t n);
// row[i] = exp(row[i] - max(row)) in place; returns the sum (a softmax without the division).
float expRowInPlace(float* row, int64_t n);

// Softmax of each of `rows` rows of length n (stride ld) in place.
void softmaxRows(ThreadPool& pool, float* x, int64_t rows, int64_t n, int64_t ld);

void addInPlace(float* y, const float* x, int64_t count);

} // namespace whisper::kernels
