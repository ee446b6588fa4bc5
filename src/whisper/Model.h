#pragma once

#include "whisper/CancellationToken.h"
#include "whisper/HyperParams.h"
#include "whisper/Matrix.h"
#include "whisper/SpecialTokens.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace whisper {

struct EncoderLayer {
    LayerNorm attnLn;
    AttentionWeights attn;
    LayerNorm mlpLn;
    Linear mlp0;
    Linear mlp2;
};

struct DecoderLayer {
    LayerNorm attnLn;
    AttentionWeights attn;
    LayerNorm crossAttnLn;
    AttentionWeights crossAttn;
    LayerNorm mlpLn;
    Linear mlp0;
    Linear mlp2;
};

// A loaded ggml Whisper model: hyper-parameters, mel filter bank, vocabulary and weights.
// Immutable once loaded; shared by every context that runs it.
class Model {
public:
    struct LoadOptions {
        // Validate the whole file (header, vocabulary, every tensor header and extent) but seek
        // over the tensor data instead of reading it: no weights are kept.
        bool skipWeights = false;
        // Stop after the vocabulary (for a file that holds only the header and vocabulary).
        bool vocabularyOnly = false;
        // Looked at before each tensor: once cancelled, the load throws LoadCancelled instead of
        // reading the next one, so a load given up stops within one tensor.
        CancellationToken cancel;
        // Called on the loading thread after each tensor has been read (tests count the tensors
        // and cancel with it).
        std::function<void()> afterTensor;
    };

    // Throws Error with a description of the first fault found, LoadCancelled once cancelled.
    static std::shared_ptr<const Model> load(const std::string& path);
    static std::shared_ptr<const Model> load(const std::string& path, const LoadOptions& options);

    HyperParams hparams;
    SpecialTokens special;
    int32_t melBins = 0;           // n_fft / 2 + 1 columns of the filter bank
    std::vector<float> melFilters; // nMels rows of melBins weights
    std::vector<std::string> vocabulary;
    uint64_t fileBytes = 0;
    uint64_t weightBytes = 0; // bytes of tensor data in the file

    Matrix conv1; // nAudioState x (nMels * 3), kernel position fastest
    std::vector<float> conv1Bias;
    Matrix conv2; // nAudioState x (nAudioState * 3)
    std::vector<float> conv2Bias;
    std::vector<float> encoderPositions; // nAudioCtx x nAudioState
    std::vector<EncoderLayer> encoderLayers;
    LayerNorm encoderLnPost;

    Matrix tokenEmbedding;               // nVocab x nTextState
    std::vector<float> decoderPositions; // nTextCtx x nTextState
    std::vector<DecoderLayer> decoderLayers;
    LayerNorm decoderLn;

private:
    Model() = default;
    friend class ModelLoader;
};

} // namespace whisper
