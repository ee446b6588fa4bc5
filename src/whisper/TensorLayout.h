#pragma once

#include "whisper/HyperParams.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace whisper {

// Storage types of tensors, numbered as in the file.
enum class TensorType : int32_t {
    F32 = 0,
    F16 = 1,
    Q4_0 = 2,
    Q4_1 = 3,
    Q5_0 = 6,
    Q5_1 = 7,
    Q8_0 = 8,
};

const char* tensorTypeName(int32_t type);

// Bytes of `elements` values of a row-major tensor whose innermost extent is `rowLength`; nothing
// when the type is unknown, the row length does not fit its block size, or the size overflows.
std::optional<uint64_t> tensorDataBytes(int32_t type, uint64_t elements, uint64_t rowLength);

// One tensor the file must hold: its name, extents (innermost first) and whether it is always
// stored in f32 (positional embeddings, biases, norms) or may carry the file's weight type.
struct TensorSpec {
    std::string name;
    std::vector<int64_t> extents;
    bool vectorLike = false;

    uint64_t elementCount() const;
};

// Every tensor of a model with these hyper-parameters, in the order the public files store them.
std::vector<TensorSpec> expectedTensors(const HyperParams& hp);

} // namespace whisper
