/*
 * Adapts a loaded whisper::WhisperEngine to the WhisperTranscriber interface. Tokenising goes
 * through the engine's tokenizer when it has one. Transcription converts the path and options,
 * runs the engine, and returns the text of each result in order.
 */
#include "managers/LocalWhisperTranscriber.h"

#include "whisper/Tokenizer.h"
#include "whisper/WhisperEngine.h"

#include <QFile>

namespace quillory {

LocalWhisperTranscriber::LocalWhisperTranscriber(std::shared_ptr<whisper::WhisperEngine> engine)
    : engine_(std::move(engine)) {}

bool LocalWhisperTranscriber::hasTokenizer() const {
    return engine_->tokenizer() != nullptr;
}

std::vector<std::int32_t> LocalWhisperTranscriber::encode(const QString& text,
                                                          std::size_t maxTokens) const {
    const whisper::Tokenizer* tokenizer = engine_->tokenizer();
    // An engine without a tokenizer yields no tokens rather than failing.
    if (!tokenizer)
        return {};
    return tokenizer->encodeTail(text.toStdString(), maxTokens);
}

QStringList
LocalWhisperTranscriber::transcribe(const QString& audioPath, const WhisperDecodingOptions& options,
                                    std::shared_ptr<const std::atomic<bool>> cancelled) {
    // A null flag gives a default token, so the engine always receives one.
    const whisper::CancellationToken token =
        cancelled ? whisper::CancellationToken(std::move(cancelled)) : whisper::CancellationToken();
    const auto results =
        engine_->transcribe(QFile::encodeName(audioPath).toStdString(), options.toEngine(), token);
    QStringList texts;
    for (const auto& result : results)
        texts.append(QString::fromStdString(result.text));
    return texts;
}

} // namespace quillory
