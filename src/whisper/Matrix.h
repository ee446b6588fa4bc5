#pragma once

#include "whisper/TensorLayout.h"

#include <cstdint>
#include <vector>

namespace whisper {

// A weight matrix W of `rows` outputs by `cols` inputs, stored one output row at a time, in f32
// or in f16 (kept as loaded: the decoder streams f16 rows, the encoder widens them per product).
struct Matrix {
    int64_t rows = 0;
    int64_t cols = 0;
    TensorType type = TensorType::F32;
    std::vector<float> f32;
    std::vector<uint16_t> f16;

    bool isHalf() const { return type == TensorType::F16; }
    // Row r widened to f32 into out[0..cols).
    void rowToFloat(int64_t r, float* out) const;
    uint64_t byteSize() const { return isHalf() ? f16.size() * 2 : f32.size() * 4; }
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
