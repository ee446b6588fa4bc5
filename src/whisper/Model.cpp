/*
 * Loads a model file into a Model through ModelLoader::run, which reads the header, the mel filter
 * bank, the vocabulary and then the tensor records, in that order, because Reader only moves
 * forward and refuses any read past the file's size. Each tensor record is checked against
 * expectedTensors for its name, shape and type, and for duplicates; after the loop every expected
 * tensor must have been seen. Checked tensors wait in tensors_ by name until bind moves each one
 * into its place in the encoder and decoder layers. The options can stop after the vocabulary,
 * skip the weight data while still counting its bytes, cancel between tensors, or call a hook
 * after each tensor.
 */
#include "whisper/Model.h"

#include "whisper/Error.h"
#include "whisper/Float16.h"
#include "whisper/LoadCancelled.h"
#include "whisper/TensorLayout.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

namespace whisper {

namespace {

// The file's first 32-bit little-endian value must equal this.
constexpr uint32_t kMagic = 0x67676d6c;
// Caps on one token's and one tensor name's length, so a length read from the file cannot ask for
// a large allocation.
constexpr int32_t kMaxTokenBytes = 1024;
constexpr int32_t kMaxNameBytes = 256;

// Every format error goes through here with the same prefix; Reader's constructor throws its own
// Error instead.
[[noreturn]] void fail(const std::string& what) {
    throw Error("モデルファイルを読み込めません: " + what);
}

// Reads the file front to back and refuses any read past its end.
class Reader {
public:
    // The size comes from the filesystem before anything is read; it bounds every later read and
    // skip.
    explicit Reader(const std::string& path)
        : stream_(path, std::ios::binary) {
        std::error_code ec;
        size_ = std::filesystem::file_size(path, ec);
        if (ec || !stream_) {
            throw Error("モデルファイルを開けません: " + path);
        }
    }

    uint64_t size() const { return size_; }
    // Stays valid because read and skip check against it before they advance offset_, so offset_
    // never passes size_.
    uint64_t remaining() const { return size_ - offset_; }
    bool atEnd() const { return offset_ == size_; }

    // The length is checked against what is left before the stream is touched, so a hostile length
    // fails as a truncated file and not as a large short read; zero bytes never calls the stream.
    void read(void* out, uint64_t bytes, const char* what) {
        if (bytes > remaining()) {
            fail(std::string("ファイルが途中で終わっています (") + what + ")");
        }
        if (bytes > 0 && !stream_.read(static_cast<char*>(out), std::streamsize(bytes))) {
            fail(std::string("読み込みエラー (") + what + ")");
        }
        offset_ += bytes;
    }

    // Seeks to the absolute offset_ rather than a relative amount, which keeps the stream and
    // offset_ in step.
    void skip(uint64_t bytes, const char* what) {
        if (bytes > remaining()) {
            fail(std::string("ファイルが途中で終わっています (") + what + ")");
        }
        offset_ += bytes;
        stream_.seekg(std::streamoff(offset_));
        if (!stream_) {
            fail(std::string("読み込みエラー (") + what + ")");
        }
    }

    // Assembles the value little-endian whatever the host order: bytes 01 00 00 00 give 1, and ff
    // ff ff ff give -1 through the conversion to int32_t.
    int32_t i32(const char* what) {
        unsigned char b[4];
        read(b, 4, what);
        return int32_t(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 |
                       uint32_t(b[3]) << 24);
    }

private:
    std::ifstream stream_;
    uint64_t size_ = 0;
    uint64_t offset_ = 0;
};

// Raw tensor as read, converted into the form the engine keeps.
struct LoadedTensor {
    // Only the vector matching type is filled; readData widens vector-like f16 into f32.
    TensorType type = TensorType::F32;
    std::vector<float> f32;
    std::vector<uint16_t> f16;
    std::vector<uint8_t> blocks;
};

} // namespace

class ModelLoader {
public:
    ModelLoader(const std::string& path, const Model::LoadOptions& options)
        : reader_(path)
        , options_(options) {}

