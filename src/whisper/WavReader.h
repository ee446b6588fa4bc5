#pragma once

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

namespace whisper {

// Reads the samples of a 16 kHz mono WAVE file of 16-bit PCM or 32-bit float in order, a piece at
// a time, as floats in [-1, 1] (a NaN or infinity as 0): a long recording is never held whole.
// The constructor reads the header and throws Error for any other format or a damaged file.
class WavReader {
public:
    explicit WavReader(const std::string& path);

    // Samples in the file; a data size past the file's end (a header never finalised) counts
    // what the file holds.
    std::size_t sampleCount() const { return count_; }
    // Reads up to `count` of the samples not read yet into `out`; how many it read, 0 at the end
    // (or when the file ends early).
    std::size_t read(float* out, std::size_t count);

private:
    std::ifstream in_;
    bool float_ = false;
    std::size_t count_ = 0;
    std::size_t read_ = 0;
};

} // namespace whisper
