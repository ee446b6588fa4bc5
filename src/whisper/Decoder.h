#pragma once

#include "whisper/DecoderProfile.h"
#include "whisper/StepThreadTuner.h"
#include "whisper/ThreadPool.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace whisper {

class Model;

// The text decoder of one window. Cross-attention keys and values are computed once from the
// encoder output; self-attention keys and values of the tokens fed so far stay in a cache, so
// each further token costs one pass over the decoder weights.
class Decoder {
public:
    // `tuner`: the thread tuner of the one-token steps, kept by the caller across decoders (and
    // windows, and transcriptions) so that what it has learnt stays; nullptr: one of its own.
    Decoder(const Model& model, ThreadPool& pool, StepThreadTuner* tuner = nullptr);

    // Starts a window: computes the cross keys/values and empties the cache.
    void setAudio(const std::vector<float>& encoderOutput);
    // Allocates (and touches) the memory of the cross keys/values ahead of the first window; it
    // is kept for the next ones.
    void prepare();
    // Forgets cached tokens past the first `count` (0 empties the cache).
    void truncate(int count);
    int cachedTokens() const { return cached_; }

    // Feeds tokens at the next positions; returns the logits (nVocab values) after the last one.
    // Throws Error when the tokens would exceed the text context or an id is out of range.
    // One-token steps run on as many of the pool's threads as the tuner finds fastest.
    const std::vector<float>& feed(const int32_t* tokens, int count);
    const std::vector<float>& feed(const std::vector<int32_t>& tokens) {
        return feed(tokens.data(), int(tokens.size()));
    }

    // Greedy decoding from `initial`: the highest-scoring token below sot (text or eot) each
    // step, until eot or maxTokens sampled tokens. Returns the sampled text tokens (eot not
    // included). Starts from an empty cache.
    std::vector<int32_t> greedy(const std::vector<int32_t>& initial, int maxTokens);

    // Bytes of decoder weights read for one token (the memory-bound part), for the benchmark.
    static double bytesPerToken(const Model& model);

    // Times the operations of every following step into `profile` (nullptr: stop).
    void setProfile(DecoderProfile* profile) { profile_ = profile; }

private:
    const std::vector<float>& run(const int32_t* tokens, int count);
    uint16_t* crossKeys(size_t layer) const;

    const Model& model_;
    ThreadPool& pool_;
    std::unique_ptr<StepThreadTuner> ownTuner_;
    StepThreadTuner* tuner_;
    int cached_ = 0;
    std::vector<std::vector<float>> selfKeys_;   // per layer: nTextCtx x n
    std::vector<std::vector<float>> selfValues_; // per layer: nTextCtx x n
    // Cross keys/values in f16, laid out for the per-token products: per head and piece of the
    // audio transposed (d rows of the piece's positions). Per layer, the keys then the values.
    std::unique_ptr<uint16_t[]> cross_;
    bool hasAudio_ = false;
    std::unique_ptr<float[]> crossFloats_; // the cross keys and values in f32 before f16
    std::vector<float> logits_;
    std::vector<float> scratch_;
    std::vector<float> audioPartials_;
    DecoderProfile* profile_ = nullptr;
};

} // namespace whisper
