#include "whisper/AudioFile.h"

#include "whisper/Error.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>

namespace whisper {

namespace {

uint32_t le32(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint16_t le16(const unsigned char* p) {
    return uint16_t(p[0] | p[1] << 8);
}

[[noreturn]] void fail(const std::string& what) {
    throw Error("音声ファイルを読み込めません: " + what);
}

} // namespace

std::vector<float> readWavFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        fail("開けません (" + path + ")");
    }
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
                                           std::istreambuf_iterator<char>());
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
        std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) {
        fail("WAVE 形式ではありません");
    }
    uint16_t format = 0;
    uint16_t channels = 0;
    uint32_t rate = 0;
    uint16_t bits = 0;
    bool haveFormat = false;
    size_t offset = 12;
    while (offset + 8 <= bytes.size()) {
        const unsigned char* chunk = bytes.data() + offset;
        const uint64_t size = le32(chunk + 4);
        const size_t body = offset + 8;
        const uint64_t available = bytes.size() - body;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (size < 16 || size > available) {
                fail("fmt チャンクが不正です");
            }
            const unsigned char* f = bytes.data() + body;
            format = le16(f);
            channels = le16(f + 2);
            rate = le32(f + 4);
            bits = le16(f + 14);
            if (format == 0xfffe && size >= 26) {
                format = le16(f + 24); // sub-format of WAVE_FORMAT_EXTENSIBLE
            }
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!haveFormat) {
                fail("fmt チャンクがありません");
            }
            if (channels != 1 || rate != 16000) {
                fail("16 kHz モノラルではありません");
            }
            // A writer that never finalised the header leaves the size too large (or 0xffffffff):
            // take what the file holds.
            const uint64_t length = size > available ? available : size;
            const unsigned char* d = bytes.data() + body;
            std::vector<float> samples;
            if (format == 1 && bits == 16) {
                samples.resize(size_t(length / 2));
                for (size_t i = 0; i < samples.size(); ++i) {
                    samples[i] = float(int16_t(le16(d + 2 * i))) / 32768.0f;
                }
            } else if (format == 3 && bits == 32) {
                samples.resize(size_t(length / 4));
                for (size_t i = 0; i < samples.size(); ++i) {
                    const uint32_t u = le32(d + 4 * i);
                    std::memcpy(&samples[i], &u, 4);
                    if (!std::isfinite(samples[i])) {
                        samples[i] = 0.0f; // NaN or infinity would poison the whole spectrogram
                    }
                }
            } else {
                fail("対応していないサンプル形式です");
            }
            return samples;
        }
        offset = body + size_t(std::min<uint64_t>(size + (size & 1), available));
        if (size > available) {
            break;
        }
    }
    fail("data チャンクがありません");
}

} // namespace whisper
