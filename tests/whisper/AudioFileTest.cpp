/*
 * Tests the WAV reading used by whisper: readWavFile turns a whole file into float samples, and
 * WavReader hands out the same samples a piece at a time. Each test builds a file in memory with
 * wav() and raw(), writes it to a temporary folder and reads it back. The expectations pin the
 * conversion: 16-bit PCM is divided by 32768, so 16384 becomes 0.5 and -32768 becomes -1. NaN and
 * infinite float samples come back as 0. Any rate but 16000, more than one channel, 8-bit or a-law
 * data, and cut-short or non-WAVE files throw Error.
 */
#include "whisper/AudioFile.h"
#include "TestFiles.h"
#include "whisper/Error.h"
#include "whisper/WavReader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace whisper {
namespace {

// Integers are copied in host byte order. A 3-byte LIST chunk padded to 4 sits before "fmt ", so a
// reader passes only if it skips chunks it does not know and honours the pad byte.
std::vector<char> wav(uint16_t format, uint16_t channels, uint32_t rate, uint16_t bits,
                      const std::vector<char>& data) {
    std::vector<char> b;
    auto put = [&](const void* p, size_t n) {
        b.insert(b.end(), static_cast<const char*>(p), static_cast<const char*>(p) + n);
    };
    auto u32 = [&](uint32_t v) { put(&v, 4); };
    auto u16 = [&](uint16_t v) { put(&v, 2); };
    put("RIFF", 4);
    u32(uint32_t(36 + data.size()));
    put("WAVE", 4);
    put("LIST", 4); // an unrelated chunk first
    u32(3);
    put("abc\0", 4); // odd size, padded
    put("fmt ", 4);
    u32(16);
    u16(format);
    u16(channels);
    u32(rate);
    // Byte rate, e.g. 16000 * 1 * 16 / 8 = 32000 for mono 16-bit.
    u32(rate * channels * bits / 8);
    u16(uint16_t(channels * bits / 8));
    u16(bits);
    put("data", 4);
    u32(uint32_t(data.size()));
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

template <typename T> std::vector<char> raw(const std::vector<T>& v) {
    std::vector<char> b(v.size() * sizeof(T));
    std::memcpy(b.data(), v.data(), b.size());
    return b;
}

TEST(WhisperAudioFile, ReadsPcm16AndFloatFiles) {
    test::TempFolder folder;
    const std::string path = folder.file("a.wav");
    test::writeBytes(path, wav(1, 1, 16000, 16, raw(std::vector<int16_t>{0, 16384, -32768})));
    EXPECT_EQ(readWavFile(path), (std::vector<float>{0.0f, 0.5f, -1.0f}));

    test::writeBytes(path,
                     wav(3, 1, 16000, 32, raw(std::vector<float>{0.25f, -0.75f, NAN, INFINITY})));
    EXPECT_EQ(readWavFile(path), (std::vector<float>{0.25f, -0.75f, 0.0f, 0.0f}));

    // A data size larger than the file (header never finalised): what is there is read.
    auto bytes = wav(1, 1, 16000, 16, raw(std::vector<int16_t>{100, 200}));
    const uint32_t huge = 0xffffffffu;
    // The last 4 bytes are the two samples, so the data chunk's size field starts 8 bytes from the
    // end.
    std::memcpy(bytes.data() + bytes.size() - 8, &huge, 4);
    test::writeBytes(path, bytes);
    EXPECT_EQ(readWavFile(path).size(), 2u);

    // 176000 samples is 11 seconds at 16 kHz.
    EXPECT_EQ(readWavFile(test::jfkWav()).size(), 176000u);
}

// A long recording is read a piece at a time, never whole; the pieces are the file's samples.
TEST(WhisperAudioFile, AReaderGivesTheSamplesInPieces) {
    test::TempFolder folder;
    const std::string path = folder.file("a.wav");
    std::vector<float> samples(40000);
    for (size_t i = 0; i < samples.size(); ++i) {
        samples[i] = float(std::sin(double(i) * 0.01));
    }
    samples[12345] = NAN;
    test::writeFloatWav(path, samples);
    // The file holds the NaN, while the expected vector holds the 0 the reader should give back in
    // its place.
    samples[12345] = 0.0f;
    for (const std::string& file : {path, test::jfkWav()}) {
        SCOPED_TRACE(file);
        const std::vector<float> whole = readWavFile(file);
        WavReader reader(file);
        EXPECT_EQ(reader.sampleCount(), whole.size());
        std::vector<float> pieces;
        // 777 does not divide 40000 (51 * 777 = 39627), so the last read returns a partial piece
        // of 373 samples.
        std::vector<float> piece(777);
        while (const size_t got = reader.read(piece.data(), piece.size())) {
            pieces.insert(pieces.end(), piece.begin(), piece.begin() + std::ptrdiff_t(got));
        }
        EXPECT_EQ(pieces, whole);
        // Once the samples are used up, a further read keeps returning 0.
        EXPECT_EQ(reader.read(piece.data(), piece.size()), 0u);
    }
    EXPECT_EQ(readWavFile(path), samples);
}

TEST(WhisperAudioFile, RejectsOtherFormatsAndDamagedFiles) {
    test::TempFolder folder;
    const std::string path = folder.file("a.wav");
    const std::vector<char> pcm = raw(std::vector<int16_t>{1, 2});
    const std::vector<std::vector<char>> bad = {
        wav(1, 1, 44100, 16, pcm),   // wrong rate
        wav(1, 2, 16000, 16, pcm),   // stereo
        wav(1, 1, 16000, 8, pcm),    // 8-bit
        wav(6, 1, 16000, 8, pcm),    // a-law
        {'R', 'I', 'F', 'F'},        // cut short
        std::vector<char>(100, 'x'), // not a WAVE file
    };
    for (const auto& bytes : bad) {
        test::writeBytes(path, bytes);
        EXPECT_THROW(readWavFile(path), Error);
    }
    auto noData = wav(1, 1, 16000, 16, pcm);
    // Dropping the samples and the 8-byte data header leaves a file that has a fmt chunk but no
    // data chunk.
    noData.resize(noData.size() - pcm.size() - 8);
    test::writeBytes(path, noData);
    EXPECT_THROW(readWavFile(path), Error);
    EXPECT_THROW(readWavFile(folder.file("missing.wav")), Error);
}

} // namespace
} // namespace whisper
