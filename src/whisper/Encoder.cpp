/*
 * Runs the audio encoder on one window. Two convolutions are done as im2col plus a matrix product.
 * The result is transposed into position-major rows with the positional table added, then each
 * layer applies pre-norm self-attention and an MLP with residual adds, and a final layer norm
 * closes it. Every step splits its work over the shared ThreadPool and writes into buffers that
 * ensureBuffers allocates once and run reuses; several of them hold different data at different
 * steps (qkv_ first holds the unfolded convolution input, mlp_ the first convolution's output, h_
 * the second's). prepare may be called first to allocate and zero that memory ahead of the first
 * run.
 */
#include "whisper/Encoder.h"

#include "whisper/Kernels.h"
#include "whisper/Model.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace whisper {

namespace {

// im2col for a kernel-3 convolution with padding 1: col[c * 3 + k][t] = in[c][t * stride + k - 1].
void unfold(ThreadPool& pool, const float* in, int64_t channels, int64_t inLength, int64_t stride,
            int64_t outLength, float* col) {
    // Each task takes whole channels; the three kernel taps of one channel fill three consecutive
    // rows of col, outLength floats each. A tap that falls outside the input is the zero padding:
    // with stride 1, t = 0 and k = 0 read index -1 and get 0.
    pool.parallelFor(size_t(channels), 8, [&](size_t begin, size_t end) {
        for (size_t c = begin; c < end; ++c) {
            const float* src = in + int64_t(c) * inLength;
            for (int64_t k = 0; k < 3; ++k) {
                float* dst = col + (int64_t(c) * 3 + k) * outLength;
                for (int64_t t = 0; t < outLength; ++t) {
                    const int64_t i = t * stride + k - 1;
                    dst[t] = i >= 0 && i < inLength ? src[i] : 0.0f;
                }
            }
        }
    });
}

} // namespace

Encoder::Encoder(const Model& model, ThreadPool& pool)
    : model_(model)
    , pool_(pool) {}

// Counts conv1 (2T outputs of nMels*3 inputs), conv2 (T outputs of n*3 inputs), and per layer the
// four n-by-n projections, Q times K transposed and scores times V (t*t*n each), and the two MLP
// products of n by 4n. frames = 2T equals kWindowFrames because validate pins nAudioCtx to 1500.
double Encoder::flops(const Model& model) {
    const HyperParams& hp = model.hparams;
    const double n = hp.nAudioState;
    const double t = hp.nAudioCtx;
    const double frames = 2 * t;
    double total = 2.0 * frames * n * hp.nMels * 3 + 2.0 * t * n * n * 3;
    total += hp.nAudioLayer * (2.0 * t * n * n * 4 + 2.0 * t * t * n * 2 + 2.0 * t * n * 4 * n * 2);
    return total;
}

namespace {

// The queries, keys and values hold the unfolded input of either convolution before them; the
// MLP's hidden layer holds the first convolution's output.
int64_t qkvFloats(const HyperParams& hp) {
    // Conv2's unfolded input is n*3 rows of T, exactly 3*T*n, so the second term can only win for
    // conv1: 80 mels give 720000 floats against 1728000 for n = 384.
    return std::max(3 * int64_t(hp.nAudioCtx) * hp.nAudioState,
                    3 * int64_t(hp.nMels) * HyperParams::kWindowFrames);
}

int64_t mlpFloats(const HyperParams& hp) {
    // With T = 1500 the 4*T*n hidden layer (6000n floats) is always larger than conv1's n x 3000
    // output.
    return std::max(4 * int64_t(hp.nAudioCtx) * hp.nAudioState,
                    int64_t(hp.nAudioState) * HyperParams::kWindowFrames);
}

} // namespace

