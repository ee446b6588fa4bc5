/*
 * Tests `Model::load` on files written by `tools::ModelWriter`. Each public variant's
 * hyper-parameters must give a tensor table within 3% of the published file size, and each stored
 * weight type must be kept as written. Damaged or malformed files must fail with an `Error` whose
 * message contains an expected fragment, a vocabulary-only load must work on the shared vocabulary
 * file, and a cancelled load must stop at a tensor boundary. Damage is made either by changing the
 * writer before it writes or by patching the bytes of one good file at fixed header offsets.
 */
#include "TestFiles.h"
#include "tools/ModelWriter.h"
#include "whisper/Error.h"
#include "whisper/LoadCancelled.h"
#include "whisper/Model.h"
#include "whisper/WhisperEngine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace whisper {
namespace {

using test::TempFolder;
using tools::ModelWriter;

// The header (magic, hyper-parameters, 80 filters, vocabulary) is as long as the shared file.
constexpr size_t kHeaderBytes = 575451;
// A 4-byte magic, the 44-byte hyper-parameter block (offsets 4 to 47, patched at 4, 16 and 20
// below), 8 bytes at offset 48 whose first int32 is the mel band count, then 80 × 201 float32
// filters. The total is 4 + 44 + 8 + 64320 = 64376.
constexpr size_t kVocabCountOffset = 4 + 44 + 8 + 80 * 201 * 4;

void patch32(std::vector<char>& bytes, size_t offset, int32_t value) {
    // Writes the value in host byte order; `memcpy` avoids an unaligned store into the byte
    // buffer.
    std::memcpy(bytes.data() + offset, &value, 4);
}

struct Variant {
    const char* name;
    double fileMiB; // size of the public f16 file
    int32_t textLayers;
    int32_t mels;
    int32_t languages;
};

// The sparse files keep real headers and sizes at little disk cost, and `skipWeights` reads only
// the tensor table. The check compares `fileBytes` to the published size within 3%; for example,
// medium's 1.53e9 bytes come to about 1459 MiB.
TEST(WhisperModelLoading, EveryPublicVariantShapeLoadsFromItsHyperParameters) {
    const Variant variants[] = {
        {"tiny", 75, 4, 80, 99},
        {"base", 142, 6, 80, 99},
        {"small", 466, 12, 80, 99},
        {"medium", 1.53e9 / 1048576.0, 24, 80, 99}, // listed as 1.5 GiB, rounded
        {"large-v3", 2.9 * 1024, 32, 128, 100},
        {"large-v3-turbo", 1.5 * 1024, 4, 128, 100},
        {"distil-large-v3", 1.52e9 / 1048576.0, 2, 128, 100},
    };
    TempFolder folder;
    for (const Variant& v : variants) {
        SCOPED_TRACE(v.name);
        ModelWriter writer;
        writer.hparams = ModelWriter::variant(v.name);
        writer.sparse = true; // real headers and sizes, no data on disk
        const std::string path = folder.file(std::string(v.name) + ".bin");
        writer.write(test::vocabularyFile(), path);

        Model::LoadOptions options;
        options.skipWeights = true;
        const auto model = Model::load(path, options);
        EXPECT_EQ(model->hparams.nTextLayer, v.textLayers);
        EXPECT_EQ(model->hparams.nMels, v.mels);
        EXPECT_EQ(model->special.languageCount, v.languages);
        EXPECT_EQ(model->melFilters.size(), size_t(v.mels) * 201);
        // The tensor table derived from the hyper-parameters adds up to the published size.
        const double mib = double(model->fileBytes) / 1048576.0;
        EXPECT_NEAR(mib / v.fileMiB, 1.0, 0.03) << mib << " MiB";
        // Each large sparse file is removed before the next variant is written.
        std::filesystem::remove(path);
    }
}

TEST(WhisperModelLoading, LoadsEachWeightTypeAsStored) {
    struct Case {
        TensorType written;
        int32_t ftype;
        TensorType kept;
    };
    // Pairs each stored weight type with the file's ftype value and the type the loader must keep.
    const Case cases[] = {{TensorType::F32, 0, TensorType::F32},
                          {TensorType::F16, 1, TensorType::F16},
                          {TensorType::Q8_0, 7, TensorType::Q8_0},
                          {TensorType::Q5_0, 8, TensorType::Q5_0}};
    TempFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.written));
        ModelWriter writer;
        writer.hparams = ModelWriter::tinyTest();
        writer.hparams.ftype = c.ftype;
        writer.weightType = c.written;
        const std::string path = folder.file("model.bin");
        writer.write(test::vocabularyFile(), path);
        const auto model = Model::load(path);
        EXPECT_EQ(model->tokenEmbedding.type, c.kept);
        EXPECT_EQ(model->tokenEmbedding.rows, 51865);
        EXPECT_EQ(model->tokenEmbedding.cols, 64);
        // Quantised files take their own size in memory: blocks are not widened.
        const double bytesPerValue = c.kept == TensorType::F32    ? 4.0
                                     : c.kept == TensorType::F16  ? 2.0
                                     : c.kept == TensorType::Q8_0 ? 34.0 / 32
                                                                  : 22.0 / 32;
        EXPECT_EQ(double(model->tokenEmbedding.byteSize()), 51865.0 * 64 * bytesPerValue);
        ASSERT_EQ(model->decoderLayers.size(), 2u);
        EXPECT_EQ(model->decoderLayers[1].mlp0.weight.rows, 256);
        EXPECT_EQ(model->decoderLayers[1].mlp0.bias.size(), 256u);
        EXPECT_TRUE(model->decoderLayers[0].attn.key.bias.empty());
        EXPECT_EQ(model->encoderPositions.size(), 1500u * 64);
        // The vocabulary holds 50257 entries, while the embedding has 51865 rows.
        EXPECT_EQ(model->vocabulary.size(), 50257u);
        EXPECT_EQ(model->vocabulary[264], " the");
    }
}

