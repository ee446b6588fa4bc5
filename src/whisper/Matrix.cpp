#include "whisper/Matrix.h"

#include "whisper/Float16.h"

#include <cstring>

namespace whisper {

void Matrix::rowToFloat(int64_t r, float* out) const {
    if (isHalf()) {
        const uint16_t* src = f16.data() + r * cols;
        for (int64_t i = 0; i < cols; ++i) {
            out[i] = halfToFloat(src[i]);
        }
    } else {
        std::memcpy(out, f32.data() + r * cols, size_t(cols) * sizeof(float));
    }
}

} // namespace whisper
