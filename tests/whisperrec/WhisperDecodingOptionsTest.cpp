// The recogniser's decoding options and the engine's: one set of defaults, owned by the engine,
// and every choice of the recogniser reaching the engine.
#include "managers/WhisperDecodingOptions.h"
#include "whisper/DecodingOptions.h"

#include <gtest/gtest.h>

using namespace quillory;

namespace {

TEST(WhisperDecodingOptionsTest, StartAsTheEngineDefaults) {
    const WhisperDecodingOptions options;
    // Compared whole, in the engine's terms, through the conversion the transcriber uses.
    EXPECT_TRUE(options.toEngine() == whisper::DecodingOptions());
    EXPECT_EQ(options.chunkingStrategy, std::nullopt); // the engine has no such choice
}

// Every field set away from its default, each number and list to a value of its own, so that a
// field the conversion forgets, or crosses with another, shows.
TEST(WhisperDecodingOptionsTest, ToEngineCarriesEveryField) {
    using Tokens = std::vector<std::int32_t>;
    WhisperDecodingOptions options;
    options.verbose = true;
    options.task = WhisperDecodingOptions::Task::Translate;
    options.language = QStringLiteral("ja");
    options.temperature = 0.4f;
    options.temperatureIncrementOnFallback = 0.3f;
    options.temperatureFallbackCount = 7;
    options.sampleLength = 100;
    options.topK = 9;
    options.usePrefillPrompt = false;
    options.usePrefillCache = true;
    options.detectLanguage = true;
    options.skipSpecialTokens = false;
    options.withoutTimestamps = false;
    options.wordTimestamps = true;
    options.maxInitialTimestamp = 1.25f;
    options.maxWindowSeek = 3000;
    options.clipTimestamps = {0.5f, 2.5f};
    options.windowClipTime = 1.75f;
    options.promptTokens = Tokens{11, 12};
    options.prefixTokens = Tokens{21};
    options.suppressBlank = false;
    options.suppressTokens = Tokens{31, 32, 33};
    options.compressionRatioThreshold = 3.5f;
    options.logProbThreshold = -2.0f;
    options.firstTokenLogProbThreshold = -3.0f;
    options.noSpeechThreshold = 0.75f;
    options.concurrentWorkerCount = 4;

    const whisper::DecodingOptions engine = options.toEngine();
    EXPECT_TRUE(engine.verbose);
    EXPECT_EQ(engine.task, whisper::DecodingTask::translate);
    EXPECT_EQ(engine.language, std::optional<std::string>("ja"));
    EXPECT_EQ(engine.temperature, 0.4f);
    EXPECT_EQ(engine.temperatureIncrementOnFallback, 0.3f);
    EXPECT_EQ(engine.temperatureFallbackCount, 7);
    EXPECT_EQ(engine.sampleLength, 100);
    EXPECT_EQ(engine.topK, 9);
    EXPECT_FALSE(engine.usePrefillPrompt);
    EXPECT_TRUE(engine.usePrefillCache);
    EXPECT_EQ(engine.detectLanguage, std::optional<bool>(true));
    EXPECT_FALSE(engine.skipSpecialTokens);
    EXPECT_FALSE(engine.withoutTimestamps);
    EXPECT_TRUE(engine.wordTimestamps);
    EXPECT_EQ(engine.maxInitialTimestamp, std::optional<float>(1.25f));
    EXPECT_EQ(engine.maxWindowSeek, std::optional<int>(3000));
    EXPECT_EQ(engine.clipTimestamps, (std::vector<float>{0.5f, 2.5f}));
    EXPECT_EQ(engine.windowClipTime, 1.75f);
    EXPECT_EQ(engine.promptTokens, std::optional<Tokens>(Tokens{11, 12}));
    EXPECT_EQ(engine.prefixTokens, std::optional<Tokens>(Tokens{21}));
    EXPECT_FALSE(engine.suppressBlank);
    EXPECT_EQ(engine.suppressTokens, std::optional<Tokens>(Tokens{31, 32, 33}));
    EXPECT_EQ(engine.compressionRatioThreshold, std::optional<float>(3.5f));
    EXPECT_EQ(engine.logProbThreshold, std::optional<float>(-2.0f));
    EXPECT_EQ(engine.firstTokenLogProbThreshold, std::optional<float>(-3.0f));
    EXPECT_EQ(engine.noSpeechThreshold, std::optional<float>(0.75f));
    EXPECT_EQ(engine.concurrentWorkerCount, std::optional<int>(4));
    // Not a choice of the recogniser: the engine's own.
    EXPECT_EQ(engine.seed, whisper::DecodingOptions().seed);
}

} // namespace
