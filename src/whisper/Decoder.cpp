/*
 * Runs the text decoder of one audio window on top of a model and a thread pool. setAudio must
 * come first: it projects the encoder output into per-layer cross-attention keys and values,
 * stores them as f16 in a per-head, per-piece transposed layout, and empties the token cache. Each
 * feed then embeds the new tokens and runs every layer: self attention over the cached and new
 * keys and values, cross attention over the audio, and the MLP. It appends the new keys and values
 * to the cache and returns the logits of the last token. One-token feeds borrow a thread count
 * from the tuner and restore the pool's count afterwards, and greedy chains feeds until eot.
 */
#include "whisper/Decoder.h"

#include "whisper/Error.h"
#include "whisper/Float16.h"
#include "whisper/Kernels.h"
#include "whisper/Model.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>

namespace whisper {

namespace {

// out[i][head] = softmax(q_i . keys[j] / sqrt(d), j <= p0 + i) . values for every new token i
// and head; keys/values are rows of n values, one per cached position.
void attend(ThreadPool& pool, const float* q, int64_t m, int64_t n, int64_t heads, int64_t p0,
            const float* keys, const float* values, float* out) {
    // Each head owns the d-wide slice at head * d of every query, key, value and output row.
    const int64_t d = n / heads;
    const float scale = float(1.0 / std::sqrt(double(d)));
    // A short cache makes tiny jobs: keep them on the calling thread.
    const size_t grain = (p0 + m) * d < 4096 ? size_t(m * heads) : 1;
    pool.parallelFor(size_t(m * heads), grain, [&](size_t begin, size_t end) {
        // One score buffer per worker thread, reused across jobs and calls, so a job only
        // allocates when it needs a longer row than before.
        thread_local std::vector<float> scores;
        for (size_t job = begin; job < end; ++job) {
            const int64_t i = int64_t(job) / heads;
            const int64_t head = int64_t(job) % heads;
            // Causal mask: new token i sees the p0 cached positions and the new ones up to and
            // including itself, so its row is p0 + i + 1 long. This relies on the new tokens' keys
            // and values being in the cache before attend runs.
            const int64_t count = p0 + i + 1;
            const float* qi = q + i * n + head * d;
            scores.resize(size_t(count));
            for (int64_t j = 0; j < count; ++j) {
                scores[size_t(j)] = kernels::dot(qi, keys + j * n + head * d, d) * scale;
            }
            // Softmax without a separate normalising pass: the scores are shifted by their maximum
            // and exponentiated in place, and the returned sum divides each weight as the values
            // are accumulated.
            const float sum = kernels::expShiftInPlace(scores.data(), count,
                                                       kernels::maxOf(scores.data(), count));
            float* o = out + i * n + head * d;
            std::fill(o, o + d, 0.0f);
            for (int64_t j = 0; j < count; ++j) {
                kernels::addScaled(o, values + j * n + head * d, scores[size_t(j)] / sum, d);
            }
        }
    });
}

// Audio positions per piece of the cross attention. The pieces are fixed, not derived from the
// thread count, so that the sums (and the tokens) are the same however many threads run them.
constexpr int64_t kAudioPiece = 256;

// Attention of the m new tokens over the audio: keys[head] and values[head] are, for each piece
// of the audio, d rows (one per channel) of the piece's positions, so that a job reads one
// contiguous block of each and both products run along the positions, eight at a time. Each
// (token, head, piece of the audio) is one job that keeps its own softmax maximum, sum and
// weighted values; the pieces are then joined per head.
void attendAudio(ThreadPool& pool, const float* q, int64_t m, int64_t n, int64_t heads, int64_t T,
                 const uint16_t* keys, const uint16_t* values, std::vector<float>& partials,
                 float* out) {
    const int64_t d = n / heads;
    const float scale = float(1.0 / std::sqrt(double(d)));
    // Ceiling division: T = 1500 gives 6 pieces, the last holding 1500 - 5 * 256 = 220 positions.
    const int64_t pieces = (T + kAudioPiece - 1) / kAudioPiece;
    const int64_t stride = d + 2; // max, sum, d weighted values
    // One slot of max, sum and d weighted sums per job, indexed by job number. The vector is a
    // member kept between calls, so it only reallocates when m grows.
    partials.resize(size_t(m * heads * pieces * stride));
    pool.parallelFor(size_t(m * heads * pieces), 1, [&](size_t begin, size_t end) {
        thread_local std::vector<float> qs;
        float scores[kAudioPiece];
        qs.resize(size_t(d));
        for (size_t job = begin; job < end; ++job) {
            // Job numbers run piece fastest, then head, then token. With 6 pieces and 8 heads, job
            // 53 is token 1, head 0, piece 5 (j0 = 1280).
            const int64_t i = int64_t(job) / (heads * pieces);
            const int64_t head = int64_t(job) / pieces % heads;
            const int64_t j0 = int64_t(job) % pieces * kAudioPiece;
            const int64_t count = std::min(kAudioPiece, T - j0);
            // The 1/sqrt(d) scale is folded once into a copy of the query rather than applied to
            // every score.
            for (int64_t c = 0; c < d; ++c) {
                qs[size_t(c)] = q[i * n + head * d + c] * scale;
            }
            // The piece's keys start at (head * T + j0) * d because the pieces of one head are
            // stored back to back, each count positions wide. The kernel yields one score per
            // position of the piece.
            kernels::weightedSumOfHalfRows(keys + (head * T + j0) * d, d, count, qs.data(), scores);
            float* partial = partials.data() + int64_t(job) * stride;
            partial[0] = kernels::maxOf(scores, count);
            partial[1] = kernels::expShiftInPlace(scores, count, partial[0]);
            const uint16_t* vh = values + (head * T + j0) * d;
            for (int64_t c = 0; c < d; ++c) {
                // Channel c of the piece's values is a contiguous row of count f16 values at vh +
                // c * count, which matches the layout setAudio writes.
                partial[2 + c] = kernels::dotHalf(vh + c * count, scores, count);
            }
        }
    });
    // The merge runs serially in fixed piece order, so the result does not depend on how the jobs
    // were spread over threads. Each piece's sum and weighted values were computed against its own
    // maximum. Scaling them by exp(max_p - top) brings every piece to the common maximum top
    // before they are added and divided by the total sum.
    for (int64_t i = 0; i < m; ++i) {
        for (int64_t head = 0; head < heads; ++head) {
            const float* first = partials.data() + (i * heads + head) * pieces * stride;
            float top = -INFINITY;
            for (int64_t p = 0; p < pieces; ++p) {
                top = std::max(top, first[p * stride]);
            }
            float* o = out + i * n + head * d;
            std::fill(o, o + d, 0.0f);
            float sum = 0;
            for (int64_t p = 0; p < pieces; ++p) {
                const float weight = std::exp(first[p * stride] - top);
                sum += weight * first[p * stride + 1];
                kernels::addScaled(o, first + p * stride + 2, weight, d);
            }
            for (int64_t c = 0; c < d; ++c) {
                o[c] /= sum;
            }
        }
    }
}

} // namespace

// ownTuner_ is declared before tuner_, so it is built first and tuner_ can take its pointer when
// no tuner is passed.
Decoder::Decoder(const Model& model, ThreadPool& pool, StepThreadTuner* tuner)
    : model_(model)
    , pool_(pool)
    , ownTuner_(tuner ? nullptr : std::make_unique<StepThreadTuner>(pool.activeThreads()))
    , tuner_(tuner ? tuner : ownTuner_.get()) {
    const HyperParams& hp = model.hparams;
    const size_t layers = size_t(hp.nTextLayer);
    selfKeys_.resize(layers);
    selfValues_.resize(layers);
    // Each layer's self cache holds nTextCtx full-width rows, allocated once, so feeding never
    // reallocates it.
    for (size_t l = 0; l < layers; ++l) {
        selfKeys_[l].resize(size_t(hp.nTextCtx) * size_t(hp.nTextState));
        selfValues_[l].resize(size_t(hp.nTextCtx) * size_t(hp.nTextState));
    }
    logits_.resize(size_t(hp.nVocab));
}

// Counts the token embedding, which is read again for the logits, plus each layer's
// self-attention, cross query, cross output and MLP weights. Cross keys and values are left out
// because setAudio computes them once per window, not per token.
double Decoder::bytesPerToken(const Model& model) {
    double bytes = double(model.tokenEmbedding.byteSize());
    for (const DecoderLayer& l : model.decoderLayers) {
        for (const Linear* lin : {&l.attn.query, &l.attn.key, &l.attn.value, &l.attn.out,
                                  &l.crossAttn.query, &l.crossAttn.out, &l.mlp0, &l.mlp2}) {
            bytes += double(lin->weight.byteSize());
        }
    }
    return bytes;
}

void Decoder::setAudio(const std::vector<float>& encoderOutput) {
    const HyperParams& hp = model_.hparams;
    const int64_t T = hp.nAudioCtx;
    const int64_t n = hp.nTextState;
    // The encoder output must be exactly nAudioCtx rows of nTextState values.
    if (encoderOutput.size() != size_t(T * n)) {
        throw Error("エンコーダ出力の大きさが不正です");
    }
    const int64_t heads = hp.nTextHead;
    const int64_t d = n / heads;
    prepare();
    // One f32 buffer, T * n keys followed by T * n values, serves each layer in turn; only the f16
    // copy is kept per layer.
    float* const keys = crossFloats_.get();
    float* const values = keys + T * n;
    const int64_t pieces = (T + kAudioPiece - 1) / kAudioPiece;
    for (size_t l = 0; l < model_.decoderLayers.size(); ++l) {
        const AttentionWeights& cross = model_.decoderLayers[l].crossAttn;
        kernels::linear(pool_, cross.key.weight, cross.key.bias, encoderOutput.data(), T, keys,
                        scratch_);
        kernels::linear(pool_, cross.value.weight, cross.value.bias, encoderOutput.data(), T,
                        values, scratch_);
        uint16_t* const k = crossKeys(l);
        // Within cross_, each layer's values follow its keys.
        uint16_t* const v = crossKeys(l) + T * n;
        pool_.parallelFor(size_t(heads * pieces), 1, [&](size_t begin, size_t end) {
            float column[kAudioPiece];
            for (size_t job = begin; job < end; ++job) {
                const int64_t head = int64_t(job) / pieces;
                const int64_t j0 = int64_t(job) % pieces * kAudioPiece;
                const int64_t count = std::min(kAudioPiece, T - j0);
                // For each channel c, a job gathers that channel's values at its piece's positions
                // into a column (a strided read across rows of n) and converts the column to one
                // f16 row. The result is the transposed layout attendAudio reads. With T = 1500
                // and d = 64, head 1's piece starting at 256 lands at offset (1500 + 256) * 64 in
                // the layer's keys.
                for (const auto& [from, to] : {std::pair{keys, k}, std::pair{values, v}}) {
                    uint16_t* piece = to + (head * T + j0) * d;
                    for (int64_t c = 0; c < d; ++c) {
                        for (int64_t j = 0; j < count; ++j) {
                            column[j] = from[(j0 + j) * n + head * d + c];
                        }
                        kernels::floatToHalfRow(column, count, piece + c * count);
                    }
                }
            }
        });
    }
    // The cache is emptied because its keys and values came from activations that took in the
    // previous window's audio.
    cached_ = 0;
    hasAudio_ = true;
}

void Decoder::prepare() {
    // The sizes depend only on the model, so buffers allocated for an earlier window are reused.
    if (crossFloats_) {
        return;
    }
    const HyperParams& hp = model_.hparams;
    const size_t perLayer = size_t(hp.nAudioCtx) * size_t(hp.nTextState);
    // Written in full by setAudio before they are read; zeroed here only to touch their pages,
    // several threads at once.
    crossFloats_ = std::make_unique_for_overwrite<float[]>(2 * perLayer);
    cross_ = std::make_unique_for_overwrite<uint16_t[]>(model_.decoderLayers.size() * 2 * perLayer);
    kernels::fillZero(pool_, crossFloats_.get(), 2 * perLayer * sizeof(float));
    kernels::fillZero(pool_, cross_.get(),
                      model_.decoderLayers.size() * 2 * perLayer * sizeof(uint16_t));
}

uint16_t* Decoder::crossKeys(size_t layer) const {
    return cross_.get() +
           layer * 2 * size_t(model_.hparams.nAudioCtx) * size_t(model_.hparams.nTextState);
}

void Decoder::truncate(int count) {
    // The cache can only shrink: a negative count empties it, and a count above cached_ leaves it
    // as it is. Rows past the new count stay in memory and are overwritten by the next feed.
    cached_ = std::clamp(count, 0, cached_);
}

const std::vector<float>& Decoder::feed(const int32_t* tokens, int count) {
    // Feeds of several tokens run with the pool's current thread count; only single-token steps
    // are tuned.
    if (count != 1) {
        return run(tokens, count);
    }
    const int previous = pool_.activeThreads();
    // The tuner's choice never raises the pool above the thread count it had on entry.
    const int threads = std::min(tuner_->next(), previous);
    pool_.setActiveThreads(threads);
    const auto start = std::chrono::steady_clock::now();
    try {
        run(tokens, count);
    } catch (...) {
        pool_.setActiveThreads(previous);
        throw;
    }
    tuner_->record(threads,
                   std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    pool_.setActiveThreads(previous);
    return logits_;
}

const std::vector<float>& Decoder::run(const int32_t* tokens, int count) {
    const HyperParams& hp = model_.hparams;
    const int64_t n = hp.nTextState;
    const int64_t m = count;
    // Checked before anything is written, so a rejected call leaves the cache unchanged. Example:
    // with nTextCtx = 448 and 440 tokens cached, feeding 9 tokens throws.
    if (count <= 0 || cached_ + count > hp.nTextCtx) {
        throw Error("デコーダの文脈長を超えました");
    }
    if (!hasAudio_) {
        throw Error("音声が設定されていません");
    }
    const int64_t p0 = cached_;
    const auto mark = [this](const char* op) {
        if (profile_ != nullptr) {
            profile_->mark(op);
        }
    };
    if (profile_ != nullptr) {
        profile_->start();
    }

    // Per-call activations of the new tokens: x is the residual stream, h the normalised input and
    // then the sublayer output, q the queries, a the attention output, and mlp the 4n-wide hidden
    // layer.
    std::vector<float> x(size_t(m * n)), h(size_t(m * n)), q(size_t(m * n)), a(size_t(m * n));
    std::vector<float> mlp(size_t(m * 4 * n));
    for (int64_t i = 0; i < m; ++i) {
        const int32_t token = tokens[i];
        if (token < 0 || token >= hp.nVocab) {
            throw Error("トークン番号が範囲外です: " + std::to_string(token));
        }
        model_.tokenEmbedding.rowToFloat(token, x.data() + i * n);
        // Positions continue from the cache: new token i sits at position p0 + i.
        const float* pos = model_.decoderPositions.data() + (p0 + i) * n;
        kernels::addInPlace(x.data() + i * n, pos, n);
    }
    mark("embedding");

    for (size_t l = 0; l < model_.decoderLayers.size(); ++l) {
        const DecoderLayer& layer = model_.decoderLayers[l];
        float* keys = selfKeys_[l].data();
        float* values = selfValues_[l].data();

        kernels::layerNorm(pool_, x.data(), m, n, layer.attnLn, h.data());
        mark("layer norm");
        // A single token computes q, k and v in one fused one-vector call. Either path writes the
        // new keys and values straight into the cache rows from p0, where attend expects them.
        if (m == 1) {
            kernels::linearOfOneVector(pool_,
                                       {{&layer.attn.query, q.data()},
                                        {&layer.attn.key, keys + p0 * n},
                                        {&layer.attn.value, values + p0 * n}},
                                       h.data());
        } else {
            kernels::linear(pool_, layer.attn.query.weight, layer.attn.query.bias, h.data(), m,
                            q.data(), scratch_);
            kernels::linear(pool_, layer.attn.key.weight, layer.attn.key.bias, h.data(), m,
                            keys + p0 * n, scratch_);
            kernels::linear(pool_, layer.attn.value.weight, layer.attn.value.bias, h.data(), m,
                            values + p0 * n, scratch_);
        }
        mark("self q k v");
        attend(pool_, q.data(), m, n, hp.nTextHead, p0, keys, values, a.data());
        mark("self attention");
        kernels::linear(pool_, layer.attn.out.weight, layer.attn.out.bias, a.data(), m, h.data(),
                        scratch_);
        kernels::addInPlace(x.data(), h.data(), m * n);
        mark("self out");

        kernels::layerNorm(pool_, x.data(), m, n, layer.crossAttnLn, h.data());
        mark("layer norm");
        kernels::linear(pool_, layer.crossAttn.query.weight, layer.crossAttn.query.bias, h.data(),
                        m, q.data(), scratch_);
        mark("cross q");
        // Each layer's cross values sit nAudioCtx * n entries after its keys.
        attendAudio(pool_, q.data(), m, n, hp.nTextHead, hp.nAudioCtx, crossKeys(l),
                    crossKeys(l) + hp.nAudioCtx * n, audioPartials_, a.data());
        mark("cross attention");
        kernels::linear(pool_, layer.crossAttn.out.weight, layer.crossAttn.out.bias, a.data(), m,
                        h.data(), scratch_);
        kernels::addInPlace(x.data(), h.data(), m * n);
        mark("cross out");

        kernels::layerNorm(pool_, x.data(), m, n, layer.mlpLn, h.data());
        mark("layer norm");
        kernels::linear(pool_, layer.mlp0.weight, layer.mlp0.bias, h.data(), m, mlp.data(),
                        scratch_);
        kernels::gelu(pool_, mlp.data(), m * 4 * n);
        mark("mlp up + gelu");
        kernels::linear(pool_, layer.mlp2.weight, layer.mlp2.bias, mlp.data(), m, h.data(),
                        scratch_);
        kernels::addInPlace(x.data(), h.data(), m * n);
        mark("mlp down");
    }
    // The cache count grows only after every layer has run. The new rows were already written
    // above, but they count only from here, so a token-range error thrown in the embedding loop
    // leaves cached_ as it was.
    cached_ += count;

    // Only the last position's logits are needed.
    float* last = x.data() + (m - 1) * n;
    // The final layer norm runs in place on the last row only, since no earlier row needs logits.
    kernels::layerNorm(pool_, last, 1, n, model_.decoderLn, last);
    static const std::vector<float> noBias;
    // The output projection reuses the token embedding matrix, with no bias.
    kernels::linear(pool_, model_.tokenEmbedding, noBias, last, 1, logits_.data(), scratch_);
    mark("logits");
    return logits_;
}

std::vector<int32_t> Decoder::greedy(const std::vector<int32_t>& initial, int maxTokens) {
    // Always starts from an empty cache, whatever was fed before.
    truncate(0);
    std::vector<int32_t> result;
    // Ids at or above sot are never candidates: argMax looks only at the first sot logits, which
    // include eot.
    const int32_t limit = model_.special.sot;
    const int32_t eot = model_.special.eot;
    const std::vector<float>* logits = &feed(initial);
    for (int step = 0; step < maxTokens; ++step) {
        const int32_t best = int32_t(kernels::argMax(logits->data(), limit));
        if (best == eot) {
            break;
        }
        result.push_back(best);
        // Stops before a feed that would exceed the text context and throw. With maxTokens <= 0
        // the prompt is still fed, but nothing is sampled.
        if (step + 1 == maxTokens || cached_ >= model_.hparams.nTextCtx) {
            break;
        }
        logits = &feed(&best, 1);
    }
    return result;
}

} // namespace whisper