    std::shared_ptr<const Model> run() {
        // Filled in place, then handed out as shared_ptr<const Model>.
        auto model = std::shared_ptr<Model>(new Model());
        // Recorded before parsing, so even a vocabulary-only load reports the file size.
        model->fileBytes = reader_.size();
        readHeader(*model);
        readMelFilters(*model);
        readVocabulary(*model);
        if (options_.vocabularyOnly) {
            return model;
        }
        readTensors(*model);
        // With skipWeights no tensor data was kept in tensors_, so there is nothing to bind.
        if (!options_.skipWeights) {
            bind(*model);
        }
        return model;
    }

private:
    void readHeader(Model& m) {
        if (uint32_t(reader_.i32("magic")) != kMagic) {
            fail("ggml 形式ではありません (マジックが違います)");
        }
        HyperParams& hp = m.hparams;
        hp.nVocab = reader_.i32("hparams");
        hp.nAudioCtx = reader_.i32("hparams");
        hp.nAudioState = reader_.i32("hparams");
        hp.nAudioHead = reader_.i32("hparams");
        hp.nAudioLayer = reader_.i32("hparams");
        hp.nTextCtx = reader_.i32("hparams");
        hp.nTextState = reader_.i32("hparams");
        hp.nTextHead = reader_.i32("hparams");
        hp.nTextLayer = reader_.i32("hparams");
        hp.nMels = reader_.i32("hparams");
        hp.ftype = reader_.i32("hparams");
        // Validated before nVocab is used to derive the special tokens, which readVocabulary needs
        // through special.eot.
        hp.validate();
        m.special = SpecialTokens::forVocabulary(hp.nVocab);
    }

    void readMelFilters(Model& m) {
        const int32_t nMel = reader_.i32("mel filters");
        const int32_t nFft = reader_.i32("mel filters");
        if (nMel != m.hparams.nMels) {
            fail("メルフィルタの帯域数 " + std::to_string(nMel) + " が n_mels と一致しません");
        }
        // 201 = kFftSize / 2 + 1 = 400 / 2 + 1, the bin count MelSpectrogram::compute requires of
        // each filter row.
        if (nFft != 201) {
            fail("メルフィルタの周波数ビン数 " + std::to_string(nFft) + " が 201 ではありません");
        }
        m.melBins = nFft;
        const uint64_t count = uint64_t(nMel) * uint64_t(nFft);
        // Checked before resize, so a bad count fails rather than allocating more than the file
        // holds.
        if (count * 4 > reader_.remaining()) {
            fail("ファイルが途中で終わっています (mel filters)");
        }
        m.melFilters.resize(count);
        reader_.read(m.melFilters.data(), count * 4, "mel filters");
        // Any non-finite weight is refused here, since a single one would reach every frame's
        // filter sums.
        for (float f : m.melFilters) {
            if (!std::isfinite(f)) {
                fail("メルフィルタに有限でない値があります");
            }
        }
    }

    void readVocabulary(Model& m) {
        const int32_t count = reader_.i32("vocabulary");
        // The count must lie in [256, min(nVocab, eot + 1)]; with eot = 50256, for example, at
        // most 50257 entries.
        if (count < 256 || count > m.hparams.nVocab || count > m.special.eot + 1) {
            fail("語彙数 " + std::to_string(count) + " が不正です");
        }
        // Each entry takes at least its 4-byte length: a hostile count cannot allocate more
        // than the file holds.
        if (uint64_t(count) * 4 > reader_.remaining()) {
            fail("ファイルが途中で終わっています (vocabulary)");
        }
        m.vocabulary.resize(size_t(count));
        for (int32_t i = 0; i < count; ++i) {
            const int32_t length = reader_.i32("vocabulary");
            // Each token's length is capped here and again bounded by the remaining bytes in read.
            if (length < 0 || length > kMaxTokenBytes) {
                fail("トークン " + std::to_string(i) + " の長さが不正です");
            }
            std::string& token = m.vocabulary[size_t(i)];
            token.resize(size_t(length));
            reader_.read(token.data(), uint64_t(length), "vocabulary");
        }
    }

