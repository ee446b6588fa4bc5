// Writing and reading the 16 kHz float WAV files of recordings.
#include "common/WavFileReader.h"
#include "common/WavFileWriter.h"
#include "support/TestEnvironment.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cstring>

using namespace quillory;

namespace {

// Copies four bytes at the offset into a native integer, so the read does not depend on alignment.
// The values come out in host byte order.
std::uint32_t u32(const QByteArray& b, int at) {
    std::uint32_t v = 0;
    std::memcpy(&v, b.constData() + at, 4);
    return v;
}
std::uint16_t u16(const QByteArray& b, int at) {
    std::uint16_t v = 0;
    std::memcpy(&v, b.constData() + at, 2);
    return v;
}

} // namespace

// Five float frames written in two calls give a data chunk of 5 × 4 = 20 bytes. Closing fills in
// the sizes: the RIFF size is the file length minus 8.
TEST(WavFile, HeaderIsFinalisedOnClose) {
    const QString path = test::TestEnvironment::makeFolder("wav") + QStringLiteral("/a.wav");
    WavFileWriter writer;
    ASSERT_TRUE(writer.open(path));
    std::vector<float> first{0.0f, 0.5f, -0.5f}, second{1.0f, -1.0f};
    ASSERT_TRUE(writer.write(first));
    ASSERT_TRUE(writer.write(second));
    EXPECT_EQ(writer.framesWritten(), 5);
    ASSERT_TRUE(writer.close());
    EXPECT_FALSE(writer.isOpen());
    // Masking with 0x0077 keeps the group and other permission bits, and none of them may be set.
    EXPECT_EQ(QFileInfo(path).permissions() & 0x0077, QFileDevice::Permissions());

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    ASSERT_GE(bytes.size(), 44);
    EXPECT_EQ(bytes.left(4), "RIFF");
    EXPECT_EQ(u32(bytes, 4), static_cast<std::uint32_t>(bytes.size() - 8));
    EXPECT_EQ(bytes.mid(8, 4), "WAVE");
    // Mono 32-bit float at 16000 Hz: the byte rate is 16000 × 4 = 64000 and each frame takes 4
    // bytes.
    EXPECT_EQ(u16(bytes, 20), 3); // IEEE float
    EXPECT_EQ(u16(bytes, 22), 1);
    EXPECT_EQ(u32(bytes, 24), 16000u);
    EXPECT_EQ(u32(bytes, 28), 64000u);
    EXPECT_EQ(u16(bytes, 32), 4);
    EXPECT_EQ(u16(bytes, 34), 32);
    // The data chunk is looked up, not assumed at a fixed offset, and the file must end right
    // after its 20 bytes.
    const int data = bytes.indexOf("data");
    ASSERT_GT(data, 0);
    EXPECT_EQ(u32(bytes, data + 4), 20u);
    EXPECT_EQ(bytes.size(), data + 8 + 20);

    const auto audio = WavFileReader::read(path);
    ASSERT_TRUE(audio);
    EXPECT_EQ(audio->sampleRate, 16000);
    ASSERT_EQ(audio->channels.size(), 1u);
    EXPECT_EQ(audio->channels[0], (std::vector<float>{0.0f, 0.5f, -0.5f, 1.0f, -1.0f}));
}

// A writer destroyed without close still leaves a header the reader accepts, with zero frames.
TEST(WavFile, EmptyRecordingIsAValidFile) {
    const QString path = test::TestEnvironment::makeFolder("wav-empty") + QStringLiteral("/e.wav");
    {
        WavFileWriter writer;
        ASSERT_TRUE(writer.open(path));
    } // the destructor closes
    const auto audio = WavFileReader::read(path);
    ASSERT_TRUE(audio);
    EXPECT_EQ(audio->frameCount(), 0u);
}

// A path in a folder that does not exist fails to open and sets a description. Writes after that
// return false.
TEST(WavFile, OpenFailureIsReported) {
    WavFileWriter writer;
    EXPECT_FALSE(writer.open(test::TestEnvironment::makeFolder("wav-bad") +
                             QStringLiteral("/missing/x.wav")));
    EXPECT_FALSE(writer.errorDescription().isEmpty());
    EXPECT_FALSE(writer.write(std::vector<float>{1.0f}));
}

TEST(WavFile, ReaderTakesSixteenBitStereo) {
    const QString path = test::TestEnvironment::makeFolder("wav-pcm") + QStringLiteral("/s.wav");
    // The RIFF size is left as zeros, and the reader accepts the file anyway.
    QByteArray b("RIFF\0\0\0\0WAVEfmt ", 16);
    auto add32 = [&](std::uint32_t v) { b.append(reinterpret_cast<const char*>(&v), 4); };
    auto add16 = [&](std::uint16_t v) { b.append(reinterpret_cast<const char*>(&v), 2); };
    // Builds a 16-bit PCM stereo file by hand: format 1, two channels, 44100 Hz, 44100 × 4 bytes a
    // second, 4-byte frames, and 8 data bytes, which is two frames.
    add32(16);
    add16(1);
    add16(2);
    add32(44100);
    add32(44100 * 4);
    add16(4);
    add16(16);
    b.append("data", 4);
    add32(8);
    // The samples are interleaved left and right. Dividing by 32768: 16384 becomes 0.5, -32768
    // becomes -1.0 and 8192 becomes 0.25, so left is {0.5, 0} and right is {-1, 0.25}.
    for (const std::int16_t s :
         {std::int16_t(16384), std::int16_t(-32768), std::int16_t(0), std::int16_t(8192)})
        add16(static_cast<std::uint16_t>(s));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(b);
    file.close();
    const auto audio = WavFileReader::read(path);
    ASSERT_TRUE(audio);
    EXPECT_EQ(audio->sampleRate, 44100);
    ASSERT_EQ(audio->channels.size(), 2u);
    EXPECT_EQ(audio->channels[0], (std::vector<float>{0.5f, 0.0f}));
    EXPECT_EQ(audio->channels[1], (std::vector<float>{-1.0f, 0.25f}));
    // A file that does not exist yields no audio.
    EXPECT_FALSE(WavFileReader::read(path + QStringLiteral(".missing")));
}
