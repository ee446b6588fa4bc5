/*
 * Parses a WAVE file read whole into memory. It checks the RIFF/WAVE tag, then walks the chunks to
 * collect the format fields and the location of the data chunk. It then converts each interleaved
 * sample to float, storing it in one vector per channel. All fields are read through the
 * little-endian helpers, and every failure goes through failWith, which fills the optional error
 * text.
 */
#include "common/WavFileReader.h"

#include <QFile>

#include <cstdint>
#include <cstring>

namespace quillory {

namespace {

// Builds the value from the highest-addressed byte down, so the result does not depend on the
// machine's byte order; the bytes 01 00 00 00 give 1.
std::uint32_t get32(const char* at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(at[i]);
    return v;
}
std::uint16_t get16(const char* at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(at[0]) |
                                      (static_cast<unsigned char>(at[1]) << 8));
}

std::optional<WavFileReader::Audio> failWith(QString* out, const QString& text) {
    if (out)
        *out = text;
    return std::nullopt;
}

} // namespace

std::optional<WavFileReader::Audio> WavFileReader::read(const QString& path, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return failWith(error, file.errorString());
    const QByteArray bytes = file.readAll();
    const char* d = bytes.constData();
    const auto size = static_cast<std::size_t>(bytes.size());
    if (size < 12 || std::memcmp(d, "RIFF", 4) != 0 || std::memcmp(d + 8, "WAVE", 4) != 0)
        return failWith(error, QStringLiteral("not a WAVE file"));

    int format = 0, channels = 0, bits = 0, rate = 0;
    const char* data = nullptr;
    std::size_t dataSize = 0;
    // Each chunk is an 8-byte header (four-letter id, 32-bit size) followed by its body, and the
    // loop stops once no whole header is left; a later fmt or data chunk overrides an earlier one.
    for (std::size_t at = 12; at + 8 <= size;) {
        const std::size_t chunk = get32(d + at + 4);
        const std::size_t body = at + 8;
        // A declared size larger than what remains is clamped to the bytes present, so a file cut
        // short still yields the samples it holds.
        const std::size_t available = std::min(chunk, size - body);
        if (std::memcmp(d + at, "fmt ", 4) == 0 && available >= 16) {
            format = get16(d + body);
            channels = get16(d + body + 2);
            rate = static_cast<int>(get32(d + body + 4));
            bits = get16(d + body + 14);
            if (format == 0xFFFE && available >= 26)
                format = get16(d + body + 24); // sub-format GUID begins with the format code
        } else if (std::memcmp(d + at, "data", 4) == 0) {
            data = d + body;
            dataSize = available;
        }
        // An odd-sized body is followed by one pad byte, which chunk & 1 skips: a 7-byte chunk at
        // offset 12 moves the walk to 28.
        at = body + chunk + (chunk & 1);
    }
    if (!data || channels <= 0 || rate <= 0)
        return failWith(error, QStringLiteral("missing fmt or data chunk"));
    const bool pcm16 = format == 1 && bits == 16;
    const bool pcm32 = format == 1 && bits == 32;
    const bool float32 = format == 3 && bits == 32;
    if (!pcm16 && !pcm32 && !float32)
        return failWith(error, QStringLiteral("unsupported sample format"));

    const std::size_t sampleBytes = static_cast<std::size_t>(bits / 8);
    // Trailing bytes that do not fill a whole frame are dropped: 10 bytes of 16-bit stereo give 2
    // frames.
    const std::size_t frames = dataSize / (sampleBytes * static_cast<std::size_t>(channels));
    Audio audio;
    audio.sampleRate = rate;
    audio.channels.assign(static_cast<std::size_t>(channels), std::vector<float>(frames));
    for (std::size_t f = 0; f < frames; ++f) {
        for (std::size_t c = 0; c < static_cast<std::size_t>(channels); ++c) {
            const char* s = data + (f * static_cast<std::size_t>(channels) + c) * sampleBytes;
            float v = 0;
            // Signed 16-bit values are divided by 32768, so -32768 becomes -1.0 and 32767 lands
            // just under 1.0; 32-bit integers are divided by 2^31 in double arithmetic before
            // narrowing.
            if (pcm16)
                v = static_cast<float>(static_cast<std::int16_t>(get16(s))) / 32768.0f;
            else if (pcm32)
                v = static_cast<float>(static_cast<double>(static_cast<std::int32_t>(get32(s))) /
                                       2147483648.0);
            else {
                // Float samples are taken bit for bit from the assembled little-endian word,
                // without scaling.
                const std::uint32_t raw = get32(s);
                std::memcpy(&v, &raw, 4);
            }
            audio.channels[c][f] = v;
        }
    }
    return audio;
}

} // namespace quillory
