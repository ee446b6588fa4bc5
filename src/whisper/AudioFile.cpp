/*
 * Reads a whole WAVE file: the buffer is sized from the reader's sample count, then cut to what
 * was actually read.
 */
#include "whisper/AudioFile.h"

#include "whisper/WavReader.h"

namespace whisper {

std::vector<float> readWavFile(const std::string& path) {
    WavReader reader(path);
    std::vector<float> samples(reader.sampleCount());
    samples.resize(reader.read(samples.data(), samples.size()));
    return samples;
}

} // namespace whisper
