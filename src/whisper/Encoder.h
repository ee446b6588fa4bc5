#pragma once

#include "whisper/CancellationToken.h"
#include "whisper/ThreadPool.h"

#include <vector>

namespace whisper {

class Model;

// The audio encoder: one 30 s window of log-mel frames to nAudioCtx states.
class Encoder {
public:
    // With `cancel`, run() throws TranscriptionCancelled between layers once it is cancelled.
    Encoder(const Model& model, ThreadPool& pool, const CancellationToken* cancel = nullptr);

    // mel: nMels rows of 3000 frames. Returns nAudioCtx rows of nAudioState values.
    std::vector<float> run(const float* mel);

    // Multiply-adds of one window (counting each as two operations), for the benchmark.
    static double flops(const Model& model);

private:
    const Model& model_;
    ThreadPool& pool_;
    const CancellationToken* cancel_;
    std::vector<float> scratch_; // widened f16 weights of the current product
};

} // namespace whisper