    void readTensors(Model& m) {
        // Points into specs, which outlives the loop.
        std::map<std::string, const TensorSpec*> byName;
        const std::vector<TensorSpec> specs = expectedTensors(m.hparams);
        for (const TensorSpec& s : specs) {
            byName[s.name] = &s;
        }
        std::set<std::string> seen;
        // Records run to exactly the end of the file; a record cut short fails inside a read.
        while (!reader_.atEnd()) {
            // Checked once per tensor before its header; the throw unwinds through the loader,
            // freeing the tensors read so far.
            if (options_.cancel.isCancelled()) {
                throw LoadCancelled();
            }
            const int32_t nDims = reader_.i32("tensor header");
            const int32_t nameLength = reader_.i32("tensor header");
            const int32_t type = reader_.i32("tensor header");
            if (nDims < 1 || nDims > 4) {
                fail("テンソルの次元数 " + std::to_string(nDims) + " が不正です");
            }
            if (nameLength < 1 || nameLength > kMaxNameBytes) {
                fail("テンソル名の長さ " + std::to_string(nameLength) + " が不正です");
            }
            std::vector<int64_t> extents(static_cast<size_t>(nDims));
            for (auto& e : extents) {
                e = reader_.i32("tensor header");
            }
            std::string name(size_t(nameLength), '\0');
            reader_.read(name.data(), uint64_t(nameLength), "tensor name");

            const auto it = byName.find(name);
            if (it == byName.end()) {
                fail("不明なテンソル '" + name + "'");
            }
            if (!seen.insert(name).second) {
                fail("テンソル '" + name + "' が重複しています");
            }
            const TensorSpec& spec = *it->second;
            // A vector comparison, so the number of dimensions must match as well as each extent.
            if (extents != spec.extents) {
                fail("テンソル '" + name + "' の形状がハイパーパラメータと一致しません");
            }
            // f32 and f16 are accepted for any tensor, q8_0 and q5_0 only for tensors that are not
            // vector-like.
            const bool allowed =
                type == int32_t(TensorType::F32) || type == int32_t(TensorType::F16) ||
                (!spec.vectorLike &&
                 (type == int32_t(TensorType::Q8_0) || type == int32_t(TensorType::Q5_0)));
            if (!allowed) {
                fail("テンソル '" + name + "' の型 " + tensorTypeName(type) +
                     " には対応していません");
            }
            const uint64_t elements = spec.elementCount();
            // The size in bytes for this type and shape, given the first extent as the row length;
            // an empty result means the shape has no valid size for the type.
            const auto bytes = tensorDataBytes(type, elements, uint64_t(spec.extents[0]));
            if (!bytes) {
                fail("テンソル '" + name + "' の大きさが不正です");
            }
            // Checked before readData allocates the buffer.
            if (*bytes > reader_.remaining()) {
                fail("ファイルが途中で終わっています (テンソル '" + name + "')");
            }
            // Counted even when the data is skipped, so a skipWeights load still reports the
            // weight size.
            m.weightBytes += *bytes;
            if (options_.skipWeights) {
                reader_.skip(*bytes, "tensor data");
            } else {
                tensors_[name] = readData(TensorType(type), elements, *bytes, spec.vectorLike);
            }
            // Runs after each tensor, whether it was read or skipped.
            if (options_.afterTensor) {
                options_.afterTensor();
            }
        }
        // Tensors absent from the file are found only now that the whole file has been read.
        for (const TensorSpec& s : specs) {
            if (!seen.count(s.name)) {
                fail("テンソル '" + s.name + "' がありません");
            }
        }
    }

    // Reads the raw bytes straight into a vector sized by the element count, or, for quantised
    // types, by the byte count.
    LoadedTensor readData(TensorType type, uint64_t elements, uint64_t bytes, bool vectorLike) {
        LoadedTensor t;
        switch (type) {
        case TensorType::F32:
            t.type = TensorType::F32;
            t.f32.resize(elements);
            reader_.read(t.f32.data(), bytes, "tensor data");
            break;
        case TensorType::F16:
            t.type = TensorType::F16;
            t.f16.resize(elements);
            reader_.read(t.f16.data(), bytes, "tensor data");
            break;
        default:
            // Quantised weights stay in their blocks (only matrices may be quantised).
            t.type = type;
            t.blocks.resize(bytes);
            reader_.read(t.blocks.data(), bytes, "tensor data");
            break;
        }
        // Vector-like tensors are widened to f32 because vector() returns only the f32 storage; an
        // f16 bias left as it is would come back empty.
        if (vectorLike && t.type == TensorType::F16) {
            t.f32.resize(elements);
            for (uint64_t i = 0; i < elements; ++i) {
                t.f32[i] = halfToFloat(t.f16[i]);
            }
            // Releases the f16 copy once it has been widened.
            t.f16 = {};
            t.type = TensorType::F32;
        }
        return t;
    }

    // Moves the tensor out and erases it, so each tensor can be bound only once; the name must be
    // one that readTensors stored.
    LoadedTensor take(const std::string& name) {
        auto it = tensors_.find(name);
        LoadedTensor t = std::move(it->second);
        tensors_.erase(it);
        return t;
    }

