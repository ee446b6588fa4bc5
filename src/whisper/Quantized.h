#pragma once

#include "whisper/TensorLayout.h"

#include <cstdint>

namespace whisper::quantized {

// Rows of q8_0 and q5_0 weights stay in their file blocks (32 values sharing one f16 scale), so
// a quantised model takes the memory of its file; these read them.

// Bytes of one block of 32 values; 0 for other types.
int64_t blockBytes(TensorType type);
// Values [0, n) of a row (n a multiple of 32) widened to f32.
void toFloat(TensorType type, const uint8_t* row, float* out, int64_t n);
// The row's values times x[0, n).
float dot(TensorType type, const uint8_t* row, const float* x, int64_t n);

} // namespace whisper::quantized
