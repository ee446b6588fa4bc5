#pragma once

#include "whisper/CancellationToken.h"
#include "whisper/ThreadPool.h"

#include <memory>
#include <vector>

namespace whisper {

class Model;

// The audio encoder: one 30 s window of log-mel frames to nAudioCtx states. Its working memory
// (some tens of megabytes) is allocated on the first run and kept for the next ones: fresh pages
// cost a fault each on their first touch, which on some virtual machines is more than a small
// model's whole window of arithmetic.
class Encoder {
public:
    Encoder(const Model& model, ThreadPool& pool);

    // mel: nMels rows of 3000 frames. Returns nAudioCtx rows of nAudioState values, valid until
    // the next run. With `cancel`, throws TranscriptionCancelled between layers once it is
    // cancelled.
    const std::vector<float>& run(const float* mel, const CancellationToken* cancel = nullptr);

    // Allocates (and touches) the working memory ahead of the first run.
    void prepare();

    // Multiply-adds of one window (counting each as two operations), for the benchmark.
    static double flops(const Model& model);

private:
    void ensureBuffers();

    const Model& model_;
    ThreadPool& pool_;
    std::vector<float> scratch_; // widened f16 weights of the current product
    // Queries, keys and values; before them, the unfolded input of either convolution.
    std::unique_ptr<float[]> qkv_;
    // The MLP's hidden layer; before it, the first convolution's output.
    std::unique_ptr<float[]> mlp_;
    std::unique_ptr<float[]> h_; // normed input, products' outputs; the second convolution's
    std::unique_ptr<float[]> a_; // attention output
    std::unique_ptr<float[]> scores_;
    std::unique_ptr<float[]> rowSums_;
    std::vector<float> output_;
};

} // namespace whisper
