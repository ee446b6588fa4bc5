/*
 * Widens rows of a Matrix into f32 whatever its stored type: f16 in one pass over the contiguous
 * range, quantised types one row of blocks at a time via blockRow, and f32 by a plain copy.
 */
#include "whisper/Matrix.h"

#include "whisper/Kernels.h"
#include "whisper/Quantized.h"

#include <cstring>

namespace whisper {

int64_t Matrix::rowBytes() const {
    // cols / 32 blocks per row; integer division drops any remainder of cols.
    return cols / 32 * quantized::blockBytes(type);
}

void Matrix::rowToFloat(int64_t r, float* out) const {
    rowsToFloat(r, r + 1, out);
}

void Matrix::rowsToFloat(int64_t begin, int64_t end, float* out) const {
    const int64_t count = end - begin;
    if (isHalf()) {
        kernels::halfToFloatRow(f16.data() + begin * cols, out, count * cols);
    } else if (isQuantized()) {
        for (int64_t r = begin; r < end; ++r) {
            quantized::toFloat(type, blockRow(r), out + (r - begin) * cols, cols);
        }
    } else {
        std::memcpy(out, f32.data() + begin * cols, size_t(count * cols) * sizeof(float));
    }
}

} // namespace whisper
