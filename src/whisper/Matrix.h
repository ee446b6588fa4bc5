#pragma once

#include "whisper/TensorLayout.h"

#include <cstdint>
#include <vector>

namespace whisper {

// A weight matrix W of `rows` outputs by `cols` inputs, stored one output row at a time in f32,
// f16, q8_0 or q5_0, kept as loaded: the decoder streams the rows, the encoder widens them per
// product.
struct Matrix {
    int64_t rows = 0;
    int64_t cols = 0;
    TensorType type = TensorType::F32;
    std::vector<float> f32;
    std::vector<uint16_t> f16;
    std::vector<uint8_t> blocks; // q8_0 / q5_0 blocks

    bool isHalf() const { return type == TensorType::F16; }
    bool isQuantized() const { return type == TensorType::Q8_0 || type == TensorType::Q5_0; }
    // Bytes of one row of blocks (quantised types only).
    int64_t rowBytes() const;
    const uint8_t* blockRow(int64_t r) const { return blocks.data() + r * rowBytes(); }
    // Row r widened to f32 into out[0..cols).
    void rowToFloat(int64_t r, float* out) const;
    // Rows [begin, end) widened into out, one after another.
    void rowsToFloat(int64_t begin, int64_t end, float* out) const;
    uint64_t byteSize() const { return f32.size() * 4 + f16.size() * 2 + blocks.size(); }
};

struct Linear {
    Matrix weight;
    std::vector<float> bias; // empty for the key projections
};

struct LayerNorm {
    std::vector<float> weight;
    std::vector<float> bias;
};

struct AttentionWeights {
    Linear query;
    Linear key;
    Linear value;
    Linear out;
};

} // namespace whisper