TEST(WhisperModelLoading, DamagedOrHostileFilesAreRejectedWithAClearError) {
    struct Case {
        const char* name;
        std::function<void(ModelWriter&)> editWriter;
        std::function<void(std::vector<char>&)> editBytes;
        const char* expected; // part of the message
    };
    // The good file's header has the same length as the shared vocabulary file, so the first
    // tensor header starts at `kHeaderBytes`.
    const size_t firstTensor = kHeaderBytes;
    // Each case changes either the writer or the good file's bytes and names a fragment that the
    // load's error message must contain.
    const Case cases[] = {
        {"bad magic", nullptr, [](auto& b) { b[0] ^= 1; }, "マジック"},
        {"empty file", nullptr, [](auto& b) { b.clear(); }, "途中で終わって"},
        {"cut in the hyper-parameters", nullptr, [](auto& b) { b.resize(20); }, "途中で終わって"},
        {"cut in the filters", nullptr, [](auto& b) { b.resize(5000); }, "途中で終わって"},
        {"cut in the vocabulary", nullptr, [](auto& b) { b.resize(300000); }, "途中で終わって"},
        {"cut in a tensor header", nullptr, [&](auto& b) { b.resize(firstTensor + 10); },
         "途中で終わって"},
        {"cut in tensor data", nullptr, [](auto& b) { b.pop_back(); }, "途中で終わって"},
        {"trailing bytes", nullptr,
         [](auto& b) {
             b.insert(b.end(), {1, 0, 0, 0});
         },
         "途中で終わって"},
        {"huge vocabulary size", nullptr, [](auto& b) { patch32(b, 4, 0x7fffffff); },
         "パラメータが不正"},
        {"heads do not divide the state", nullptr, [](auto& b) { patch32(b, 16, 7); },
         "n_audio_head"},
        {"negative layer count", nullptr, [](auto& b) { patch32(b, 20, -1); }, "n_audio_layer"},
        {"mel bands differ from filters", nullptr, [](auto& b) { patch32(b, 48, 81); },
         "メルフィルタ"},
        {"huge vocabulary count", nullptr,
         [](auto& b) { patch32(b, kVocabCountOffset, 0x7ffffff0); }, "語彙数"},
        {"huge token length", nullptr,
         [](auto& b) { patch32(b, kVocabCountOffset + 4, 0x7ffffff0); }, "長さが不正"},
        {"negative token length", nullptr, [](auto& b) { patch32(b, kVocabCountOffset + 4, -5); },
         "長さが不正"},
        {"huge tensor name length", nullptr,
         [&](auto& b) { patch32(b, firstTensor + 4, 0x7fffffff); }, "テンソル名の長さ"},
        {"too many dimensions", nullptr, [&](auto& b) { patch32(b, firstTensor, 9); }, "次元数"},
        {"unknown tensor",
         [](ModelWriter& w) {
             // Renames one tensor to a name the loader does not know.
             w.editTensor = [](TensorSpec& s, int32_t&) {
                 if (s.name == "decoder.ln.bias") {
                     s.name = "decoder.ln.extra";
                 }
             };
         },
         nullptr, "不明なテンソル"},
        {"missing tensor", [](ModelWriter& w) { w.omit = {"encoder.blocks.1.mlp.2.bias"}; },
         nullptr, "がありません"},
        {"duplicate tensor",
         [](ModelWriter& w) {
             // Renames one tensor to the name of another, so that one name appears twice.
             w.editTensor = [](TensorSpec& s, int32_t&) {
                 if (s.name == "decoder.ln.bias") {
                     s.name = "decoder.ln.weight";
                 }
             };
         },
         nullptr, "重複"},
        {"extents off by one",
         [](ModelWriter& w) {
             w.editTensor = [](TensorSpec& s, int32_t&) {
                 if (s.name == "decoder.blocks.0.mlp.0.weight") {
                     // One extent off by one, while the tensor keeps its data.
                     s.extents[1] += 1;
                 }
             };
         },
         nullptr, "形状"},
        {"overflowing extents",
         [](ModelWriter& w) {
             // Sparse writing keeps the huge declared tensor from being written. The four extents
             // of 0x7fffffff multiply past 64 bits, and the loader must reject the shape rather
             // than size a buffer from it.
             w.sparse = true;
             w.editTensor = [](TensorSpec& s, int32_t&) {
                 if (s.name == "decoder.token_embedding.weight") {
                     s.extents = {0x7fffffff, 0x7fffffff, 0x7fffffff, 0x7fffffff};
                 }
             };
         },
         nullptr, "形状"},
        {"unsupported weight type",
         [](ModelWriter& w) {
             w.editTensor = [](TensorSpec& s, int32_t& type) {
                 if (s.name == "decoder.blocks.0.attn.out.weight") {
                     // A weight type outside the cases the loader accepts.
                     type = int32_t(TensorType::Q4_0);
                 }
             };
         },
         nullptr, "対応していません"},
        {"quantised norm",
         [](ModelWriter& w) {
             w.editTensor = [](TensorSpec& s, int32_t& type) {
                 if (s.name == "decoder.ln.weight") {
                     // Q8_0 is accepted for weights in general, but not for a norm tensor.
                     type = int32_t(TensorType::Q8_0);
                 }
             };
         },
         nullptr, "対応していません"},
    };
    TempFolder folder;
    ModelWriter plain;
    plain.hparams = ModelWriter::tinyTest(32, 2, 2);
    const std::string good = folder.file("good.bin");
    plain.write(test::vocabularyFile(), good);
    const std::vector<char> goodBytes = test::readBytes(good);
    ASSERT_NO_THROW(Model::load(good));

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.file("bad.bin");
        if (c.editWriter) {
            // Each writer case starts from a copy of `plain`, so one case's edits never reach the
            // next.
            ModelWriter writer = plain;
            c.editWriter(writer);
            writer.write(test::vocabularyFile(), path);
        } else {
            std::vector<char> bytes = goodBytes;
            c.editBytes(bytes);
            test::writeBytes(path, bytes);
        }
        // A load that succeeds records a failure. Only `Error` is caught, so any other exception
        // also fails the test.
        try {
            Model::load(path);
            ADD_FAILURE() << "loaded";
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << e.what();
        }
    }
}