    std::vector<float> vector(const std::string& name) { return take(name).f32; }

    // Rows and columns come from the caller rather than the file's extents; the storage is moved,
    // not copied.
    Matrix matrix(const std::string& name, int64_t rows, int64_t cols) {
        LoadedTensor t = take(name);
        Matrix m;
        m.rows = rows;
        m.cols = cols;
        m.type = t.type;
        m.f32 = std::move(t.f32);
        m.f16 = std::move(t.f16);
        m.blocks = std::move(t.blocks);
        return m;
    }

    // The weight has `out` rows of `in` values each; without a bias, l.bias stays empty.
    Linear linear(const std::string& prefix, int64_t in, int64_t out, bool bias) {
        Linear l;
        l.weight = matrix(prefix + ".weight", out, in);
        if (bias) {
            l.bias = vector(prefix + ".bias");
        }
        return l;
    }

    LayerNorm norm(const std::string& prefix) {
        return {vector(prefix + ".weight"), vector(prefix + ".bias")};
    }

    AttentionWeights attention(const std::string& prefix, int64_t n) {
        AttentionWeights a;
        a.query = linear(prefix + ".query", n, n, true);
        // The key projection alone is loaded without a bias.
        a.key = linear(prefix + ".key", n, n, false);
        a.value = linear(prefix + ".value", n, n, true);
        a.out = linear(prefix + ".out", n, n, true);
        return a;
    }

    void bind(Model& m) {
        const HyperParams& hp = m.hparams;
        const int64_t n = hp.nAudioState;
        // Each of the n output rows holds nMels × 3 values, and each row of conv2 holds n × 3.
        m.conv1 = matrix("encoder.conv1.weight", n, int64_t(hp.nMels) * 3);
        m.conv1Bias = vector("encoder.conv1.bias");
        m.conv2 = matrix("encoder.conv2.weight", n, n * 3);
        m.conv2Bias = vector("encoder.conv2.bias");
        m.encoderPositions = vector("encoder.positional_embedding");
        for (int32_t l = 0; l < hp.nAudioLayer; ++l) {
            const std::string p = "encoder.blocks." + std::to_string(l);
            EncoderLayer layer;
            layer.attnLn = norm(p + ".attn_ln");
            layer.attn = attention(p + ".attn", n);
            layer.mlpLn = norm(p + ".mlp_ln");
            // The MLP widens to 4n outputs and projects back to n.
            layer.mlp0 = linear(p + ".mlp.0", n, 4 * n, true);
            layer.mlp2 = linear(p + ".mlp.2", 4 * n, n, true);
            m.encoderLayers.push_back(std::move(layer));
        }
        m.encoderLnPost = norm("encoder.ln_post");

        const int64_t nt = hp.nTextState;
        // One row of nt values per vocabulary entry.
        m.tokenEmbedding = matrix("decoder.token_embedding.weight", hp.nVocab, nt);
        m.decoderPositions = vector("decoder.positional_embedding");
        for (int32_t l = 0; l < hp.nTextLayer; ++l) {
            const std::string p = "decoder.blocks." + std::to_string(l);
            DecoderLayer layer;
            layer.attnLn = norm(p + ".attn_ln");
            layer.attn = attention(p + ".attn", nt);
            layer.crossAttnLn = norm(p + ".cross_attn_ln");
            layer.crossAttn = attention(p + ".cross_attn", nt);
            layer.mlpLn = norm(p + ".mlp_ln");
            layer.mlp0 = linear(p + ".mlp.0", nt, 4 * nt, true);
            layer.mlp2 = linear(p + ".mlp.2", 4 * nt, nt, true);
            m.decoderLayers.push_back(std::move(layer));
        }
        m.decoderLn = norm("decoder.ln");
    }

    Reader reader_;
    Model::LoadOptions options_;
    // Holds the read tensors between readTensors and bind; take empties it one tensor at a time.
    std::map<std::string, LoadedTensor> tensors_;
};

std::shared_ptr<const Model> Model::load(const std::string& path) {
    // Loads with default options.
    return load(path, {});
}

std::shared_ptr<const Model> Model::load(const std::string& path, const LoadOptions& options) {
    // The loader is a temporary, so its stream and any unbound tensors are freed when run returns
    // or throws.
    return ModelLoader(path, options).run();
}

} // namespace whisper
