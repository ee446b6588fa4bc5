#pragma once

#include "whisper/HyperParams.h"
#include "whisper/TensorLayout.h"

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace whisper::tools {

// Writes model files of any shape with random weights, taking the mel filter bank and the
// vocabulary from an existing file (normally the shared header-only vocabulary file). Used by
// the tests, the benchmark and the generator program.
struct ModelWriter {
    HyperParams hparams;
    // Type of the weight matrices (F32, F16, Q8_0 or Q5_0); vector-like tensors stay f32.
    TensorType weightType = TensorType::F16;
    uint64_t seed = 1;
    // Leave the tensor data as holes in the file (a sparse file): headers and sizes are real, the
    // data reads as zeros and takes no disk space. For shape checks of big variants.
    bool sparse = false;
    // Test hooks: tensors left out, and a chance to alter each tensor's header before writing.
    std::set<std::string> omit;
    std::function<void(TensorSpec&, int32_t& type)> editTensor;

    // Throws whisper::Error when the source cannot be read or the output not written.
    void write(const std::string& vocabularySource, const std::string& path) const;

    // Hyper-parameters of the public variants ("tiny", "base", "small", "medium", "large-v3",
    // "large-v3-turbo", "distil-large-v3") in f16; throws for an unknown name.
    static HyperParams variant(const std::string& name);
    // A very small model for reference comparisons: few layers, small state.
    static HyperParams tinyTest(int32_t state = 64, int32_t heads = 2, int32_t layers = 2);
};

} // namespace whisper::tools
