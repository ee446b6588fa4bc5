#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace whisper {

// The outcome of one 30 s window.
struct TranscriptionResult {
    std::string text;
    std::string language;        // code of the language decoded with ("" for English-only models)
    std::vector<int32_t> tokens; // sampled text tokens (eot excluded)
    float temperature = 0.0f;    // of the try that was kept
    float avgLogProb = 0.0f;
    float compressionRatio = 0.0f;
    float noSpeechProb = 0.0f;
    bool silent = false; // judged no speech: text left empty
};

} // namespace whisper
