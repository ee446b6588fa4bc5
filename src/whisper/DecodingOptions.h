#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace whisper {

enum class DecodingTask { transcribe, translate };

// How a transcription decodes. The member defaults are the engine's defaults, kept here and
// nowhere else: a caller starts from a default-constructed value and changes only what it
// chooses differently. Options without an effect in this engine (it decodes without timestamps,
// one window after another) are kept so that callers can state them, and are ignored.
struct DecodingOptions {
    bool verbose = false;
    DecodingTask task = DecodingTask::transcribe;
    std::optional<std::string> language; // absent: detected once from the first window
    float temperature = 0.0f;
    float temperatureIncrementOnFallback = 0.2f;
    int temperatureFallbackCount = 2;
    int sampleLength = 224;
    int topK = 5;
    bool usePrefillPrompt = true;
    bool usePrefillCache = false;
    std::optional<bool> detectLanguage;
    bool skipSpecialTokens = true;
    bool withoutTimestamps = true;
    bool wordTimestamps = false;
    std::optional<float> maxInitialTimestamp;
    std::optional<int> maxWindowSeek;
    std::vector<float> clipTimestamps;
    float windowClipTime = 1.0f; // no window is opened for less remaining audio (seconds)
    std::optional<std::vector<int32_t>> promptTokens;
    std::optional<std::vector<int32_t>> prefixTokens;
    bool suppressBlank = true;
    std::optional<std::vector<int32_t>> suppressTokens;
    std::optional<float> compressionRatioThreshold = 2.8f;
    std::optional<float> logProbThreshold = -1.5f;
    std::optional<float> firstTokenLogProbThreshold = -1.5f;
    std::optional<float> noSpeechThreshold = 0.5f;
    std::optional<int> concurrentWorkerCount;
    // Seed of the generator used when sampling at a temperature above 0.
    uint64_t seed = 0;

    bool operator==(const DecodingOptions&) const = default;
};

} // namespace whisper
