#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace quillory {

// Everything a transcription is decoded with. An absent value leaves the choice to the engine.
struct WhisperDecodingOptions {
    enum class Task { Transcribe, Translate };
    enum class ChunkingStrategy { None, VoiceActivity };

    bool verbose = false;
    Task task = Task::Transcribe;
    std::optional<QString> language;
    float temperature = 0.0f;
    float temperatureIncrementOnFallback = 0.2f;
    int temperatureFallbackCount = 5;
    int sampleLength = 224;
    int topK = 5;
    bool usePrefillPrompt = true;
    bool usePrefillCache = true;
    std::optional<bool> detectLanguage;
    bool skipSpecialTokens = false;
    bool withoutTimestamps = false;
    bool wordTimestamps = false;
    std::optional<float> maxInitialTimestamp;
    std::optional<int> maxWindowSeek;
    std::vector<float> clipTimestamps;
    float windowClipTime = 1.0f;
    std::optional<std::vector<std::int32_t>> promptTokens;
    std::optional<std::vector<std::int32_t>> prefixTokens;
    bool suppressBlank = true;
    std::optional<std::vector<std::int32_t>> suppressTokens;
    std::optional<float> compressionRatioThreshold;
    std::optional<float> logProbThreshold;
    std::optional<float> firstTokenLogProbThreshold;
    std::optional<float> noSpeechThreshold;
    std::optional<int> concurrentWorkerCount;
    std::optional<ChunkingStrategy> chunkingStrategy;

    bool operator==(const WhisperDecodingOptions&) const = default;
};

} // namespace quillory
