/*
 * Tests DecodingPolicy by driving it with ScriptedSource, a LogitsSource whose logits come from a
 * lambda over the tokens fed so far in the window and the number of resets. Since each try of a
 * window starts with a reset, resets counts tries, which lets the tests check the temperature
 * fallback. The cases cover how the language is chosen, the initial token sequence with and
 * without a prompt, which tokens may never be sampled, fallback triggers, seeded top-k sampling,
 * the no-speech rule, window starts for long audio and the compression ratio. One tokenizer,
 * loaded once, supplies the special token ids.
 */
#include "whisper/DecodingPolicy.h"
#include "TestFiles.h"
#include "whisper/Error.h"
#include "whisper/Model.h"
#include "whisper/Tokenizer.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

namespace whisper {
namespace {

// Length of every logits vector that peaked() builds.
constexpr int32_t kVocab = 51865;

const Tokenizer& tokenizer() {
    // Initialised on first use and then shared by all tests; only the vocabulary is loaded, with
    // no weights.
    static const Tokenizer t = [] {
        Model::LoadOptions options;
        options.vocabularyOnly = true;
        return Tokenizer(*Model::load(test::vocabularyFile(), options));
    }();
    return t;
}

// Logits from a script of the tokens fed so far in the window and the number of tries
// (resets) so far.
class ScriptedSource : public LogitsSource {
public:
    using Script = std::function<std::vector<float>(const std::vector<int32_t>&, int)>;
    explicit ScriptedSource(Script script)
        : script_(std::move(script)) {}

    // Incremented before a try's first feed, so scripts see 1 during the first try, 2 during the
    // second and so on.
    void reset() override {
        context.clear();
        ++resets;
    }
    // Each feed is kept separately so tests can check how the initial sequence is split, while
    // context gathers all of them for the script.
    const std::vector<float>& feed(const std::vector<int32_t>& tokens) override {
        feeds.push_back(tokens);
        context.insert(context.end(), tokens.begin(), tokens.end());
        logits_ = script_(context, resets);
        return logits_;
    }
    // Room left out of a 448-token context.
    int remainingContext() const override { return 448 - int(context.size()); }

