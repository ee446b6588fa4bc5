/*
 * Builds a model file with random weights in the layout the engine reads. ModelWriter::variant and
 * tinyTest supply the shapes. write copies the filter bank and vocabulary from a source file,
 * writes the header, then walks expectedTensors in order. For each tensor it picks a storage type,
 * draws values from one seeded Random and encodes them as F32, F16, Q8_0 or Q5_0. The fields seed,
 * omit, editTensor and sparse steer that walk; with sparse set, tensor data are skipped as holes
 * instead of written.
 */
#include "tools/ModelWriter.h"

#include "whisper/Error.h"
#include "whisper/Float16.h"

#include <cmath>
#include <cstring>
#include <fstream>

namespace whisper::tools {

namespace {

// splitmix64: fast, seedable, good enough for random weights.
struct Random {
    uint64_t state;
    // Each call advances state by a fixed step and mixes it, so a given seed always yields the
    // same sequence.
    uint64_t next() {
        uint64_t z = (state += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
    // Uniform in [-1, 1).
    float uniform() { return float(double(next() >> 11) * 0x1.0p-53 * 2.0 - 1.0); }
};

// Writes the value as four bytes, lowest first, whatever the host's byte order; for example 258
// becomes 02 01 00 00.
void put32(std::ostream& out, int32_t v) {
    const uint32_t u = uint32_t(v);
    const unsigned char b[4] = {static_cast<unsigned char>(u), static_cast<unsigned char>(u >> 8),
                                static_cast<unsigned char>(u >> 16),
                                static_cast<unsigned char>(u >> 24)};
    out.write(reinterpret_cast<const char*>(b), 4);
}

// Returns false when the suffix is longer, which keeps the unsigned compare offset from wrapping.
bool endsWith(const std::string& s, const std::string& suffix) {
    return s.size() >= suffix.size() &&
           s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Values of one tensor, scaled so activations stay in a sensible range through the layers.
std::vector<float> randomValues(const TensorSpec& spec, Random& rng) {
    const uint64_t count = spec.elementCount();
    std::vector<float> v(count);
    const std::string& name = spec.name;
    // Layer-norm gains sit in [0.9, 1.1), so each normalised layer roughly keeps its scale;
    // embeddings get ±0.5 and other vector-like tensors ±0.05.
    if (endsWith(name, "ln.weight") || endsWith(name, "ln_post.weight")) {
        for (auto& x : v) {
            x = 1.0f + 0.1f * rng.uniform();
        }
    } else if (name.find("positional_embedding") != std::string::npos) {
        for (auto& x : v) {
            x = 0.5f * rng.uniform();
        }
    } else if (name == "decoder.token_embedding.weight") {
        for (auto& x : v) {
            x = 0.5f * rng.uniform();
        }
    } else if (spec.vectorLike) {
        for (auto& x : v) {
            x = 0.05f * rng.uniform();
        }
    } else {
        // Uniform with variance 1 / fan-in (times a little gain).
        const float a = float(std::sqrt(3.0 / double(count / uint64_t(spec.extents.back()))));
        for (auto& x : v) {
            x = a * rng.uniform();
        }
    }
    return v;
}

// Each block of 32 values is a half-precision scale d = largest magnitude / 127 followed by 32
// signed bytes round(x / d), 34 bytes in all. For example, a largest magnitude of 2.54 gives d =
// 0.02, and 1.0 is stored as 50.
void writeQ8_0(std::ostream& out, const std::vector<float>& v) {
    for (size_t b = 0; b < v.size() / 32; ++b) {
        float amax = 0;
        for (int j = 0; j < 32; ++j) {
            amax = std::max(amax, std::fabs(v[b * 32 + size_t(j)]));
        }
        const float d = amax / 127.0f;
        const uint16_t dh = floatToHalf(d);
        // An all-zero block gets id = 0 and stores zeros instead of dividing by zero.
        const float id = d != 0 ? 1.0f / d : 0.0f;
        out.write(reinterpret_cast<const char*>(&dh), 2);
        for (int j = 0; j < 32; ++j) {
            const int8_t q = int8_t(std::lround(v[b * 32 + size_t(j)] * id));
            out.put(char(q));
        }
    }
}

// Each block of 32 values takes 22 bytes: a half-precision scale, four bytes holding every code's
// fifth bit, then 16 bytes of paired 4-bit low parts.
void writeQ5_0(std::ostream& out, const std::vector<float>& v) {
    for (size_t b = 0; b < v.size() / 32; ++b) {
        float amax = 0;
        float max = 0;
        for (int j = 0; j < 32; ++j) {
            const float x = v[b * 32 + size_t(j)];
            if (std::fabs(x) > amax) {
                amax = std::fabs(x);
                max = x;
            }
        }
        // The scale comes from the signed value of largest magnitude, which maps to code 0. With
        // max = -0.8, d = 0.05 and id = 20, so -0.8 gives 0.5, truncated to 0. In the same block
        // 0.75 gives 31.5, truncated to 31, and 0.8 would reach 32 and is clamped to 31.
        const float d = max / -16.0f;
        const float id = d != 0 ? 1.0f / d : 0.0f;
        const uint16_t dh = floatToHalf(d);
        uint32_t qh = 0;
        unsigned char qs[16];
        for (int j = 0; j < 16; ++j) {
            const int q0 = std::min(31, int(v[b * 32 + size_t(j)] * id + 16.5f));
            const int q1 = std::min(31, int(v[b * 32 + size_t(j) + 16] * id + 16.5f));
            // Element j fills the low nibble and element j + 16 the high nibble of byte j; their
            // fifth bits land in bits j and j + 16 of qh.
            qs[j] = static_cast<unsigned char>((q0 & 0x0f) | ((q1 & 0x0f) << 4));
            qh |= uint32_t((q0 & 0x10) >> 4) << j;
            qh |= uint32_t((q1 & 0x10) >> 4) << (j + 16);
        }
        out.write(reinterpret_cast<const char*>(&dh), 2);
        const unsigned char qhb[4] = {
            static_cast<unsigned char>(qh), static_cast<unsigned char>(qh >> 8),
            static_cast<unsigned char>(qh >> 16), static_cast<unsigned char>(qh >> 24)};
        out.write(reinterpret_cast<const char*>(qhb), 4);
        out.write(reinterpret_cast<const char*>(qs), 16);
    }
}

} // namespace

// Every shape starts from the values set here, and an unknown name throws Error.
HyperParams ModelWriter::variant(const std::string& name) {
    HyperParams hp;
    hp.nVocab = 51865;
    hp.nAudioCtx = 1500;
    hp.nTextCtx = 448;
    hp.nMels = 80;
    hp.ftype = 1;
    // Encoder and decoder share width and head count; only their layer counts can differ.
    auto set = [&](int32_t state, int32_t heads, int32_t encoderLayers, int32_t decoderLayers) {
        hp.nAudioState = hp.nTextState = state;
        hp.nAudioHead = hp.nTextHead = heads;
        hp.nAudioLayer = encoderLayers;
        hp.nTextLayer = decoderLayers;
    };
    if (name == "tiny") {
        set(384, 6, 4, 4);
    } else if (name == "base") {
        set(512, 8, 6, 6);
    } else if (name == "small") {
        set(768, 12, 12, 12);
    } else if (name == "medium") {
        set(1024, 16, 24, 24);
    } else if (name == "large-v3" || name == "large-v3-turbo" || name == "distil-large-v3") {
        set(1280, 20, 32, name == "large-v3" ? 32 : (name == "large-v3-turbo" ? 4 : 2));
        // The three large shapes use one more vocabulary entry and 128 mel bands; their decoders
        // have 32, 4 or 2 layers.
        hp.nVocab = 51866;
        hp.nMels = 128;
    } else {
        throw Error("unknown variant: " + name);
    }
    return hp;
}

// Keeps tiny's vocabulary, contexts and mel band count, and changes only width, heads and layer
// counts, so tests can build small files.
HyperParams ModelWriter::tinyTest(int32_t state, int32_t heads, int32_t layers) {
    HyperParams hp = variant("tiny");
    hp.nAudioState = hp.nTextState = state;
    hp.nAudioHead = hp.nTextHead = heads;
    hp.nAudioLayer = hp.nTextLayer = layers;
    return hp;
}

void ModelWriter::write(const std::string& vocabularySource, const std::string& path) const {
    std::ifstream in(vocabularySource, std::ios::binary);
    if (!in) {
        throw Error("cannot open " + vocabularySource);
    }
    // Source: magic, 11 hyper-parameters, filter bank, vocabulary (anything after is ignored).
    int32_t header[14];
    // Entries 12 and 13 of the source header are its mel band and frequency bin counts, read in
    // host byte order.
    in.read(reinterpret_cast<char*>(header), sizeof header);
    const int32_t srcMels = header[12];
    const int32_t srcBins = header[13];
    // Requiring 201 bins and 1 to 512 bands also bounds the filter buffer allocated next.
    if (!in || srcMels <= 0 || srcMels > 512 || srcBins != 201) {
        throw Error("unexpected vocabulary source " + vocabularySource);
    }
    std::vector<float> srcFilters(size_t(srcMels) * size_t(srcBins));
    in.read(reinterpret_cast<char*>(srcFilters.data()), std::streamsize(srcFilters.size() * 4));
    int32_t vocabCount = 0;
    in.read(reinterpret_cast<char*>(&vocabCount), 4);
    std::string vocabulary;
    // The loop stops when the stream fails, and the check after it reports that as truncation.
    for (int32_t i = 0; in && i < vocabCount; ++i) {
        int32_t length = 0;
        in.read(reinterpret_cast<char*>(&length), 4);
        if (length < 0 || length > 1024) {
            throw Error("bad vocabulary source");
        }
        std::string token(size_t(length), '\0');
        in.read(token.data(), length);
        // Each token is kept as its 4-byte length followed by its bytes, so it can be copied to
        // the output unchanged.
        vocabulary.append(reinterpret_cast<const char*>(&length), 4);
        vocabulary += token;
    }
    if (!in) {
        throw Error("truncated vocabulary source");
    }

    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) {
        throw Error("cannot write " + path);
    }
    // The header is a fixed magic word followed by the 11 hyper-parameters in this fixed order.
    put32(out, int32_t(0x67676d6c));
    const HyperParams& hp = hparams;
    for (int32_t v :
         {hp.nVocab, hp.nAudioCtx, hp.nAudioState, hp.nAudioHead, hp.nAudioLayer, hp.nTextCtx,
          hp.nTextState, hp.nTextHead, hp.nTextLayer, hp.nMels, hp.ftype}) {
        put32(out, v);
    }
    // The filter bank is declared with the target's band count but the source's bin count.
    put32(out, hp.nMels);
    put32(out, srcBins);
    if (hp.nMels == srcMels) {
        out.write(reinterpret_cast<const char*>(srcFilters.data()),
                  std::streamsize(srcFilters.size() * 4));
    } else {
        // Another band count: triangles over evenly spaced bins (shape checks only).
        for (int32_t m = 0; m < hp.nMels; ++m) {
            // Band m peaks at bin (m + 1) * 200 / (nMels + 1) and falls linearly to zero one width
            // away. For 128 bands the width is 200/129 ≈ 1.55, so band 0 weighs 0.65 at bin 1,
            // 0.71 at bin 2, 0.06 at bin 3 and 0 elsewhere.
            const double centre = (m + 1) * double(srcBins - 1) / (hp.nMels + 1);
            const double width = double(srcBins - 1) / (hp.nMels + 1);
            for (int32_t k = 0; k < srcBins; ++k) {
                const float w = float(std::max(0.0, 1.0 - std::fabs(k - centre) / width));
                out.write(reinterpret_cast<const char*>(&w), 4);
            }
        }
    }
    put32(out, vocabCount);
    out << vocabulary;

    // One generator serves the whole file, and tensors draw from it in order. The same seed and
    // tensor list therefore give identical values, while omitting a tensor changes the values of
    // the tensors after it.
    Random rng{seed};
    for (TensorSpec spec : expectedTensors(hp)) {
        if (omit.count(spec.name)) {
            continue;
        }
        // Vector-like tensors stay F32; others take weightType. A blocked type falls back to F16
        // when the first extent, the row length passed below, is not a multiple of 32, for example
        // 48.
        int32_t type = int32_t(TensorType::F32);
        if (!spec.vectorLike) {
            type = int32_t(weightType);
            const bool blocked = weightType == TensorType::Q8_0 || weightType == TensorType::Q5_0;
            if (blocked && spec.extents[0] % 32 != 0) {
                type = int32_t(TensorType::F16);
            }
        }
        // The hook receives the spec and the chosen type after that choice and before any byte of
        // the tensor is written.
        if (editTensor) {
            editTensor(spec, type);
        }
        // Each tensor record holds the extent count, name length, type, each extent and the name
        // bytes, followed by the data.
        put32(out, int32_t(spec.extents.size()));
        put32(out, int32_t(spec.name.size()));
        put32(out, type);
        for (int64_t e : spec.extents) {
            put32(out, int32_t(e));
        }
        out << spec.name;
        // The data size follows from the type, the element count and the row length, which is the
        // first extent but at least 1.
        const auto bytes = tensorDataBytes(type, spec.elementCount(),
                                           uint64_t(std::max<int64_t>(1, spec.extents[0])));
        if (sparse) {
            // When the size has no value, the hole is zero bytes long.
            out.seekp(std::streamoff(bytes.value_or(0)), std::ios::cur);
            continue;
        }
        const std::vector<float> values = randomValues(spec, rng);
        if (type == int32_t(TensorType::F32)) {
            out.write(reinterpret_cast<const char*>(values.data()),
                      std::streamsize(values.size() * 4));
        } else if (type == int32_t(TensorType::F16)) {
            // Each value is converted to half precision and written as two bytes in host order.
            std::vector<uint16_t> h(values.size());
            for (size_t i = 0; i < values.size(); ++i) {
                h[i] = floatToHalf(values[i]);
            }
            out.write(reinterpret_cast<const char*>(h.data()), std::streamsize(h.size() * 2));
        } else if (type == int32_t(TensorType::Q8_0)) {
            writeQ8_0(out, values);
        } else if (type == int32_t(TensorType::Q5_0)) {
            writeQ5_0(out, values);
        }
    }
    // Seeking past the end does not lengthen the file by itself; writing one zero byte at the last
    // position of the final hole does.
    if (sparse) {
        // Make the file end after the last hole.
        out.seekp(-1, std::ios::cur);
        out.put('\0');
    }
    // Write failures stay recorded in the stream state, so this one check after closing catches
    // any failure in the whole output, including the final flush.
    out.close();
    if (!out) {
        throw Error("cannot write " + path);
    }
}

} // namespace whisper::tools
