/*
 * Decodes rows of q8_0 and q5_0 blocks, each a half-float scale followed by 32 packed integers; a
 * value is its integer times the scale. integers unpacks one block to signed bytes for toFloat and
 * the scalar dot, and integersAvx does the same in one register for dotAvx. dot takes the AVX2
 * path when kernels::hasVectorUnits reports it. blockBytes gives the stride between blocks, so
 * each routine walks n / 32 whole blocks.
 */
#include "whisper/Quantized.h"

#include "whisper/Float16.h"
#include "whisper/Kernels.h"

#include <cstring>
#include <immintrin.h>

namespace whisper::quantized {

namespace {

// Values per block, all sharing one scale.
constexpr int64_t kBlock = 32;

// The scale is the block's first two bytes, copied out because a block need not be aligned.
float scaleOf(const uint8_t* block) {
    uint16_t h;
    std::memcpy(&h, block, 2);
    return halfToFloat(h);
}

// The 32 signed integers of a block, in value order.
void integers(TensorType type, const uint8_t* block, int8_t* out) {
    // q8_0 stores the 32 values as plain signed bytes right after the scale.
    if (type == TensorType::Q8_0) {
        std::memcpy(out, block + 2, kBlock);
        return;
    }
    // q5_0: low nibbles are values 0..15, high nibbles 16..31; bit i of the 32-bit word before
    // them is the fifth bit of value i; stored with an offset of 16.
    uint32_t high;
    std::memcpy(&high, block + 2, 4);
    const uint8_t* nibbles = block + 6;
    for (int j = 0; j < 16; ++j) {
        // With nibbles[0] = 0x3A, bit 0 of high set and bit 16 clear: out[0] = (10 | 16) - 16 = 10
        // and out[16] = 3 - 16 = -13.
        out[j] = int8_t(int((nibbles[j] & 0x0f) | ((high >> j) & 1u) << 4) - 16);
        out[j + 16] = int8_t(int((nibbles[j] >> 4) | ((high >> (j + 16)) & 1u) << 4) - 16);
    }
}

__attribute__((target("avx2,fma,f16c"))) __m256i integersAvx(TensorType type,
                                                             const uint8_t* block) {
    if (type == TensorType::Q8_0) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + 2));
    }
    uint32_t high;
    std::memcpy(&high, block + 2, 4);
    const __m128i packed = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 6));
    const __m128i low4 = _mm_set1_epi8(0x0f);
    // Low nibbles fill the lower 128 bits (values 0..15) and high nibbles the upper (16..31),
    // matching the scalar order.
    const __m256i nibbles = _mm256_set_m128i(_mm_and_si128(_mm_srli_epi16(packed, 4), low4),
                                             _mm_and_si128(packed, low4));
    // Byte i takes byte i / 8 of the word, then keeps bit i % 8 of it.
    const __m256i spread =
        _mm256_shuffle_epi8(_mm256_set1_epi32(int(high)),
                            _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2,
                                             2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3));
    // Byte i of this mask is 1 << (i % 8), so the compare marks byte i when its bit of the word is
    // set. set1_epi32 repeats the word in both lanes because the shuffle reads only within its own
    // 128-bit lane.
    const __m256i bit = _mm256_set1_epi64x(int64_t(0x8040201008040201ull));
    const __m256i set = _mm256_cmpeq_epi8(_mm256_and_si256(spread, bit), bit);
    const __m256i fifth = _mm256_and_si256(set, _mm256_set1_epi8(0x10));
    // Marked bytes gain 16 as their fifth bit, and subtracting 16 removes the stored offset, as in
    // integers.
    return _mm256_sub_epi8(_mm256_or_si256(nibbles, fifth), _mm256_set1_epi8(16));
}

__attribute__((target("avx2,fma,f16c"))) float dotAvx(TensorType type, const uint8_t* row,
                                                      const float* x, int64_t n) {
    const int64_t stride = blockBytes(type);
    __m256 acc = _mm256_setzero_ps();
    // Only whole blocks are read, so any n % 32 trailing values are left out.
    for (int64_t b = 0; b < n / kBlock; ++b, row += stride, x += kBlock) {
        uint16_t scale;
        std::memcpy(&scale, row, 2);
        const __m256i q = integersAvx(type, row);
        const __m128i lo = _mm256_castsi256_si128(q);
        const __m128i hi = _mm256_extracti128_si256(q, 1);
        // The 32 bytes are widened to floats eight at a time: f0 and f1 from the lower 16 bytes,
        // f2 and f3 from the upper 16.
        const __m256 f0 = _mm256_cvtepi32_ps(_mm256_cvtepi8_epi32(lo));
        const __m256 f1 = _mm256_cvtepi32_ps(_mm256_cvtepi8_epi32(_mm_srli_si128(lo, 8)));
        const __m256 f2 = _mm256_cvtepi32_ps(_mm256_cvtepi8_epi32(hi));
        const __m256 f3 = _mm256_cvtepi32_ps(_mm256_cvtepi8_epi32(_mm_srli_si128(hi, 8)));
        __m256 s = _mm256_mul_ps(f0, _mm256_loadu_ps(x));
        s = _mm256_fmadd_ps(f1, _mm256_loadu_ps(x + 8), s);
        s = _mm256_fmadd_ps(f2, _mm256_loadu_ps(x + 16), s);
        s = _mm256_fmadd_ps(f3, _mm256_loadu_ps(x + 24), s);
        // Each block's sum is scaled once and then added into the eight running lanes.
        acc = _mm256_fmadd_ps(s, _mm256_set1_ps(_cvtsh_ss(scale)), acc);
    }
    // Folds the eight lanes to four, then two, then one.
    __m128 r = _mm_add_ps(_mm256_castps256_ps128(acc), _mm256_extractf128_ps(acc, 1));
    r = _mm_add_ps(r, _mm_movehl_ps(r, r));
    r = _mm_add_ss(r, _mm_movehdup_ps(r));
    return _mm_cvtss_f32(r);
}

} // namespace

int64_t blockBytes(TensorType type) {
    switch (type) {
    case TensorType::Q8_0:
        // q8_0 takes 2 scale bytes + 32 = 34 bytes; q5_0 takes 2 + 4 bytes of fifth bits + 16
        // nibble bytes = 22.
        return 2 + kBlock;
    case TensorType::Q5_0:
        return 2 + 4 + kBlock / 2;
    default:
        return 0;
    }
}

void toFloat(TensorType type, const uint8_t* row, float* out, int64_t n) {
    const int64_t stride = blockBytes(type);
    int8_t q[kBlock];
    for (int64_t b = 0; b < n / kBlock; ++b, row += stride, out += kBlock) {
        integers(type, row, q);
        const float d = scaleOf(row);
        for (int64_t j = 0; j < kBlock; ++j) {
            out[j] = float(q[j]) * d;
        }
    }
}

float dot(TensorType type, const uint8_t* row, const float* x, int64_t n) {
    // The two paths add in different orders, so their results may differ in the last bits.
    if (kernels::hasVectorUnits()) {
        return dotAvx(type, row, x, n);
    }
    const int64_t stride = blockBytes(type);
    int8_t q[kBlock];
    float sum = 0;
    for (int64_t b = 0; b < n / kBlock; ++b, row += stride, x += kBlock) {
        integers(type, row, q);
        float s = 0;
        for (int64_t j = 0; j < kBlock; ++j) {
            s += float(q[j]) * x[j];
        }
        sum += s * scaleOf(row);
    }
    return sum;
}

} // namespace whisper::quantized
