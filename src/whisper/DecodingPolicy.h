#pragma once

#include "whisper/DecodingOptions.h"
#include "whisper/LogitsSource.h"
#include "whisper/SpecialTokens.h"
#include "whisper/TranscriptionResult.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace whisper {

class Tokenizer;

// Decodes windows the way the dictation needs: the initial sequence (optional prompt, task,
// language, no timestamps), greedy or top-k sampling with temperature fallback, the no-speech
// rule, and the suppression of blanks and of every non-text token.
class DecodingPolicy {
public:
    DecodingPolicy(const Tokenizer& tokenizer, DecodingOptions options);

    // The language token for the whole file: the given language, or the best-scoring language
    // after [sot] in `firstWindow`. -1 for an English-only model. Throws Error for a language
    // the model does not know.
    int32_t chooseLanguage(LogitsSource& firstWindow);

    // The tokens fed before sampling.
    std::vector<int32_t> initialTokens(int32_t languageToken) const;

    TranscriptionResult decodeWindow(LogitsSource& window, int32_t languageToken);

    // First sample of each window for `samples` samples of 16 kHz audio.
    static std::vector<size_t> windowStarts(size_t samples, float windowClipTime);

    // UTF-8 length of text over the length of its zlib-compressed form.
    static float compressionRatio(const std::string& text);

private:
    struct Attempt {
        std::vector<int32_t> tokens;
        double sumLogProb = 0;
        double firstLogProb = 0;
        float noSpeechProb = 0;
    };
    Attempt sample(LogitsSource& window, const std::vector<int32_t>& initial, float temperature);

    const Tokenizer& tokenizer_;
    SpecialTokens special_;
    DecodingOptions options_;
    int32_t blankToken_ = -1;
    std::mt19937_64 random_;
};

} // namespace whisper
