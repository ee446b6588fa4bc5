#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace whisper {
struct DecodingOptions;
}

namespace quillory {

// Everything a transcription is decoded with. A default-constructed value holds the engine's
// defaults (whisper::DecodingOptions owns them); the recogniser changes only what the dictation
// chooses itself. Absent values mean what they mean to the engine: an absent language is
// detected, an absent threshold turns its check off.
struct WhisperDecodingOptions {
    enum class Task { Transcribe, Translate };
    enum class ChunkingStrategy { None, VoiceActivity };

    WhisperDecodingOptions();

    // The same options in the engine's terms; the chunking strategy has none there (the engine
    // decodes window after window).
    whisper::DecodingOptions toEngine() const;

    bool verbose;
    Task task;
    std::optional<QString> language;
    float temperature;
    float temperatureIncrementOnFallback;
    int temperatureFallbackCount;
    int sampleLength;
    int topK;
    bool usePrefillPrompt;
    bool usePrefillCache;
    std::optional<bool> detectLanguage;
    bool skipSpecialTokens;
    bool withoutTimestamps;
    bool wordTimestamps;
    std::optional<float> maxInitialTimestamp;
    std::optional<int> maxWindowSeek;
    std::vector<float> clipTimestamps;
    float windowClipTime;
    std::optional<std::vector<std::int32_t>> promptTokens;
    std::optional<std::vector<std::int32_t>> prefixTokens;
    bool suppressBlank;
    std::optional<std::vector<std::int32_t>> suppressTokens;
    std::optional<float> compressionRatioThreshold;
    std::optional<float> logProbThreshold;
    std::optional<float> firstTokenLogProbThreshold;
    std::optional<float> noSpeechThreshold;
    std::optional<int> concurrentWorkerCount;
    std::optional<ChunkingStrategy> chunkingStrategy;

    bool operator==(const WhisperDecodingOptions&) const = default;

private:
    explicit WhisperDecodingOptions(const whisper::DecodingOptions& engine);
};

} // namespace quillory
