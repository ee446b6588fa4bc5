/*
 * Tests `WhisperEngine` end to end on small generated models with random weights, so results are
 * compared for shape and agreement, never for text. Helpers build a variant folder holding a
 * model, an engine over that folder, a sine tone of a given length, and fixed decoding options
 * (English, 16 sample tokens, no temperature fallback) that let two runs be compared. The tests
 * cover a transcription outliving its engine handle, windowing and language detection, serialised
 * calls, non-finite samples, file versus memory input, cancellation by token and by dropping a
 * job, thread-count independence, creation errors, and which model file a folder yields.
 */
#include "TestFiles.h"
#include "tools/ModelWriter.h"
#include "whisper/AudioFile.h"
#include "whisper/Error.h"
#include "whisper/Tokenizer.h"
#include "whisper/TranscriptionCancelled.h"
#include "whisper/WhisperEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <future>
#include <limits>
#include <mutex>
#include <thread>

namespace whisper {
namespace {

using test::TempFolder;

// A variant folder holding a small generated model under a public file name.
std::string makeModelFolder(const TempFolder& root, const std::string& variant = "tiny") {
    const std::filesystem::path folder = root.path() / variant;
    std::filesystem::create_directories(folder);
    tools::ModelWriter writer;
    writer.hparams = tools::ModelWriter::tinyTest(64, 2, 2);
    // The public file name `ggml-<variant>.bin` is what lets a folder lookup find the model.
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
    // Token 264 is " the" in the shared vocabulary, the same entry the loading test checks.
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
    // Empty input gives no windows and raises no error.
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
    // The engine keeps its working memory from one transcription to the next; nothing of the
    // earlier windows may show: a fresh engine agrees.
    const auto fresh = WhisperEngine::create(configuration)->transcribe(test::jfkWav(), options);
    ASSERT_EQ(fresh.size(), 1u);
    EXPECT_EQ(fresh[0].tokens, ra[0].tokens);

    // A path that does not exist raises `Error`; it does not return an empty result.
    EXPECT_THROW(engine->transcribe(root.file("missing.wav"), options), Error);
}

std::shared_ptr<WhisperEngine> makeEngine(const TempFolder& root) {
    EngineConfiguration configuration;
    configuration.modelFolder = makeModelFolder(root);
    configuration.threads = 2;
    return WhisperEngine::create(configuration);
}

// Same formula as the inline tone above: amplitude 0.3, phase step 0.05 per sample.
std::vector<float> tone(size_t samples) {
    std::vector<float> out(samples);
    for (size_t i = 0; i < out.size(); ++i) {
        out[i] = 0.3f * float(std::sin(double(i) * 0.05));
    }
    return out;
}

DecodingOptions forcedOptions() {
    DecodingOptions options;
    options.language = "en";
    options.sampleLength = 16;
    // With no fallback, each window is decoded once with the requested settings, which is what
    // lets the tests compare token lists between runs.
    options.temperatureFallbackCount = 0;
    return options;
}

TEST(WhisperEngine, NonFiniteSamplesInMemoryCountAsSilence) {
    TempFolder root;
    const auto engine = makeEngine(root);
    const DecodingOptions options = forcedOptions();
    std::vector<float> clean = tone(16000 * 3);
    // Zeroes samples 8000 to 8399, then poisons three of them with NaN and ±infinity. Equal tokens
    // show that the non-finite values were read as zero, and a finite average log-probability
    // shows that none of them reached the scores.
    for (size_t i = 8000; i < 8400; ++i) {
        clean[i] = 0.0f;
    }
    std::vector<float> poisoned = clean;
    poisoned[8000] = std::numeric_limits<float>::quiet_NaN();
    poisoned[8100] = std::numeric_limits<float>::infinity();
    poisoned[8399] = -std::numeric_limits<float>::infinity();
    const auto expected = engine->transcribeSamples(clean, options);
    const auto got = engine->transcribeSamples(poisoned, options);
    ASSERT_EQ(got.size(), 1u);
    ASSERT_EQ(expected.size(), 1u);
    EXPECT_EQ(got[0].tokens, expected[0].tokens);
    EXPECT_TRUE(std::isfinite(got[0].avgLogProb));
}

// A file is read as its spectrogram is computed, never whole: its transcription is that of its
// samples held in memory, over several windows.
TEST(WhisperEngine, AFileIsTranscribedAsItsSamplesAre) {
    TempFolder root;
    const auto engine = makeEngine(root);
    const std::string path = root.file("long.wav");
    test::writeFloatWav(path, tone(16000 * 65));
    const auto fromFile = engine->transcribe(path, forcedOptions());
    const auto fromMemory = engine->transcribeSamples(readWavFile(path), forcedOptions());
    ASSERT_EQ(fromFile.size(), 3u);
    ASSERT_EQ(fromMemory.size(), fromFile.size());
    for (size_t i = 0; i < fromFile.size(); ++i) {
        EXPECT_EQ(fromFile[i].tokens, fromMemory[i].tokens) << "window " << i;
    }
}

TEST(WhisperEngine, CancelStopsBeforeTheNextStep) {
    TempFolder root;
    const auto engine = makeEngine(root);
    CancellationToken cancel;
    int steps = 0;
    // The hook runs once per decoding step. Cancelling inside the third call must stop the run
    // before a fourth step, so `steps` ends at 3.
    engine->setStepHook([&] {
        if (++steps == 3) {
            cancel.cancel();
        }
    });
    EXPECT_THROW(engine->transcribeSamples(tone(16000 * 40), forcedOptions(), cancel),
                 TranscriptionCancelled);
    EXPECT_EQ(steps, 3);

    // Cancelled before it starts: no step at all; a fresh token works again.
    steps = 100;
    // The token is still cancelled, so the call throws before any step and the hook never runs.
    EXPECT_THROW(engine->transcribeSamples(tone(16000), forcedOptions(), cancel),
                 TranscriptionCancelled);
    EXPECT_EQ(steps, 100);
    engine->setStepHook({});
    // With the hook cleared and no token passed, the same input transcribes normally.
    EXPECT_EQ(engine->transcribeSamples(tone(16000), forcedOptions()).size(), 1u);
}

TEST(WhisperEngine, DroppedJobReleasesTheEngineWithinOneStep) {
    TempFolder root;
    const auto engine = makeEngine(root);
    test::writeFloatWav(root.file("long.wav"), tone(16000 * 65));

    std::mutex mutex;
    std::vector<std::thread::id> stepThreads;
    std::promise<void> reached;
    std::promise<void> dropped;
    std::shared_future<void> droppedSignal = dropped.get_future().share();
    // Records the thread of each step. At the second step the hook signals `reached` and holds
    // that step until `dropped` is set.
    engine->setStepHook([&] {
        std::unique_lock lock(mutex);
        stepThreads.push_back(std::this_thread::get_id());
        if (stepThreads.size() == 2) {
            reached.set_value();
            // The mutex is released before waiting, so steps of the later transcription can still
            // record without deadlock.
            lock.unlock();
            droppedSignal.wait();
        }
    });

    auto job = std::make_unique<TranscriptionJob>(
        engine->transcribeAsync(root.file("long.wav"), forcedOptions()));
    reached.get_future().wait();
    const std::thread::id stale = [&] {
        std::lock_guard lock(mutex);
        return stepThreads.back();
    }();
    job.reset(); // must not wait for the job (its step is held until `dropped`)
    dropped.set_value();

    // The engine's lock is free once the stale job's current step has been refused.
    const auto results = engine->transcribeSamples(tone(16000), forcedOptions());
    EXPECT_EQ(results.size(), 1u);
    std::lock_guard lock(mutex);
    // Exactly two steps ran on the job's thread: the held step and the one before it. The dropped
    // job therefore took no further step once released.
    EXPECT_EQ(std::count(stepThreads.begin(), stepThreads.end(), stale), 2);
}

TEST(WhisperEngine, CancelledJobReportsCancellation) {
    TempFolder root;
    const auto engine = makeEngine(root);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // Every step is held until `release`, so `cancel` lands while the first step is still running.
    engine->setStepHook([released] { released.wait(); });
    TranscriptionJob job = engine->transcribeAsync(test::jfkWav(), forcedOptions());
    ASSERT_TRUE(job.valid());
    job.cancel();
    release.set_value();
    EXPECT_THROW(job.get(), TranscriptionCancelled);
}

TEST(WhisperEngine, GreedyTokensDoNotDependOnTheThreadCount) {
    TempFolder root;
    EngineConfiguration configuration;
    configuration.modelFolder = makeModelFolder(root);
    DecodingOptions options = forcedOptions();
    options.sampleLength = 48;
    std::vector<int32_t> first;
    // Tokens from 1, 3 and 8 threads must match the single-thread run exactly; the 48-token length
    // gives room for a difference to show.
    for (int threads : {1, 3, 8}) {
        configuration.threads = threads;
        const auto results =
            WhisperEngine::create(configuration)->transcribe(test::jfkWav(), options);
        ASSERT_EQ(results.size(), 1u);
        if (threads == 1) {
            first = results[0].tokens;
            EXPECT_FALSE(first.empty());
        } else {
            EXPECT_EQ(results[0].tokens, first) << threads << " threads";
        }
    }
}

TEST(WhisperEngine, CreationErrorsAreReported) {
    TempFolder root;
    EngineConfiguration configuration;
    // Cases: no model or folder at all, a folder with no model file, a four-byte file under a
    // model name whose error must arrive through the future, and an unknown variant with download
    // enabled.
    EXPECT_THROW(WhisperEngine::create(configuration), Error); // nothing to load
    configuration.modelFolder = root.path().string();          // no model file in it
    EXPECT_THROW(WhisperEngine::create(configuration), Error);
    test::writeBytes(root.file("ggml-tiny.bin"), {'n', 'o', 'p', 'e'});
    EXPECT_THROW(WhisperEngine::createAsync(configuration).get(), Error);
    // Resetting the configuration clears the folder set above, so that only the download settings
    // apply.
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
    // A temporary download file is never taken as a model, even where its name begins like one.
    test::writeBytes(root.file("ggml-base.bin.download-abc123"), {'x'});
    // With no variant named, base is chosen over small. Naming a variant selects its file, and an
    // absent variant gives an empty string.
    EXPECT_EQ(WhisperEngine::modelFileIn(root.path().string()), root.file("ggml-base.bin"));
    EXPECT_EQ(WhisperEngine::modelFileIn(root.path().string(), "small"),
              root.file("ggml-small.bin"));
    EXPECT_EQ(WhisperEngine::modelFileIn(root.path().string(), "tiny"), "");
}

} // namespace
} // namespace whisper