void Encoder::ensureBuffers() {
    // h_ doubles as the allocated flag: all buffers are made together, so a non-null h_ means
    // every one exists.
    if (h_) {
        return;
    }
    const HyperParams& hp = model_.hparams;
    const int64_t n = hp.nAudioState;
    const int64_t T = hp.nAudioCtx;
    // Not filled: every buffer is written in full by the parallel loops before it is read, so
    // its pages are first touched by the threads that write them.
    const auto buffer = [](int64_t count) {
        return std::make_unique_for_overwrite<float[]>(size_t(count));
    };
    qkv_ = buffer(qkvFloats(hp));
    mlp_ = buffer(mlpFloats(hp));
    h_ = buffer(T * n);
    a_ = buffer(T * n);
    scores_ = buffer(T * T);
    rowSums_ = buffer(T);
    // output_ is a vector, so unlike the other buffers it is value-initialised here.
    output_.resize(size_t(T * n));
}

void Encoder::prepare() {
    // Does nothing once the buffers exist, including after a first run.
    if (h_) {
        return;
    }
    ensureBuffers();
    const HyperParams& hp = model_.hparams;
    const int64_t n = hp.nAudioState;
    const int64_t T = hp.nAudioCtx;
    // Zeroing through the pool makes the pool's threads take the first-touch page faults now
    // rather than during the first run; rowSums_ and output_ are not in this list.
    for (const auto& [data, count] :
         {std::pair{qkv_.get(), qkvFloats(hp)}, std::pair{mlp_.get(), mlpFloats(hp)},
          std::pair{h_.get(), T * n}, std::pair{a_.get(), T * n},
          std::pair{scores_.get(), T * T}}) {
        kernels::fillZero(pool_, data, size_t(count) * sizeof(float));
    }
    // The largest widened weight matrix: the MLP's.
    scratch_.resize(size_t(4 * n * n));
}

