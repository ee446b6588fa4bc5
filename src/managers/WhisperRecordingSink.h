#pragma once

#include "common/AudioResampler.h"
#include "common/WavFileWriter.h"

#include <memory>
#include <mutex>
#include <vector>

namespace quillory {

// The open recording of the Whisper recogniser: the 16 kHz mono WAV file and the converter
// feeding it. The capture tap writes it on the capture thread; the main thread closes it only
// after the tap is gone, the mutex makes sure of it.
struct WhisperRecordingSink {
    std::mutex mutex;
    WavFileWriter writer;
    std::unique_ptr<AudioResampler> converter;
    std::vector<float> output;

    // Closes the file once; `flush` first writes what the converter still holds.
    void close(bool flush);
};

} // namespace quillory
