// The engine against an independent NumPy implementation of the same network, on small
// random-weight models generated for the test.
#include "TestFiles.h"
#include "tools/ModelWriter.h"
#include "whisper/AudioFile.h"
#include "whisper/Decoder.h"
#include "whisper/Encoder.h"
#include "whisper/Error.h"
#include "whisper/MelSpectrogram.h"
#include "whisper/Model.h"
#include "whisper/Tokenizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace whisper {
namespace {

using test::TempFolder;
using tools::ModelWriter;

// Outputs read back from the NumPy run: an 80 x 3000 mel window, the encoder output, the logits of
// each decoding step laid end to end, and the greedy tokens.
struct Reference {
    std::vector<float> mel;
    std::vector<float> encoder;
    std::vector<float> logits; // steps x nVocab
    std::vector<int32_t> tokens;
};

// Writes the samples to a file, runs the reference script through the shell with the model, the
// samples, an output folder, the initial tokens and the step count, then reads the four result
// files.
Reference runReference(const TempFolder& folder, const std::string& model,
                       const std::vector<float>& samples, const std::vector<int32_t>& initial,
                       int steps) {
    const std::string samplesPath = folder.file("samples.f32");
    test::writeFloats(samplesPath, samples);
    std::string tokens;
    for (int32_t t : initial) {
        // Joins the tokens with commas, for example {1, 2, 3} becomes "1,2,3".
        tokens += (tokens.empty() ? "" : ",") + std::to_string(t);
    }
    const std::string out = folder.file("reference");
    const std::string command = std::string(WHISPER_PYTHON) + " '" + WHISPER_REFERENCE_SCRIPT +
                                "' '" + model + "' '" + samplesPath + "' '" + out + "' " + tokens +
                                " " + std::to_string(steps);
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return {test::readFloats(out + "/mel.f32"), test::readFloats(out + "/encoder.f32"),
            test::readFloats(out + "/logits.f32"), test::readInts(out + "/tokens.i32")};
}

// Largest absolute difference relative to the largest reference magnitude.
double relativeError(const float* actual, const float* expected, size_t count) {
    double diff = 0;
    double scale = 0;
    for (size_t i = 0; i < count; ++i) {
        diff = std::max(diff, std::fabs(double(actual[i]) - expected[i]));
        scale = std::max(scale, std::fabs(double(expected[i])));
    }
    // The floor of 1e-30 prevents a division by zero when the reference is all zeros, in which
    // case the raw difference is returned.
    return diff / std::max(scale, 1e-30);
}

std::vector<float> testSignal(double seconds) {
    // Sixteen thousand samples per second, so 2.5 seconds gives 40000 samples: two tones plus
    // uniform noise within ±0.025, from a fixed seed.
    std::vector<float> s(size_t(seconds * 16000));
    uint32_t noise = 12345;
    for (size_t i = 0; i < s.size(); ++i) {
        noise = noise * 1664525u + 1013904223u;
        const double t = double(i) / 16000.0;
        s[i] = float(0.4 * std::sin(2 * M_PI * 440 * t) + 0.2 * std::sin(2 * M_PI * 1250 * t) +
                     0.05 * (double(noise >> 8) / double(1 << 24) - 0.5));
    }
    return s;
}

TEST(WhisperReference, MelSpectrogramOfAKnownSignalMatches) {
    TempFolder folder;
    ModelWriter writer;
    writer.hparams = ModelWriter::tinyTest(32, 2, 1);
    const std::string model = folder.file("model.bin");
    writer.write(test::vocabularyFile(), model);
    const auto m = Model::load(model);
    const std::vector<float> signal = testSignal(2.5);
    const Reference ref = runReference(folder, model, signal, {50258}, 1);

    ThreadPool pool(2);
    const MelSpectrogram mel = MelSpectrogram::compute(signal, *m, pool);
    // For 40000 samples, (40000 + 480000) / 160 = 3250 frames, of which 40000 / 160 = 250 come
    // from the audio itself.
    EXPECT_EQ(mel.frameCount(), int((signal.size() + 480000) / 160));
    EXPECT_EQ(mel.audioFrames(), 250);
    std::vector<float> window(size_t(80) * 3000);
    mel.window(0, 3000, window.data());
    ASSERT_EQ(ref.mel.size(), window.size());
    double maxDiff = 0;
    for (size_t i = 0; i < window.size(); ++i) {
        maxDiff = std::max(maxDiff, std::fabs(double(window[i]) - ref.mel[i]));
    }
    EXPECT_LT(maxDiff, 1e-4);
}

class WhisperReferenceModel : public ::testing::TestWithParam<TensorType> {};

// Runs for each weight type. The header's ftype is 0 for F32 weights and 1 otherwise. The mel
// window, the encoder output and the logits of every step are each compared with the reference
// before the whole greedy run is.
TEST_P(WhisperReferenceModel, EncoderLogitsAndGreedyTokensMatch) {
    TempFolder folder;
    ModelWriter writer;
    writer.hparams = ModelWriter::tinyTest(64, 2, 2);
    writer.weightType = GetParam();
    writer.hparams.ftype = GetParam() == TensorType::F32 ? 0 : 1;
    writer.seed = 7;
    const std::string model = folder.file("model.bin");
    writer.write(test::vocabularyFile(), model);
    const auto m = Model::load(model);
    const SpecialTokens& s = m->special;
    const std::vector<int32_t> initial = {s.sot, s.languageToken("en"), s.transcribe,
                                          s.noTimestamps};
    std::vector<float> speech = readWavFile(test::jfkWav());
    // The speech is cut to 4 seconds, or padded with zeros if it is shorter.
    speech.resize(16000 * 4);
    constexpr int kSteps = 6;
    const Reference ref = runReference(folder, model, speech, initial, kSteps);

    ThreadPool pool(2);
    const MelSpectrogram mel = MelSpectrogram::compute(speech, *m, pool);
    std::vector<float> window(size_t(m->hparams.nMels) * 3000);
    mel.window(0, 3000, window.data());
    EXPECT_LT(relativeError(window.data(), ref.mel.data(), window.size()), 1e-4);

    Encoder encoder(*m, pool);
    const std::vector<float> audio = encoder.run(window.data());
    ASSERT_EQ(audio.size(), ref.encoder.size());
    EXPECT_LT(relativeError(audio.data(), ref.encoder.data(), audio.size()), 1e-3);

    Decoder decoder(*m, pool);
    decoder.setAudio(audio);
    const size_t vocab = size_t(m->hparams.nVocab);
    const size_t rows = ref.logits.size() / vocab;
    ASSERT_GE(rows, 1u);
    // feed returns a reference to the logits, kept here as a pointer so that it can point to the
    // result of each following feed.
    const std::vector<float>* logits = &decoder.feed(initial);
    for (size_t step = 0; step < rows; ++step) {
        EXPECT_LT(relativeError(logits->data(), ref.logits.data() + step * vocab, vocab), 1e-3)
            << "step " << step;
        // Each step feeds the reference's own token rather than the engine's pick, so one early
        // divergence cannot spoil the later steps.
        if (step < ref.tokens.size()) {
            logits = &decoder.feed(&ref.tokens[step], 1);
        }
    }
    EXPECT_EQ(decoder.greedy(initial, kSteps), ref.tokens);
}

INSTANTIATE_TEST_SUITE_P(WeightTypes, WhisperReferenceModel,
                         ::testing::Values(TensorType::F32, TensorType::F16, TensorType::Q8_0,
                                           TensorType::Q5_0),
                         [](const auto& info) {
                             // Gives each instance a readable name. Any other type falls to
                             // "Q5_0".
                             switch (info.param) {
                             case TensorType::F32:
                                 return std::string("F32");
                             case TensorType::F16:
                                 return std::string("F16");
                             case TensorType::Q8_0:
                                 return std::string("Q8_0");
                             default:
                                 return std::string("Q5_0");
                             }
                         });

TEST(WhisperDecoder, CachedDecodingEqualsDecodingWithoutCache) {
    TempFolder folder;
    ModelWriter writer;
    writer.hparams = ModelWriter::tinyTest(64, 2, 2);
    const std::string model = folder.file("model.bin");
    writer.write(test::vocabularyFile(), model);
    const auto m = Model::load(model);
    ThreadPool pool(3);
    std::vector<float> window(size_t(80) * 3000);
    MelSpectrogram::compute(testSignal(1.0), *m, pool).window(0, 3000, window.data());
    Decoder decoder(*m, pool);
    decoder.setAudio(Encoder(*m, pool).run(window.data()));

    // 20 tokens: fed at once they take the matrix-product path, one by one the vector path.
    std::vector<int32_t> tokens = {m->special.startOfPrev};
    for (int i = 0; i < 19; ++i) {
        tokens.push_back(int32_t(1000 + 37 * i));
    }
    // whole holds only the logits that come after the last token, which is why its size is the
    // comparison length below.
    const std::vector<float> whole = decoder.feed(tokens);
    // truncate(0) empties the cache, so the one-by-one pass starts from the same empty state.
    decoder.truncate(0);
    std::vector<float> stepwise;
    for (int32_t t : tokens) {
        stepwise = decoder.feed(&t, 1);
    }
    EXPECT_EQ(decoder.cachedTokens(), 20);
    EXPECT_LT(relativeError(stepwise.data(), whole.data(), whole.size()), 1e-4);

    // Rewinding the cache and feeding the tail again gives the same logits.
    decoder.truncate(12);
    // The cache keeps the first 12 tokens, and the remaining 8 bring it back to the same 20.
    const std::vector<float> resumed = decoder.feed(tokens.data() + 12, 8);
    EXPECT_LT(relativeError(resumed.data(), whole.data(), whole.size()), 1e-4);

    // A token id equal to nVocab is one past the last valid id and must throw.
    EXPECT_THROW(decoder.feed(std::vector<int32_t>{m->hparams.nVocab}), Error);
    decoder.truncate(0);
    EXPECT_THROW(decoder.feed(std::vector<int32_t>(449, 220)), Error); // beyond the text context
}

TEST(WhisperPipeline, RealSpeechRunsThroughEveryStage) {
    TempFolder folder;
    ModelWriter writer;
    writer.hparams = ModelWriter::tinyTest(64, 4, 2);
    const std::string model = folder.file("model.bin");
    writer.write(test::vocabularyFile(), model);
    const auto m = Model::load(model);
    const std::vector<float> speech = readWavFile(test::jfkWav());
    ASSERT_GT(speech.size(), size_t(16000 * 10));

    ThreadPool pool;
    const MelSpectrogram mel = MelSpectrogram::compute(speech, *m, pool);
    // Audio frames are samples / 160, without the padding that frameCount adds.
    EXPECT_EQ(mel.audioFrames(), int(speech.size() / 160));
    std::vector<float> window(size_t(80) * 3000);
    mel.window(0, 3000, window.data());
    const std::vector<float> audio = Encoder(*m, pool).run(window.data());
    // The encoder gives 1500 rows of 64 values, checked here for count and finiteness only.
    ASSERT_EQ(audio.size(), size_t(1500 * 64));
    EXPECT_TRUE(std::all_of(audio.begin(), audio.end(), [](float v) { return std::isfinite(v); }));

    Decoder decoder(*m, pool);
    decoder.setAudio(audio);
    const SpecialTokens& s = m->special;
    const auto tokens =
        decoder.greedy({s.sot, s.languageToken("en"), s.transcribe, s.noTimestamps}, 10);
    EXPECT_LE(tokens.size(), 10u);
    for (int32_t t : tokens) {
        // Every returned token must be below eot, and there are at most 10 of them.
        EXPECT_LT(t, s.eot);
    }
    Tokenizer(*m).decode(tokens); // random weights: noise, but valid text
}

} // namespace
} // namespace whisper