    std::vector<int32_t> context;
    std::vector<std::vector<int32_t>> feeds;
    int resets = 0;

private:
    Script script_;
    std::vector<float> logits_;
};

std::vector<float> peaked(std::initializer_list<std::pair<int32_t, float>> values,
                          float rest = -20.0f) {
    // Every token gets rest and the listed ones their own value; peaked({{264, 10}}) puts token
    // 264 thirty logits above all others.
    std::vector<float> logits(kVocab, rest);
    for (const auto& [id, v] : values) {
        logits[size_t(id)] = v;
    }
    return logits;
}

const SpecialTokens& special() {
    return tokenizer().special();
}

// Number of tokens sampled so far in the window (after notimestamps).
size_t sampledCount(const std::vector<int32_t>& context) {
    for (size_t i = 0; i < context.size(); ++i) {
        // noTimestamps ends the initial sequence, so n == 0 marks the first sampled step; before
        // it is fed, the count is 0 as well.
        if (context[i] == special().noTimestamps) {
            return context.size() - i - 1;
        }
    }
    return 0;
}

// A confident script: the given text tokens one after another, then eot.
ScriptedSource::Script saying(std::vector<int32_t> text) {
    return [text](const std::vector<int32_t>& context, int) {
        const size_t n = sampledCount(context);
        // Logits read right after sot are the ones the no-speech probability is taken from.
        if (context.back() == special().sot) {
            return peaked({{special().noSpeech, 0.0f}});
        }
        return n < text.size() ? peaked({{text[n], 10.0f}}) : peaked({{special().eot, 10.0f}});
    };
}

TEST(WhisperDecodingPolicy, LanguageIsForcedOrDetectedOnce) {
    DecodingOptions options;
    options.language = "ja";
    DecodingPolicy forced(tokenizer(), options);
    ScriptedSource unused(saying({}));
    // A forced language returns its token without feeding anything.
    EXPECT_EQ(forced.chooseLanguage(unused), special().languageToken("ja"));
    EXPECT_TRUE(unused.feeds.empty());

    options.language = "xx";
    DecodingPolicy unknown(tokenizer(), options);
    // A code with no language token throws.
    EXPECT_THROW(unknown.chooseLanguage(unused), Error);

    // Detection: arg-max over the language tokens only, after [sot].
    options.language.reset();
    options.sampleLength = 10;
    DecodingPolicy detecting(tokenizer(), options);
    const int32_t de = special().languageToken("de");
    ScriptedSource source([&](const std::vector<int32_t>&, int) {
        // Token 264 has the highest logit but is no language token, so it is ignored; de at 6
        // beats fr at 5.
        return peaked({{264, 30.0f}, {special().languageToken("fr"), 5.0f}, {de, 6.0f}});
    });
    EXPECT_EQ(detecting.chooseLanguage(source), de);
    ASSERT_EQ(source.feeds.size(), 1u);
    // Detection feeds [sot] alone and nothing else.
    EXPECT_EQ(source.feeds[0], std::vector<int32_t>{special().sot});
    const TranscriptionResult result = detecting.decodeWindow(source, de);
    EXPECT_EQ(result.language, "de");
    // The chosen language follows sot in the window's context.
    EXPECT_EQ(source.context[1], de);
}

TEST(WhisperDecodingPolicy, InitialSequenceWithAndWithoutPrompt) {
    const SpecialTokens& s = special();
    const int32_t ja = s.languageToken("ja");
    const std::vector<int32_t> tail = {s.sot, ja, s.transcribe, s.noTimestamps};
    std::vector<int32_t> prompt;
    for (int i = 0; i < 300; ++i) {
        prompt.push_back(1000 + i);
    }
    DecodingOptions options;
    options.promptTokens = prompt;
    options.usePrefillPrompt = true;
    std::vector<int32_t> expected = {s.startOfPrev};
    // The prompt is cut to its last 223 tokens, here 1077 to 1299, giving a 228-token sequence
    // with startOfPrev and the 4-token tail.
    expected.insert(expected.end(), prompt.end() - 223, prompt.end()); // the last 223
    expected.insert(expected.end(), tail.begin(), tail.end());
    EXPECT_EQ(DecodingPolicy(tokenizer(), options).initialTokens(ja), expected);

    options.usePrefillPrompt = false;
    // With prefill off, the prompt is left out even though one is given.
    EXPECT_EQ(DecodingPolicy(tokenizer(), options).initialTokens(ja), tail);

    options.usePrefillPrompt = true;
    options.promptTokens = std::vector<int32_t>{}; // prefill on, nothing to prefill
    // An empty prompt adds no startOfPrev either.
    EXPECT_EQ(DecodingPolicy(tokenizer(), options).initialTokens(ja), tail);

    options.promptTokens = std::vector<int32_t>{11, 12};
    EXPECT_EQ(
        DecodingPolicy(tokenizer(), options).initialTokens(ja),
        (std::vector<int32_t>{s.startOfPrev, 11, 12, s.sot, ja, s.transcribe, s.noTimestamps}));
    // The no-speech probability is read at sot: the sequence is fed up to sot first.
    ScriptedSource source(saying({264}));
    DecodingPolicy(tokenizer(), options).decodeWindow(source, ja);
    ASSERT_GE(source.feeds.size(), 2u);
    // The first feed stops at sot, so the logits it returns are those the no-speech probability is
    // read from; the rest of the sequence follows as a second feed.
    EXPECT_EQ(source.feeds[0], (std::vector<int32_t>{s.startOfPrev, 11, 12, s.sot}));
    EXPECT_EQ(source.feeds[1], (std::vector<int32_t>{ja, s.transcribe, s.noTimestamps}));
}

TEST(WhisperDecodingPolicy, SuppressesBlankFirstAndNeverSamplesSpecialTokens) {
    const SpecialTokens& s = special();
    // Every step prefers special tokens; the first also prefers blank and eot.
    auto script = [&](const std::vector<int32_t>& context, int) {
        const size_t n = sampledCount(context);
        if (context.back() == s.sot) {
            return peaked({});
        }
        if (n == 0) {
            // Step 1: noTimestamps, the timestamp, the language and sot are special, 220 and eot
            // are suppressed on the first step, so 264 at 10 is taken.
            return peaked({{s.noTimestamps, 50.0f},
                           {s.timestampBegin + 3, 49.0f},
                           {s.languageToken("en"), 48.0f},
                           {s.sot, 47.0f},
                           {220, 46.0f},
                           {s.eot, 45.0f},
                           {264, 10.0f}});
        }
        if (n == 1) {
            // Step 2: transcribe and noSpeech are special, so 1002 wins; on step 3 startOfPrev
            // loses to eot and the window ends.
            return peaked({{s.transcribe, 50.0f}, {s.noSpeech, 49.0f}, {1002, 10.0f}});
        }
        return peaked({{s.startOfPrev, 50.0f}, {s.eot, 10.0f}});
    };
    DecodingOptions options;
    options.language = "en";
    ScriptedSource source(script);
    const auto result =
        DecodingPolicy(tokenizer(), options).decodeWindow(source, s.languageToken("en"));
    EXPECT_EQ(result.tokens, (std::vector<int32_t>{264, 1002}));
    EXPECT_EQ(result.text, " the world");

    options.suppressBlank = false;
    ScriptedSource unsuppressed(script);
    const auto blank =
        DecodingPolicy(tokenizer(), options).decodeWindow(unsuppressed, s.languageToken("en"));
    ASSERT_FALSE(blank.tokens.empty());
    // With the blank allowed, 220 at 46 beats both eot at 45 and 264.
    EXPECT_EQ(blank.tokens[0], 220);
}

TEST(WhisperDecodingPolicy, TemperatureFallbackTriggersAndLastTryRule) {
    const SpecialTokens& s = special();
    const int32_t en = s.languageToken("en");
    struct Case {
        const char* name;
        ScriptedSource::Script script;
        int expectedTries;
        float expectedTemperature;
    };
    // A try that repeats one word until the sample length runs out: compression ratio high.
    auto repetitive = [&](const std::vector<int32_t>& context, int) {
        return context.back() == s.sot ? peaked({}) : peaked({{264, 10.0f}});
    };
    // Flat logits: every token about as likely, so the average log-probability is very low.
    auto unsure = [&](const std::vector<int32_t>& context, int) {
        const size_t n = sampledCount(context);
        if (context.back() == s.sot) {
            return peaked({});
        }
        return n < 3 ? std::vector<float>(kVocab, 0.0f) : peaked({{s.eot, 10.0f}});
    };
    // A first token shared among five candidates (log-probability -1.61), then confident.
    auto weakStart = [&](const std::vector<int32_t>& context, int) {
        const size_t n = sampledCount(context);
        if (context.back() == s.sot) {
            return peaked({});
        }
        if (n == 0) {
            return peaked({{1000, 5.0f}, {1001, 5.0f}, {1002, 5.0f}, {1003, 5.0f}, {1004, 5.0f}},
                          -30.0f);
        }
        // The later tokens are all different, so only the first token's log-probability can
        // trigger a fallback.
        return n < 10 ? peaked({{int32_t(2000 + 17 * n), 20.0f}}) : peaked({{s.eot, 20.0f}});
    };
    // Bad on the first try, good on the second.
    auto secondTryGood = [&](const std::vector<int32_t>& context, int tries) {
        // tries >= 2 is the second try, because resets rises before the try begins.
        return tries >= 2 ? saying({1002, 1941})(context, tries) : repetitive(context, tries);
    };
    // Three tries end at 0.4, two at 0.2 and one at 0.0, i.e. steps of 0.2 from 0.
    const Case cases[] = {
        {"compression ratio", repetitive, 3, 0.4f},
        {"average log-probability", unsure, 3, 0.4f},
        {"first token log-probability", weakStart, 3, 0.4f},
        {"good on the second try", secondTryGood, 2, 0.2f},
        {"good at once", saying({264, 1002}), 1, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DecodingOptions options;
        options.language = "en";
        options.sampleLength = 60; // enough for a repetition to compress well
        ScriptedSource source(c.script);
        const auto result = DecodingPolicy(tokenizer(), options).decodeWindow(source, en);
        EXPECT_EQ(source.resets, c.expectedTries);
        EXPECT_FLOAT_EQ(result.temperature, c.expectedTemperature);
        EXPECT_FALSE(result.silent);
    }

    // Every try fails: the last try's text is kept (here each try says something else).
    auto differentEachTry = [&](const std::vector<int32_t>& context, int tries) {
        if (context.back() == s.sot) {
            return peaked({});
        }
        return peaked({{int32_t(1000 + tries), 10.0f}}); // repeats until the sample length
    };
    DecodingOptions options;
    options.language = "en";
    options.sampleLength = 50;
    ScriptedSource source(differentEachTry);
    const auto result = DecodingPolicy(tokenizer(), options).decodeWindow(source, en);
    // All three tries fail, and the result is the third one's: its token is 1000 + 3, repeated for
    // all 50 samples of sampleLength since eot never wins.
    EXPECT_EQ(source.resets, 3);
    ASSERT_EQ(result.tokens.size(), 50u);
    EXPECT_EQ(result.tokens[0], 1003);
    EXPECT_GT(result.compressionRatio, 2.8f);
    EXPECT_EQ(result.text, tokenizer().decode(result.tokens));
}

TEST(WhisperDecodingPolicy, SamplesAmongTheTopKWithASeed) {
    const SpecialTokens& s = special();
    auto script = [&](const std::vector<int32_t>& context, int) {
        if (context.back() == s.sot) {
            return peaked({});
        }
        // Five close candidates and a sixth just below them.
        return peaked({{1000, 5.0f},
                       {1001, 4.9f},
                       {1002, 4.8f},
                       {1003, 4.7f},
                       {1004, 4.6f},
                       {1005, 4.5f},
                       {s.noTimestamps, 9.0f}});
    };
    // Temperature 1, no fallback, one sampled token and every threshold off, so each window is a
    // single draw.
    auto draw = [&](uint64_t seed) {
        DecodingOptions options;
        options.language = "en";
        options.temperature = 1.0f;
        options.temperatureFallbackCount = 0;
        options.sampleLength = 1;
        options.suppressBlank = false;
        options.compressionRatioThreshold.reset();
        options.logProbThreshold.reset();
        options.firstTokenLogProbThreshold.reset();
        options.seed = seed;
        DecodingPolicy policy(tokenizer(), options);
        std::vector<int32_t> drawn;
        // The policy is reused for all 100 windows and the draws still vary, so its random state
        // carries on from one window to the next.
        for (int i = 0; i < 100; ++i) {
            ScriptedSource source(script);
            drawn.push_back(policy.decodeWindow(source, s.languageToken("en")).tokens.at(0));
        }
        return drawn;
    };
    const auto a = draw(42);
    EXPECT_EQ(a, draw(42));
    EXPECT_NE(a, draw(43));
    const std::set<int32_t> seen(a.begin(), a.end());
    // noTimestamps at 9 is special and never drawn, and 1005 never appears, so sampling keeps only
    // the top five candidates.
    EXPECT_EQ(seen, (std::set<int32_t>{1000, 1001, 1002, 1003, 1004}));
}

TEST(WhisperDecodingPolicy, NoSpeechWithLowConfidenceGivesNoText) {
    const SpecialTokens& s = special();
    auto silence = [&](bool confident) {
        return [&s, confident](const std::vector<int32_t>& context, int) {
            if (context.back() == s.sot) {
                return peaked({{s.noSpeech, 10.0f}}); // no-speech probability near 1
            }
            const size_t n = sampledCount(context);
            if (n >= 3) {
                return peaked({{s.eot, 10.0f}});
            }
            return confident ? peaked({{int32_t(1000 + n), 10.0f}})
                             : std::vector<float>(kVocab, 0.0f);
        };
    };
    DecodingOptions options;
    options.language = "en";
    ScriptedSource quiet(silence(false));
    const auto none = DecodingPolicy(tokenizer(), options).decodeWindow(quiet, 50259);
    // A high no-speech probability with unsure text yields an empty, silent result.
    EXPECT_TRUE(none.silent);
    EXPECT_EQ(none.text, "");
    EXPECT_GT(none.noSpeechProb, 0.5f);
    // A silent window is not retried at higher temperatures.
    EXPECT_EQ(quiet.resets, 1); // silence: no fallback

    ScriptedSource confident(silence(true));
    const auto kept = DecodingPolicy(tokenizer(), options).decodeWindow(confident, 50259);
    // The same no-speech probability with confident tokens keeps the text.
    EXPECT_FALSE(kept.silent);
    EXPECT_EQ(kept.tokens.size(), 3u);
}

TEST(WhisperDecodingPolicy, WindowsOfLongAudio) {
    const struct {
        double seconds;
        size_t windows;
    } cases[] = {{0.0, 0}, {0.5, 1}, {29, 1}, {30, 1}, {30.5, 1}, {31, 2}, {61, 3}, {90.9, 3}};
    for (const auto& c : cases) {
        // Windows start every 480000 samples (30 s at 16 kHz); a tail of 0.5 s past the last start
        // gets no window of its own but 1 s does, e.g. 31 s gives two; no audio gives none.
        const auto starts = DecodingPolicy::windowStarts(size_t(c.seconds * 16000), 1.0f);
        EXPECT_EQ(starts.size(), c.windows) << c.seconds;
        for (size_t i = 0; i < starts.size(); ++i) {
            EXPECT_EQ(starts[i], i * 480000);
        }
    }
}

TEST(WhisperDecodingPolicy, CompressionRatio) {
    // Empty text has ratio 0.
    EXPECT_EQ(DecodingPolicy::compressionRatio(""), 0.0f);
    EXPECT_LT(DecodingPolicy::compressionRatio("And so my fellow Americans"), 1.5f);
    std::string repeated;
    for (int i = 0; i < 40; ++i) {
        repeated += " the";
    }
    // Forty repeats of " the" compress well and pass 2.8, while an ordinary sentence stays under
    // 1.5.
    EXPECT_GT(DecodingPolicy::compressionRatio(repeated), 2.8f);
}

} // namespace
} // namespace whisper