TEST(WhisperModelLoading, MissingFileAndVocabularyOnlyFile) {
    EXPECT_THROW(Model::load("/nonexistent/model.bin"), Error);
    // The shared vocabulary file has no tensors: a full load fails, a vocabulary load works.
    EXPECT_THROW(Model::load(test::vocabularyFile()), Error);
    Model::LoadOptions options;
    options.vocabularyOnly = true;
    // A vocabulary-only load stops before the missing tensors, yet still gives the full vocabulary
    // and the hyper-parameters.
    const auto model = Model::load(test::vocabularyFile(), options);
    EXPECT_EQ(model->vocabulary.size(), 50257u);
    EXPECT_EQ(model->hparams.nAudioState, 384);
}

// A load given up (the user chose another model) must not read on to the end of a file of
// gigabytes: it stops before the next tensor, whether it keeps the weights or only checks them
// (a download's verification), and an engine given up before it has a model holds nothing.
TEST(WhisperModelLoading, CancelledLoadStopsBeforeTheNextTensor) {
    TempFolder folder;
    ModelWriter writer;
    writer.hparams = ModelWriter::tinyTest(32, 2, 1);
    const std::string path = folder.file("ggml-tiny.bin");
    writer.write(test::vocabularyFile(), path);
    const size_t tensorCount = expectedTensors(writer.hparams).size();

    // Cancels inside the callback after the first tensor, at the midpoint, and before the last
    // tensor. `read` equal to `cancelAfter` shows that no further tensor was read, both when
    // weights are kept and when they are only checked.
    for (const bool skipWeights : {false, true}) {
        for (const size_t cancelAfter : {size_t(1), tensorCount / 2, tensorCount - 1}) {
            SCOPED_TRACE(std::to_string(cancelAfter) + (skipWeights ? " checked" : " kept"));
            Model::LoadOptions options;
            options.skipWeights = skipWeights;
            size_t read = 0;
            options.afterTensor = [&] {
                if (++read == cancelAfter) {
                    options.cancel.cancel();
                }
            };
            EXPECT_THROW(Model::load(path, options), LoadCancelled);
            EXPECT_EQ(read, cancelAfter);
        }
    }

    EngineConfiguration configuration;
    configuration.modelFolder = folder.path().string();
    configuration.threads = 1;
    // The token is cancelled before creation, so the engine must raise `LoadCancelled` rather than
    // load the folder's model.
    configuration.cancel.cancel();
    EXPECT_THROW(WhisperEngine::create(configuration), LoadCancelled);
}

} // namespace
} // namespace whisper
