#pragma once

#include <cstdint>
#include <string>

namespace whisper {

// The eleven integers that follow the magic of a model file; every shape derives from them.
struct HyperParams {
    int32_t nVocab = 0;
    int32_t nAudioCtx = 0;
    int32_t nAudioState = 0;
    int32_t nAudioHead = 0;
    int32_t nAudioLayer = 0;
    int32_t nTextCtx = 0;
    int32_t nTextState = 0;
    int32_t nTextHead = 0;
    int32_t nTextLayer = 0;
    int32_t nMels = 0;
    int32_t ftype = 0;

    // Throws Error when the values cannot describe a model this engine runs.
    void validate() const;

    bool isMultilingual() const { return nVocab >= 51865; }
    int32_t weightType() const { return ftype % 1000; }
    // Samples of one 30 s window and its mel frames (two per encoder position).
    static constexpr int32_t kWindowFrames = 3000;
    static constexpr int32_t kAudioPositions = 1500;
};

} // namespace whisper
