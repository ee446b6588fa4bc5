#pragma once

#include <string>
#include <vector>

namespace whisper {

// Samples of a 16 kHz mono WAVE file of 16-bit PCM or 32-bit float, as floats in [-1, 1].
// Throws Error for any other format or a damaged file.
std::vector<float> readWavFile(const std::string& path);

} // namespace whisper
