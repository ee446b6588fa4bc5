/*
 * Turns a window's logits into text. It picks the language token, builds the initial token
 * sequence, samples tokens greedily or among the top k at a temperature, and judges each attempt.
 * decodeWindow retries sample at rising temperatures until a result passes the checks: not
 * repetitive (by zlib compression ratio), and not unlikely (by average or first-token log
 * probability). A result that looks like silence also ends the retries. Each attempt resets the
 * logits source, and the random generator, seeded from the options, keeps its state across
 * attempts and windows.
 */
#include "whisper/DecodingPolicy.h"

#include "whisper/Error.h"
#include "whisper/Kernels.h"
#include "whisper/Tokenizer.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <zlib.h>

namespace whisper {

namespace {

constexpr size_t kMaxPromptTokens = 223; // half the text context, less the start-of-previous
// 30 seconds at 16 kHz, which is 480000 samples per window.
constexpr size_t kWindowSamples = 30 * 16000;

double logSumExp(const std::vector<float>& v) {
    return kernels::logSumExp(v.data(), int64_t(v.size()));
}

} // namespace

DecodingPolicy::DecodingPolicy(const Tokenizer& tokenizer, DecodingOptions options)
    : tokenizer_(tokenizer)
    , special_(tokenizer.special())
    , options_(std::move(options))
    , blankToken_(tokenizer.tokenId(" "))
    , random_(options_.seed) {}

std::vector<size_t> DecodingPolicy::windowStarts(size_t samples, float windowClipTime) {
    // A negative clip time counts as 0. The first window is always opened; a later one is skipped
    // when fewer than minimum samples remain. Example: 965000 samples with 1.0 s give starts 0 and
    // 480000, since the 5000 samples after 960000 are under 16000. No samples give no windows.
    const size_t minimum = size_t(std::max(0.0f, windowClipTime) * 16000.0f);
    std::vector<size_t> starts;
    for (size_t seek = 0; seek < samples; seek += kWindowSamples) {
        if (seek > 0 && samples - seek < minimum) {
            break;
        }
        starts.push_back(seek);
    }
    return starts;
}

// Repetitive text compresses well, so a high ratio flags loops. Empty text or a failed compress
// gives 0.
float DecodingPolicy::compressionRatio(const std::string& text) {
    if (text.empty()) {
        return 0.0f;
    }
    uLongf length = compressBound(uLong(text.size()));
    std::vector<Bytef> buffer(length);
    if (compress(buffer.data(), &length, reinterpret_cast<const Bytef*>(text.data()),
                 uLong(text.size())) != Z_OK ||
        length == 0) {
        return 0.0f;
    }
    return float(double(text.size()) / double(length));
}

int32_t DecodingPolicy::chooseLanguage(LogitsSource& firstWindow) {
    // A model without language tokens gets -1, and initialTokens then leaves the language token
    // out.
    if (special_.languageCount == 0) {
        return -1;
    }
    if (options_.language) {
        const int32_t token = special_.languageToken(*options_.language);
        if (token < 0) {
            throw Error("モデルが対応していない言語です: " + *options_.language);
        }
        return token;
    }
    // Detection feeds sot alone and takes the best logit among the languageCount ids directly
    // after sot.
    firstWindow.reset();
    const std::vector<float>& logits = firstWindow.feed({special_.sot});
    const auto first = logits.begin() + special_.sot + 1;
    return int32_t(std::max_element(first, first + special_.languageCount) - logits.begin());
}

std::vector<int32_t> DecodingPolicy::initialTokens(int32_t languageToken) const {
    std::vector<int32_t> tokens;
    if (options_.usePrefillPrompt && options_.promptTokens && !options_.promptTokens->empty()) {
        const std::vector<int32_t>& prompt = *options_.promptTokens;
        tokens.push_back(special_.startOfPrev);
        // Only the last 223 prompt tokens are kept, so a 300-token prompt drops its first 77.
        const size_t keep = std::min(prompt.size(), kMaxPromptTokens);
        tokens.insert(tokens.end(), prompt.end() - std::ptrdiff_t(keep), prompt.end());
    }
    tokens.push_back(special_.sot);
    if (languageToken >= 0) {
        tokens.push_back(languageToken);
    }
    tokens.push_back(options_.task == DecodingTask::translate ? special_.translate
                                                              : special_.transcribe);
    tokens.push_back(special_.noTimestamps);
    return tokens;
}

DecodingPolicy::Attempt DecodingPolicy::sample(LogitsSource& window,
                                               const std::vector<int32_t>& initial,
                                               float temperature) {
    Attempt attempt;
    window.reset();
    // Feed through sot first: the no-speech probability is read at that position.
    const auto sotAt = std::find(initial.begin(), initial.end(), special_.sot);
    // head ends with sot; tail holds the language, task and no-timestamps tokens.
    const std::vector<int32_t> head(initial.begin(), sotAt + 1);
    const std::vector<int32_t> tail(sotAt + 1, initial.end());
    const std::vector<float>* logits = &window.feed(head);
    // The no-speech probability is the softmax of the noSpeech logit at the sot position, computed
    // as exp(logit - logSumExp).
    if (size_t(special_.noSpeech) < logits->size()) {
        attempt.noSpeechProb =
            float(std::exp(double((*logits)[size_t(special_.noSpeech)]) - logSumExp(*logits)));
    }
    if (!tail.empty()) {
        logits = &window.feed(tail);
    }

    // Only text tokens and eot (every id below sot) may be sampled: the candidates are that
    // prefix of the logits, read where the source keeps them. The first step, which must not
    // pick a blank or eot, works on a copy with those two taken out.
    std::vector<float> firstStep;
    std::vector<int32_t> next(1);
    for (int step = 0; step < options_.sampleLength; ++step) {
        // count is capped by the logits size in case the source returns fewer than sot values.
        const int64_t count = std::min<int64_t>(special_.sot, int64_t(logits->size()));
        const float* candidates = logits->data();
        if (step == 0 && options_.suppressBlank) {
            firstStep.assign(candidates, candidates + count);
            for (const int32_t id : {blankToken_, special_.eot}) {
                if (id >= 0 && id < count) {
                    firstStep[size_t(id)] = -INFINITY;
                }
            }
            candidates = firstStep.data();
        }
        int32_t token;
        double logProb;
        if (temperature <= 0.0f) {
            token = int32_t(kernels::argMax(candidates, count));
            const float top = candidates[token];
            // Greedy log probability: the chosen logit minus the log-sum-exp of the candidates,
            // with the top passed as the shift.
            logProb = double(top) - kernels::logSumExp(candidates, count, top);
        } else {
            // Sample among the k best, with probabilities softened by the temperature.
            const size_t k = size_t(std::clamp(options_.topK, 1, int(count)));
            std::vector<int32_t> order; // the k best so far, best first
            order.reserve(k + 1);
            for (size_t id = 0; id < size_t(count); ++id) {
                // order stays sorted best first by insertion. A candidate no better than the
                // current k-th is skipped, and the strict comparison keeps earlier ids ahead on
                // ties.
                if (order.size() == k && candidates[id] <= candidates[size_t(order.back())]) {
                    continue;
                }
                auto at = std::find_if(order.begin(), order.end(), [&](int32_t o) {
                    return candidates[id] > candidates[size_t(o)];
                });
                order.insert(at, int32_t(id));
                if (order.size() > k) {
                    order.pop_back();
                }
            }
            std::vector<double> weights(k);
            const double best = candidates[size_t(order[0])];
            for (size_t i = 0; i < k; ++i) {
                // Weights taken relative to the best cannot overflow exp, and a higher temperature
                // flattens them. r is drawn over their total and walked down the list; the loop
                // stops at the last index, so rounding cannot run past k.
                weights[i] = std::exp((double(candidates[size_t(order[i])]) - best) / temperature);
            }
            const double total = std::accumulate(weights.begin(), weights.end(), 0.0);
            double r = std::uniform_real_distribution<double>(0.0, total)(random_);
            size_t pick = 0;
            while (pick + 1 < k && r >= weights[pick]) {
                r -= weights[pick];
                ++pick;
            }
            token = order[pick];
            // The log probability comes from the untempered candidates, over all of them rather
            // than just the k best.
            logProb = double(candidates[size_t(token)]) - kernels::logSumExp(candidates, count);
        }
        attempt.sumLogProb += logProb;
        if (step == 0) {
            attempt.firstLogProb = logProb;
        }
        // eot's log probability is counted in the sum, but eot itself is not kept.
        if (token == special_.eot) {
            break;
        }
        attempt.tokens.push_back(token);
        // Stops when the source has no context left, before a feed that could not fit.
        if (step + 1 == options_.sampleLength || window.remainingContext() <= 0) {
            break;
        }
        next[0] = token;
        logits = &window.feed(next);
    }
    return attempt;
}

TranscriptionResult DecodingPolicy::decodeWindow(LogitsSource& window, int32_t languageToken) {
    const std::vector<int32_t> initial = initialTokens(languageToken);
    TranscriptionResult result;
    // With the default options there are three tries, at temperatures 0, 0.2 and 0.4.
    const int tries = 1 + std::max(0, options_.temperatureFallbackCount);
    for (int attemptIndex = 0; attemptIndex < tries; ++attemptIndex) {
        const float temperature =
            options_.temperature + float(attemptIndex) * options_.temperatureIncrementOnFallback;
        const Attempt attempt = sample(window, initial, temperature);
        result = {};
        result.language = special_.languageCode(languageToken);
        result.tokens = attempt.tokens;
        result.temperature = temperature;
        result.text = tokenizer_.decode(attempt.tokens, options_.skipSpecialTokens);
        // The sum is divided by the token count plus one, so an attempt that ends at eot right
        // away divides by 1.
        result.avgLogProb = float(attempt.sumLogProb / double(attempt.tokens.size() + 1));
        result.compressionRatio = compressionRatio(result.text);
        result.noSpeechProb = attempt.noSpeechProb;

        const bool lowLogProb =
            options_.logProbThreshold && result.avgLogProb < *options_.logProbThreshold;
        // Silence needs both a high no-speech probability and a low average log probability. It
        // ends the window with empty text and no further tries.
        if (options_.noSpeechThreshold && result.noSpeechProb > *options_.noSpeechThreshold &&
            lowLogProb) {
            result.text.clear();
            result.silent = true;
            return result;
        }
        const bool repetitive = options_.compressionRatioThreshold &&
                                result.compressionRatio > *options_.compressionRatioThreshold;
        const bool weakStart = options_.firstTokenLogProbThreshold &&
                               attempt.firstLogProb < *options_.firstTokenLogProbThreshold;
        // A result is accepted when no set threshold fails; an absent threshold never fails.
        if (!repetitive && !lowLogProb && !weakStart) {
            return result;
        }
    }
    return result; // every try failed: the last one's text stands
}

} // namespace whisper
