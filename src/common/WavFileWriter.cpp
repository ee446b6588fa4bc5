/*
 * Streams 32-bit float samples into a WAVE file, through a stdio stream opened on a descriptor
 * created with mode 0600. open writes a header whose sizes are zero, write appends whole frames
 * and counts them, and close rewinds to write the header again with the final counts. fail records
 * a message with the current errno and marks the writer as failed until the next open.
 */
#include "common/WavFileWriter.h"

#include <QFile>

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace quillory {

namespace {

// 58 = 12 bytes of RIFF header + 26 of fmt chunk (8 of header and an 18-byte body) + 12 of fact
// chunk + 8 of data chunk header.
constexpr std::uint32_t kHeaderSize = 58; // RIFF + fmt (extensible-free, 18 bytes) + fact + data
constexpr std::uint16_t kFormatIeeeFloat = 3;

void put16(unsigned char* at, std::uint16_t v) {
    at[0] = static_cast<unsigned char>(v & 0xff);
    at[1] = static_cast<unsigned char>(v >> 8);
}
void put32(unsigned char* at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<unsigned char>((v >> (8 * i)) & 0xff);
}

std::array<unsigned char, kHeaderSize> header(int rate, int channels, std::int64_t frames) {
    std::array<unsigned char, kHeaderSize> h{};
    // Each sample takes 4 bytes, so one second of 16 kHz mono gives 64000 data bytes; the count is
    // narrowed to the 32-bit size fields.
    const auto dataBytes = static_cast<std::uint32_t>(frames * channels * 4);
    std::memcpy(h.data(), "RIFF", 4);
    // The RIFF size counts everything after its own first 8 bytes, that is 50 header bytes plus
    // the data.
    put32(h.data() + 4, kHeaderSize - 8 + dataBytes);
    std::memcpy(h.data() + 8, "WAVE", 4);
    std::memcpy(h.data() + 12, "fmt ", 4);
    put32(h.data() + 16, 18);
    put16(h.data() + 20, kFormatIeeeFloat);
    put16(h.data() + 22, static_cast<std::uint16_t>(channels));
    put32(h.data() + 24, static_cast<std::uint32_t>(rate));
    // Byte rate and block align for 4-byte samples: 16 kHz mono gives 64000 bytes per second and
    // 4-byte frames.
    put32(h.data() + 28, static_cast<std::uint32_t>(rate * channels * 4));
    put16(h.data() + 32, static_cast<std::uint16_t>(channels * 4));
    put16(h.data() + 34, 32);
    put16(h.data() + 36, 0); // no extension
    // Non-PCM formats carry a fact chunk with the frame count.
    std::memcpy(h.data() + 38, "fact", 4);
    put32(h.data() + 42, 4);
    put32(h.data() + 46, static_cast<std::uint32_t>(frames));
    std::memcpy(h.data() + 50, "data", 4);
    put32(h.data() + 54, dataBytes);
    return h;
}

} // namespace

WavFileWriter::~WavFileWriter() {
    close();
}

bool WavFileWriter::fail(const QString& what) {
    failed_ = true;
    error_ = what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
    return false;
}

bool WavFileWriter::open(const QString& path, int sampleRate, int channelCount) {
    close();
    failed_ = false;
    error_.clear();
    frames_ = 0;
    channels_ = channelCount;
    rate_ = sampleRate;
    const QByteArray native = QFile::encodeName(path);
    // O_CLOEXEC keeps the descriptor out of child processes; the 0600 mode applies only when the
    // file is created.
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return fail(path);
    file_ = fdopen(fd, "wb");
    if (!file_) {
        ::close(fd);
        return fail(path);
    }
    const auto h = header(rate_, channels_, 0);
    if (std::fwrite(h.data(), 1, h.size(), file_) != h.size())
        return fail(path);
    return true;
}

bool WavFileWriter::write(std::span<const float> samples) {
    if (!file_)
        return false;
    // A partial trailing frame is not written: 5 samples with 2 channels write 4 values and count
    // 2 frames.
    const std::size_t frames = samples.size() / static_cast<std::size_t>(channels_);
    const std::size_t count = frames * static_cast<std::size_t>(channels_);
    // The file is little-endian, like every machine this runs on.
    static_assert(sizeof(float) == 4);
    if (std::fwrite(samples.data(), sizeof(float), count, file_) != count)
        return fail(QStringLiteral("write"));
    frames_ += static_cast<std::int64_t>(frames);
    return true;
}

bool WavFileWriter::close() {
    // With no open stream, close reports whether anything has failed since the last open, so a
    // second close after a clean one returns true.
    if (!file_)
        return !failed_;
    const auto h = header(rate_, channels_, frames_);
    // Buffered samples are flushed first, then the stream rewinds to offset 0 and the header is
    // overwritten with the final frame count.
    if (std::fflush(file_) != 0 || std::fseek(file_, 0, SEEK_SET) != 0 ||
        std::fwrite(h.data(), 1, h.size(), file_) != h.size())
        fail(QStringLiteral("header"));
    // fclose runs even when the header write failed, so the stream is released and file_ is reset
    // in either case.
    if (std::fclose(file_) != 0)
        fail(QStringLiteral("close"));
    file_ = nullptr;
    return !failed_;
}

} // namespace quillory
