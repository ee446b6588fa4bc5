/*
 * Reads a RIFF/WAVE header to find the sample format and where the data chunk starts, then
 * converts samples to floats on demand. The constructor walks the chunks until it reaches "data".
 * It leaves the stream at the first sample and records count_ and whether the samples are 32-bit
 * float. read() then pulls at most kPieceSamples per file read, tracking read_ against count_ so
 * that no read goes past the data chunk.
 */
#include "whisper/WavReader.h"

#include "whisper/Error.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace whisper {

namespace {

// Assembles the value byte by byte, so the result does not depend on the host's byte order.
uint32_t le32(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint16_t le16(const unsigned char* p) {
    return uint16_t(p[0] | p[1] << 8);
}

// Every header and format failure throws the same Error type with a common message prefix, so a
// caller catches one type.
[[noreturn]] void fail(const std::string& what) {
    throw Error("音声ファイルを読み込めません: " + what);
}

// Samples converted per read of the file.
constexpr std::size_t kPieceSamples = 16384;

} // namespace

WavReader::WavReader(const std::string& path)
    : in_(path, std::ios::binary) {
    if (!in_) {
        fail("開けません (" + path + ")");
    }
    in_.seekg(0, std::ios::end);
    // The file size bounds the chunk walk below; a failed tellg (-1) becomes 0 here and then fails
    // the 12-byte check.
    const auto end = static_cast<uint64_t>(std::max<std::streamoff>(0, in_.tellg()));
    in_.seekg(0);
    unsigned char riff[12];
    if (end < 12 || !in_.read(reinterpret_cast<char*>(riff), 12) ||
        std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0) {
        fail("WAVE 形式ではありません");
    }
    uint16_t format = 0;
    uint16_t channels = 0;
    uint32_t rate = 0;
    uint16_t bits = 0;
    bool haveFormat = false;
    uint64_t offset = 12;
    // Each chunk is an 8-byte header (four-character id, then a little-endian size) followed by
    // its body; chunks other than fmt and data are skipped.
    while (offset + 8 <= end) {
        unsigned char chunk[8];
        in_.seekg(static_cast<std::streamoff>(offset));
        if (!in_.read(reinterpret_cast<char*>(chunk), 8)) {
            break;
        }
        const uint64_t size = le32(chunk + 4);
        const uint64_t body = offset + 8;
        // The loop condition gives body <= end, so this cannot underflow.
        const uint64_t available = end - body;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (size < 16 || size > available) {
                fail("fmt チャンクが不正です");
            }
            std::vector<unsigned char> f(static_cast<std::size_t>(size));
            if (!in_.read(reinterpret_cast<char*>(f.data()), static_cast<std::streamsize>(size))) {
                fail("fmt チャンクが不正です");
            }
            format = le16(f.data());
            channels = le16(f.data() + 2);
            rate = le32(f.data() + 4);
            // Bits per sample sits at byte 14 of the fmt body, after the block alignment at byte
            // 12.
            bits = le16(f.data() + 14);
            if (format == 0xfffe && size >= 26) {
                format = le16(f.data() + 24); // sub-format of WAVE_FORMAT_EXTENSIBLE
            }
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!haveFormat) {
                fail("fmt チャンクがありません");
            }
            // Only 16 kHz mono is accepted; nothing here resamples or mixes channels down.
            if (channels != 1 || rate != 16000) {
                fail("16 kHz モノラルではありません");
            }
            // A writer that never finalised the header leaves the size too large (or 0xffffffff):
            // take what the file holds.
            const uint64_t length = std::min(size, available);
            // Example: a 32000-byte data chunk of 16-bit PCM gives count_ 16000, one second at 16
            // kHz; an odd trailing byte is dropped by the division.
            if (format == 1 && bits == 16) {
                count_ = static_cast<std::size_t>(length / 2);
            } else if (format == 3 && bits == 32) {
                float_ = true;
                count_ = static_cast<std::size_t>(length / 4);
            } else {
                fail("対応していないサンプル形式です");
            }
            return; // the stream stands at the first sample
        }
        // Chunk bodies are padded to an even length, so a 7-byte chunk advances 8 bytes past its
        // body; the clamp keeps offset from passing end.
        offset = body + std::min<uint64_t>(size + (size & 1), available);
        // A chunk that claims more than the file holds leaves nothing after it to search.
        if (size > available) {
            break;
        }
    }
    fail("data チャンクがありません");
}

std::size_t WavReader::read(float* out, std::size_t count) {
    const std::size_t width = float_ ? 4 : 2;
    std::vector<unsigned char> bytes;
    std::size_t done = 0;
    while (done < count && read_ < count_) {
        // Example: asking for 40000 samples with 50000 left reads pieces of 16384, 16384 and 7232,
        // so the byte buffer never grows past 64 KiB.
        const std::size_t piece = std::min({count - done, count_ - read_, kPieceSamples});
        bytes.resize(piece * width);
        in_.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        // A trailing partial sample left by a short read is dropped by the division.
        const std::size_t got = static_cast<std::size_t>(in_.gcount()) / width;
        for (std::size_t i = 0; i < got; ++i) {
            const unsigned char* d = bytes.data() + i * width;
            float v;
            if (float_) {
                const uint32_t u = le32(d);
                std::memcpy(&v, &u, 4);
                if (!std::isfinite(v)) {
                    v = 0.0f; // NaN or infinity would poison the whole spectrogram
                }
            } else {
                // Dividing by 32768 maps -32768 to exactly -1 and 32767 to just under 1.
                v = float(int16_t(le16(d))) / 32768.0f;
            }
            out[done + i] = v;
        }
        done += got;
        read_ += got;
        // Setting read_ to count_ ends this loop, and every later call returns 0.
        if (got < piece) {
            read_ = count_; // the file ended early (it shrank since the header was read)
        }
    }
    return done;
}

} // namespace whisper
