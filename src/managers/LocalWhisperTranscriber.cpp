#include "managers/LocalWhisperTranscriber.h"

#include "whisper/Tokenizer.h"
#include "whisper/WhisperEngine.h"

#include <QFile>

namespace quillory {

namespace {

whisper::DecodingOptions toEngine(const WhisperDecodingOptions& o) {
    whisper::DecodingOptions e;
    e.verbose = o.verbose;
    e.task = o.task == WhisperDecodingOptions::Task::Translate ? whisper::DecodingTask::translate
                                                               : whisper::DecodingTask::transcribe;
    if (o.language)
        e.language = o.language->toStdString();
    e.temperature = o.temperature;
    e.temperatureIncrementOnFallback = o.temperatureIncrementOnFallback;
    e.temperatureFallbackCount = o.temperatureFallbackCount;
    e.sampleLength = o.sampleLength;
    e.topK = o.topK;
    e.usePrefillPrompt = o.usePrefillPrompt;
    e.usePrefillCache = o.usePrefillCache;
    e.detectLanguage = o.detectLanguage;
    e.skipSpecialTokens = o.skipSpecialTokens;
    e.withoutTimestamps = o.withoutTimestamps;
    e.wordTimestamps = o.wordTimestamps;
    e.maxInitialTimestamp = o.maxInitialTimestamp;
    e.maxWindowSeek = o.maxWindowSeek;
    e.clipTimestamps = o.clipTimestamps;
    e.windowClipTime = o.windowClipTime;
    e.promptTokens = o.promptTokens;
    e.prefixTokens = o.prefixTokens;
    e.suppressBlank = o.suppressBlank;
    e.suppressTokens = o.suppressTokens;
    e.compressionRatioThreshold = o.compressionRatioThreshold;
    e.logProbThreshold = o.logProbThreshold;
    e.firstTokenLogProbThreshold = o.firstTokenLogProbThreshold;
    e.noSpeechThreshold = o.noSpeechThreshold;
    e.concurrentWorkerCount = o.concurrentWorkerCount;
    // The engine decodes window after window; it has no other chunking to choose.
    return e;
}

} // namespace

LocalWhisperTranscriber::LocalWhisperTranscriber(std::shared_ptr<whisper::WhisperEngine> engine)
    : engine_(std::move(engine)) {}

bool LocalWhisperTranscriber::hasTokenizer() const {
    return engine_->tokenizer() != nullptr;
}

std::vector<std::int32_t> LocalWhisperTranscriber::encode(const QString& text,
                                                          std::size_t maxTokens) const {
    const whisper::Tokenizer* tokenizer = engine_->tokenizer();
    if (!tokenizer)
        return {};
    return tokenizer->encodeTail(text.toStdString(), maxTokens);
}

QStringList
LocalWhisperTranscriber::transcribe(const QString& audioPath, const WhisperDecodingOptions& options,
                                    std::shared_ptr<const std::atomic<bool>> cancelled) {
    const whisper::CancellationToken token =
        cancelled ? whisper::CancellationToken(std::move(cancelled)) : whisper::CancellationToken();
    const auto results =
        engine_->transcribe(QFile::encodeName(audioPath).toStdString(), toEngine(options), token);
    QStringList texts;
    for (const auto& result : results)
        texts.append(QString::fromStdString(result.text));
    return texts;
}

} // namespace quillory
