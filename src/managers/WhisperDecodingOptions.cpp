/*
 * Converts decoding options between the recogniser's form and the engine's
 * whisper::DecodingOptions, field by field. The private constructor copies an engine value, and
 * the default constructor hands it a default engine value, so both sides start from the same
 * defaults; toEngine copies the fields back. Only the task and the language need translating
 * between engine and Qt types, and the chunking strategy exists on this side alone.
 */
#include "managers/WhisperDecodingOptions.h"

#include "whisper/DecodingOptions.h"

namespace quillory {

namespace {

// Any task other than translate maps to Transcribe.
WhisperDecodingOptions::Task fromEngine(whisper::DecodingTask task) {
    return task == whisper::DecodingTask::translate ? WhisperDecodingOptions::Task::Translate
                                                    : WhisperDecodingOptions::Task::Transcribe;
}

// An absent engine language stays absent, which the engine treats as detection; a present one is
// converted from std::string.
std::optional<QString> fromEngine(const std::optional<std::string>& language) {
    if (!language)
        return std::nullopt;
    return QString::fromStdString(*language);
}

} // namespace

// Taking the defaults from a default engine value keeps them in one place, the engine's struct.
WhisperDecodingOptions::WhisperDecodingOptions()
    : WhisperDecodingOptions(whisper::DecodingOptions()) {}

WhisperDecodingOptions::WhisperDecodingOptions(const whisper::DecodingOptions& e)
    : verbose(e.verbose)
    , task(fromEngine(e.task))
    , language(fromEngine(e.language))
    , temperature(e.temperature)
    , temperatureIncrementOnFallback(e.temperatureIncrementOnFallback)
    , temperatureFallbackCount(e.temperatureFallbackCount)
    , sampleLength(e.sampleLength)
    , topK(e.topK)
    , usePrefillPrompt(e.usePrefillPrompt)
    , usePrefillCache(e.usePrefillCache)
    , detectLanguage(e.detectLanguage)
    , skipSpecialTokens(e.skipSpecialTokens)
    , withoutTimestamps(e.withoutTimestamps)
    , wordTimestamps(e.wordTimestamps)
    , maxInitialTimestamp(e.maxInitialTimestamp)
    , maxWindowSeek(e.maxWindowSeek)
    , clipTimestamps(e.clipTimestamps)
    , windowClipTime(e.windowClipTime)
    , promptTokens(e.promptTokens)
    , prefixTokens(e.prefixTokens)
    , suppressBlank(e.suppressBlank)
    , suppressTokens(e.suppressTokens)
    , compressionRatioThreshold(e.compressionRatioThreshold)
    , logProbThreshold(e.logProbThreshold)
    , firstTokenLogProbThreshold(e.firstTokenLogProbThreshold)
    , noSpeechThreshold(e.noSpeechThreshold)
    , concurrentWorkerCount(e.concurrentWorkerCount)
    , chunkingStrategy(std::nullopt) {}

// Starts from a default engine value, so an engine field not assigned here keeps its default;
// chunkingStrategy has no engine field, so a round trip through the engine loses it.
whisper::DecodingOptions WhisperDecodingOptions::toEngine() const {
    whisper::DecodingOptions e;
    e.verbose = verbose;
    e.task = task == Task::Translate ? whisper::DecodingTask::translate
                                     : whisper::DecodingTask::transcribe;
    // An absent language leaves e.language as the engine's default construction set it.
    if (language)
        e.language = language->toStdString();
    e.temperature = temperature;
    e.temperatureIncrementOnFallback = temperatureIncrementOnFallback;
    e.temperatureFallbackCount = temperatureFallbackCount;
    e.sampleLength = sampleLength;
    e.topK = topK;
    e.usePrefillPrompt = usePrefillPrompt;
    e.usePrefillCache = usePrefillCache;
    e.detectLanguage = detectLanguage;
    e.skipSpecialTokens = skipSpecialTokens;
    e.withoutTimestamps = withoutTimestamps;
    e.wordTimestamps = wordTimestamps;
    e.maxInitialTimestamp = maxInitialTimestamp;
    e.maxWindowSeek = maxWindowSeek;
    e.clipTimestamps = clipTimestamps;
    e.windowClipTime = windowClipTime;
    e.promptTokens = promptTokens;
    e.prefixTokens = prefixTokens;
    e.suppressBlank = suppressBlank;
    e.suppressTokens = suppressTokens;
    e.compressionRatioThreshold = compressionRatioThreshold;
    e.logProbThreshold = logProbThreshold;
    e.firstTokenLogProbThreshold = firstTokenLogProbThreshold;
    e.noSpeechThreshold = noSpeechThreshold;
    e.concurrentWorkerCount = concurrentWorkerCount;
    return e;
}

} // namespace quillory
