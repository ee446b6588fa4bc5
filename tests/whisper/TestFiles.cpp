/*
 * Helpers for the Whisper tests: a temporary folder that deletes itself, functions that move raw
 * bytes, 4-byte floats and 32-bit integers between vectors and binary files, and a builder for a
 * minimal float WAV file. Every writer builds its bytes in memory and then writes them to a
 * truncated file. Every reader goes through readBytes, so values are taken in the host's own
 * layout.
 */
#include "TestFiles.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace whisper::test {

TempFolder::TempFolder() {
    // mkdtemp replaces the trailing six X characters in place, so the pattern has to be a writable
    // string that ends in them.
    std::string pattern = (std::filesystem::temp_directory_path() / "quillory-whisper-XXXXXX");
    if (!mkdtemp(pattern.data())) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
}

TempFolder::~TempFolder() {
    // The error_code overload keeps remove_all from throwing inside a destructor, and a failed
    // removal is ignored.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::vector<char> readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeBytes(const std::string& path, const std::vector<char>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

void writeFloats(const std::string& path, const std::vector<float>& values) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(values.data()), std::streamsize(values.size() * 4));
}

void writeFloatWav(const std::string& path, const std::vector<float>& samples) {
    std::vector<char> b;
    auto put = [&](const void* p, size_t n) {
        b.insert(b.end(), static_cast<const char*>(p), static_cast<const char*>(p) + n);
    };
    auto u32 = [&](uint32_t v) { put(&v, 4); };
    auto u16 = [&](uint16_t v) { put(&v, 2); };
    // For 16000 samples this is 64000 bytes. The RIFF size below is then 36 + 64000, where 36
    // covers "WAVE", the 24-byte fmt chunk and the 8-byte data header.
    const uint32_t dataBytes = uint32_t(samples.size() * 4);
    put("RIFF", 4);
    u32(36 + dataBytes);
    put("WAVEfmt ", 8);
    // The fmt chunk is 16 bytes long: format 3, one channel, 16000 Hz, a byte rate of one 4-byte
    // sample per frame, a block align of 4 and 32 bits per sample.
    u32(16);
    u16(3); // IEEE float
    u16(1);
    u32(16000);
    u32(16000 * 4);
    u16(4);
    u16(32);
    put("data", 4);
    u32(dataBytes);
    put(samples.data(), dataBytes);
    writeBytes(path, b);
}

std::vector<float> readFloats(const std::string& path) {
    const std::vector<char> bytes = readBytes(path);
    // Bytes past the last whole multiple of four are dropped, so a 10-byte file gives two values.
    std::vector<float> values(bytes.size() / 4);
    std::memcpy(values.data(), bytes.data(), values.size() * 4);
    return values;
}

std::vector<int32_t> readInts(const std::string& path) {
    const std::vector<char> bytes = readBytes(path);
    std::vector<int32_t> values(bytes.size() / 4);
    std::memcpy(values.data(), bytes.data(), values.size() * 4);
    return values;
}

} // namespace whisper::test
