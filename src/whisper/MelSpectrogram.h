#pragma once

#include "whisper/ThreadPool.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace whisper {

class Model;

// Log-mel spectrogram of a whole recording (16 kHz mono), normalised over the recording as one
// piece and followed by 30 s of silence, so that every window that starts inside the audio has
// its full 3000 frames.
class MelSpectrogram {
public:
    static constexpr int kSampleRate = 16000;
    static constexpr int kFftSize = 400;
    static constexpr int kHop = 160;
    static constexpr int kWindowSamples = 30 * kSampleRate;

    // Frames transformed together: the recording is read a group's samples at a time.
    static constexpr int kGroupFrames = 3000;

    // Fills `out` with up to `count` of the recording's next samples; how many it gave, 0 at its
    // end.
    using SampleSource = std::function<std::size_t(float* out, std::size_t count)>;

    static MelSpectrogram compute(const std::vector<float>& samples, const Model& model,
                                  ThreadPool& pool);
    // The same from an explicit filter bank of nMels rows of 201 weights.
    static MelSpectrogram compute(const std::vector<float>& samples,
                                  const std::vector<float>& filters, int nMels, ThreadPool& pool);
    // The same from a recording of `sampleCount` samples read in order: only the samples of one
    // group of frames are held at a time, never the whole recording. Samples the source does not
    // give count as silence. `groupFrames` is for tests.
    static MelSpectrogram compute(std::size_t sampleCount, const SampleSource& source,
                                  const std::vector<float>& filters, int nMels, ThreadPool& pool,
                                  int groupFrames = kGroupFrames);
    static MelSpectrogram compute(std::size_t sampleCount, const SampleSource& source,
                                  const Model& model, ThreadPool& pool);

    int melCount() const { return nMels_; }
    int frameCount() const { return nFrames_; }
    // Frames that hold audio (the rest is the trailing silence).
    int audioFrames() const { return audioFrames_; }
    // Value of band m at frame f.
    float at(int m, int f) const { return data_[size_t(m) * size_t(nFrames_) + size_t(f)]; }

    // Copies frames [start, start + count) of every band into out[nMels][count]; frames past the
    // end are the value of silence.
    void window(int start, int count, float* out) const;

private:
    int nMels_ = 0;
    int nFrames_ = 0;
    int audioFrames_ = 0;
    float floor_ = 0.0f;
    std::vector<float> data_;
};

} // namespace whisper