const std::vector<float>& Encoder::run(const float* mel, const CancellationToken* cancel) {
    ensureBuffers();
    const HyperParams& hp = model_.hparams;
    const int64_t n = hp.nAudioState;
    const int64_t frames = HyperParams::kWindowFrames;
    const int64_t T = hp.nAudioCtx;
    const int64_t heads = hp.nAudioHead;
    const int64_t d = n / heads;

    // Convolutions as products: weights (n x channels*3) times unfolded input.
    float* col = qkv_.get();
    // col always aliases qkv_, which is unused before the first layer. The output rows are preset
    // to the bias and the product is added with beta = 1, so out = W times col plus bias, then
    // GELU runs in place.
    auto convolve = [&](const Matrix& w, const std::vector<float>& bias, const float* in,
                        int64_t channels, int64_t inLength, int64_t stride, int64_t outLength,
                        float* out) {
        unfold(pool_, in, channels, inLength, stride, outLength, col);
        const float* weights = kernels::widen(pool_, w, scratch_);
        pool_.parallelFor(size_t(n), 16, [&](size_t begin, size_t end) {
            for (size_t o = begin; o < end; ++o) {
                std::fill(out + int64_t(o) * outLength, out + int64_t(o + 1) * outLength, bias[o]);
            }
        });
        kernels::gemm(pool_, false, n, outLength, channels * 3, 1.0f, weights, channels * 3, col,
                      outLength, 1.0f, out, outLength);
        kernels::gelu(pool_, out, n * outLength);
    };

    float* h1 = mlp_.get();
    // Conv1 keeps all 3000 frames (stride 1) and writes n x 3000 into mlp_; conv2 halves them with
    // stride 2 to T = 1500 positions in h_, still channel-major.
    convolve(model_.conv1, model_.conv1Bias, mel, hp.nMels, frames, 1, frames, h1);
    float* h2 = h_.get();
    convolve(model_.conv2, model_.conv2Bias, h1, n, frames, 2, T, h2);

    // Position-major from here on: x[t][0..n).
    float* x = output_.data();
    // Transposes h2 from [c][t] to x[t][c] while adding the positional table, which is stored
    // position-major.
    pool_.parallelFor(size_t(T), 64, [&](size_t begin, size_t end) {
        for (size_t t = begin; t < end; ++t) {
            for (int64_t c = 0; c < n; ++c) {
                x[t * size_t(n) + size_t(c)] =
                    h2[size_t(c * T) + t] + model_.encoderPositions[t * size_t(n) + size_t(c)];
            }
        }
    });

    float* h = h_.get();
    float* q = qkv_.get();
    // Queries, keys and values sit back to back in qkv_, each T rows of n; head h uses columns h*d
    // to h*d+d of every row, hence leading dimension n with offset off.
    float* k = q + T * n;
    float* v = k + T * n;
    float* a = a_.get();
    float* scores = scores_.get();
    float* rowSums = rowSums_.get();
    float* mlp = mlp_.get();
    // For example d = 64 gives 0.125, applied as the alpha of the score product.
    const float scale = float(1.0 / std::sqrt(double(d)));
    // x += y, split over the pool.
    const auto addToX = [&](const float* y) {
        pool_.parallelFor(size_t(T), 64, [&](size_t begin, size_t end) {
            kernels::addInPlace(x + int64_t(begin) * n, y + int64_t(begin) * n,
                                int64_t(end - begin) * n);
        });
    };

    for (const EncoderLayer& layer : model_.encoderLayers) {
        // Checked only before each layer, never after the last one.
        if (cancel) {
            cancel->throwIfCancelled();
        }
        kernels::layerNorm(pool_, x, T, n, layer.attnLn, h);
        kernels::linear(pool_, layer.attn.query.weight, layer.attn.query.bias, h, T, q, scratch_);
        kernels::linear(pool_, layer.attn.key.weight, layer.attn.key.bias, h, T, k, scratch_);
        kernels::linear(pool_, layer.attn.value.weight, layer.attn.value.bias, h, T, v, scratch_);
        // Per head, blocks of query rows in parallel: scores of the block, unnormalised
        // exponentials, times V, each row divided by its sum (one pass over the scores less
        // than a full softmax).
        for (int64_t head = 0; head < heads; ++head) {
            const int64_t off = head * d;
            pool_.parallelFor(size_t(T), 32, [&](size_t begin, size_t end) {
                const int64_t r0 = int64_t(begin);
                const int64_t rows = int64_t(end - begin);
                // Each task owns rows r0 to r0+rows of the shared T x T score buffer and of
                // rowSums, so tasks never write the same memory; every head reuses the buffer.
                float* s = scores + r0 * T;
                kernels::gemmSerial(true, rows, T, d, scale, q + r0 * n + off, n, k + off, n, 0.0f,
                                    s, T);
                for (int64_t r = 0; r < rows; ++r) {
                    // expRowInPlace subtracts the row maximum before exponentiating, so the
                    // largest entry becomes 1 and the sum is at least 1.
                    rowSums[r0 + r] = kernels::expRowInPlace(s + r * T, T);
                }
                // The unnormalised weights times V land in this head's column slice of a; dividing
                // each row afterwards gives the same result as normalising the scores first.
                kernels::gemmSerial(false, rows, d, T, 1.0f, s, T, v + off, n, 0.0f,
                                    a + r0 * n + off, n);
                for (int64_t r = 0; r < rows; ++r) {
                    const float inv = 1.0f / rowSums[r0 + r];
                    float* row = a + (r0 + r) * n + off;
                    for (int64_t c = 0; c < d; ++c) {
                        row[c] *= inv;
                    }
                }
            });
        }
        // h is free again once q, k and v exist, so it takes the output projection before the
        // residual add.
        kernels::linear(pool_, layer.attn.out.weight, layer.attn.out.bias, a, T, h, scratch_);
        addToX(h);

        kernels::layerNorm(pool_, x, T, n, layer.mlpLn, h);
        kernels::linear(pool_, layer.mlp0.weight, layer.mlp0.bias, h, T, mlp, scratch_);
        // The hidden layer has 4n values per position, T*4n in all, the size mlpFloats reserves.
        kernels::gelu(pool_, mlp, T * 4 * n);
        kernels::linear(pool_, layer.mlp2.weight, layer.mlp2.bias, mlp, T, h, scratch_);
        addToX(h);
    }
    // Normalising in place works because layerNorm computes a row's statistics before writing that
    // row.
    kernels::layerNorm(pool_, x, T, n, model_.encoderLnPost, x);
    return output_;
}

} // namespace whisper
