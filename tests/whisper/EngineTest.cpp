#include "TestFiles.h"
#include "tools/ModelWriter.h"
#include "whisper/Error.h"
#include "whisper/Tokenizer.h"
#include "whisper/WhisperEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

namespace whisper {
namespace {

using test::TempFolder;

// A variant folder holding a small generated model under a public file name.
std::string makeModelFolder(const TempFolder& root, const std::string& variant = "tiny") {
    const std::filesystem::path folder = root.path() / variant;
    std::filesystem::create_directories(folder);
    tools::ModelWriter writer;
    writer.hparams = tools::ModelWriter::tinyTest(64, 2, 2);
    writer.write(test::vocabularyFile(), (folder / ("ggml-" + variant + ".bin")).string());
    return folder.string();
}

TEST(WhisperEngine, TranscribesRealSpeechThroughTheInterface) {
    TempFolder root;
    EngineConfiguration configuration;
    configuration.modelFolder = makeModelFolder(root);
    configuration.threads = 2;
    auto engine = WhisperEngine::createAsync(configuration).get();
    ASSERT_TRUE(engine);
    ASSERT_NE(engine->tokenizer(), nullptr);
    EXPECT_EQ(engine->tokenizer()->encode(" the"), std::vector<int32_t>{264});

    DecodingOptions options;
    options.language = "en";
    options.sampleLength = 24; // random weights: keep the noise short
    auto pending = engine->transcribeAsync(test::jfkWav(), options);
    engine.reset(); // the running transcription keeps the engine alive
    const std::vector<TranscriptionResult> results = pending.get();
    ASSERT_EQ(results.size(), 1u); // 11 s: one window
    EXPECT_EQ(results[0].language, "en");
    EXPECT_LE(results[0].tokens.size(), 24u);
}

TEST(WhisperEngine, EmptyAudioLanguageDetectionAndSerialisedCalls) {
    TempFolder root;
    EngineConfiguration configuration;
    configuration.modelFolder = makeModelFolder(root);
    configuration.threads = 2;
    const auto engine = WhisperEngine::create(configuration);
    DecodingOptions options;
    options.sampleLength = 8;
    EXPECT_TRUE(engine->transcribeSamples({}, options).empty());

    // Language absent: detected from the first window and used for every window.
    std::vector<float> tone(16000 * 31);
    for (size_t i = 0; i < tone.size(); ++i) {
        tone[i] = 0.3f * float(std::sin(double(i) * 0.05));
    }
    const auto windows = engine->transcribeSamples(tone, options);
    ASSERT_EQ(windows.size(), 2u);
    EXPECT_FALSE(windows[0].language.empty());
    EXPECT_EQ(windows[1].language, windows[0].language);

    // Two transcriptions at once run one after the other and agree.
    auto a = engine->transcribeAsync(test::jfkWav(), options);
    auto b = engine->transcribeAsync(test::jfkWav(), options);
    const auto ra = a.get();
    const auto rb = b.get();
    ASSERT_EQ(ra.size(), 1u);
    ASSERT_EQ(rb.size(), 1u);
    EXPECT_EQ(ra[0].tokens, rb[0].tokens);

    EXPECT_THROW(engine->transcribe(root.file("missing.wav"), options), Error);
}

TEST(WhisperEngine, CreationErrorsAreReported) {
    TempFolder root;
    EngineConfiguration configuration;
    EXPECT_THROW(WhisperEngine::create(configuration), Error); // nothing to load
    configuration.modelFolder = root.path().string();          // no model file in it
    EXPECT_THROW(WhisperEngine::create(configuration), Error);
    test::writeBytes(root.file("ggml-tiny.bin"), {'n', 'o', 'p', 'e'});
    EXPECT_THROW(WhisperEngine::createAsync(configuration).get(), Error);
    configuration = {};
    configuration.model = "huge-v9";
    configuration.download = true;
    configuration.downloadFolder = root.path().string();
    EXPECT_THROW(WhisperEngine::create(configuration), Error);
}

TEST(WhisperEngine, ModelFileOfAFolder) {
    TempFolder root;
    EXPECT_EQ(WhisperEngine::modelFileIn(root.path().string()), "");
    test::writeBytes(root.file("ggml-small.bin"), {'x'});
    test::writeBytes(root.file("ggml-base.bin"), {'x'});
    test::writeBytes(root.file("ggml-base.bin.download-abc123"), {'x'});
    EXPECT_EQ(WhisperEngine::modelFileIn(root.path().string()), root.file("ggml-base.bin"));
    EXPECT_EQ(WhisperEngine::modelFileIn(root.path().string(), "small"),
              root.file("ggml-small.bin"));
    EXPECT_EQ(WhisperEngine::modelFileIn(root.path().string(), "tiny"), "");
}

} // namespace
} // namespace whisper
