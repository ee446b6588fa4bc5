/*
 * Describes the tensors a model file must hold and how many bytes each takes. The type number
 * picks a block size and a byte count per block, and expectedTensors lists every tensor's name and
 * extents from the hyper-parameters, in storage order.
 */
#include "whisper/TensorLayout.h"

namespace whisper {

const char* tensorTypeName(int32_t type) {
    switch (type) {
    case 0:
        return "f32";
    case 1:
        return "f16";
    case 2:
        return "q4_0";
    case 3:
        return "q4_1";
    case 6:
        return "q5_0";
    case 7:
        return "q5_1";
    case 8:
        return "q8_0";
    default:
        return "unknown";
    }
}

// Quantised types pack 32 values into one fixed-size block, while f32 and f16 store single values;
// for example, type 2 with 64 elements in rows of 32 gives 2 blocks of 18 bytes, so 36.
std::optional<uint64_t> tensorDataBytes(int32_t type, uint64_t elements, uint64_t rowLength) {
    uint64_t blockSize = 1;
    uint64_t blockBytes = 0;
    switch (type) {
    case 0:
        blockBytes = 4;
        break;
    case 1:
        blockBytes = 2;
        break;
    case 2:
        blockSize = 32, blockBytes = 18;
        break;
    case 3:
        blockSize = 32, blockBytes = 20;
        break;
    case 6:
        blockSize = 32, blockBytes = 22;
        break;
    case 7:
        blockSize = 32, blockBytes = 24;
        break;
    case 8:
        blockSize = 32, blockBytes = 34;
        break;
    default:
        return std::nullopt;
    }
    // Rows must hold whole blocks and the elements whole rows; a zero row length is refused before
    // it is used as a divisor.
    if (rowLength == 0 || rowLength % blockSize != 0 || elements % rowLength != 0) {
        return std::nullopt;
    }
    const uint64_t blocks = elements / blockSize;
    // Checked by division, so a block count whose byte size would wrap past 64 bits is refused
    // rather than returned small.
    if (blocks > UINT64_MAX / blockBytes) {
        return std::nullopt;
    }
    return blocks * blockBytes;
}

// Product of the extents; an empty extent list gives 1.
uint64_t TensorSpec::elementCount() const {
    uint64_t n = 1;
    for (int64_t e : extents) {
        n *= uint64_t(e);
    }
    return n;
}

std::vector<TensorSpec> expectedTensors(const HyperParams& hp) {
    const int64_t n = hp.nAudioState;
    const int64_t nt = hp.nTextState;
    std::vector<TensorSpec> specs;
    // vec marks a tensor vectorLike, kept in f32; mat lets it carry the file's weight type.
    auto vec = [&](const std::string& name, std::vector<int64_t> extents) {
        specs.push_back({name, std::move(extents), true});
    };
    auto mat = [&](const std::string& name, std::vector<int64_t> extents) {
        specs.push_back({name, std::move(extents), false});
    };
    // A weight lists its input extent first (innermost), then its output; the bias holds one value
    // per output.
    auto linear = [&](const std::string& prefix, int64_t in, int64_t out, bool bias) {
        mat(prefix + ".weight", {in, out});
        if (bias) {
            vec(prefix + ".bias", {out});
        }
    };
    auto norm = [&](const std::string& prefix, int64_t size) {
        vec(prefix + ".weight", {size});
        vec(prefix + ".bias", {size});
    };
    auto attention = [&](const std::string& prefix, int64_t size) {
        linear(prefix + ".query", size, size, true);
        // The key projection has no bias, unlike query, value and out.
        linear(prefix + ".key", size, size, false);
        linear(prefix + ".value", size, size, true);
        linear(prefix + ".out", size, size, true);
    };

    vec("encoder.positional_embedding", {n, hp.nAudioCtx});
    mat("encoder.conv1.weight", {3, hp.nMels, n});
    // Convolution biases have two extents, {1, n}, with the element count of {n}.
    vec("encoder.conv1.bias", {1, n});
    mat("encoder.conv2.weight", {3, n, n});
    vec("encoder.conv2.bias", {1, n});
    norm("encoder.ln_post", n);
    vec("decoder.positional_embedding", {nt, hp.nTextCtx});
    mat("decoder.token_embedding.weight", {nt, hp.nVocab});
    norm("decoder.ln", nt);
    // Each encoder block lists its MLP norm and layers before its attention norm and projections.
    for (int32_t l = 0; l < hp.nAudioLayer; ++l) {
        const std::string p = "encoder.blocks." + std::to_string(l);
        norm(p + ".mlp_ln", n);
        linear(p + ".mlp.0", n, 4 * n, true);
        linear(p + ".mlp.2", 4 * n, n, true);
        norm(p + ".attn_ln", n);
        attention(p + ".attn", n);
    }
    // Decoder blocks add a cross-attention norm and projection set, at the text width, after
    // self-attention.
    for (int32_t l = 0; l < hp.nTextLayer; ++l) {
        const std::string p = "decoder.blocks." + std::to_string(l);
        norm(p + ".mlp_ln", nt);
        linear(p + ".mlp.0", nt, 4 * nt, true);
        linear(p + ".mlp.2", 4 * nt, nt, true);
        norm(p + ".attn_ln", nt);
        attention(p + ".attn", nt);
        norm(p + ".cross_attn_ln", nt);
        attention(p + ".cross_attn", nt);
    }
    return specs;
}

} // namespace whisper
