#include "managers/WhisperTranscriptionJob.h"

#include "common/Logger.h"

#include <QFileInfo>
#include <QStringList>

#include <exception>

namespace quillory {

namespace {

// The decoder keeps only the last 223 prompt tokens (half its text context, less the
// start-of-previous token); encoding more of a long dictionary would be wasted.
constexpr std::size_t maxPromptTokens = 223;

} // namespace

WhisperDecodingOptions WhisperTranscriptionJob::decodingOptions(
    const std::optional<QString>& language, bool hasPromptText,
    const std::optional<std::vector<std::int32_t>>& promptTokens) {
    // Everything else is the engine's default, which is what the dictation decodes with: the
    // recogniser's tests pin each value, so a change of the engine's defaults shows there.
    WhisperDecodingOptions options;
    // The recogniser's language; absent, the engine detects it as it does by default.
    options.language = language;
    // The engine prefills a prompt by default; the dictation asks for it only with dictionary
    // text, and then also when no tokenizer could encode it (no tokens leave nothing to prefill).
    options.usePrefillPrompt = hasPromptText;
    options.promptTokens = promptTokens;
    return options;
}

WhisperTranscriptionJob::Outcome
WhisperTranscriptionJob::run(const WhisperRecognizerState& state, const QString& path,
                             const std::shared_ptr<std::atomic<bool>>& cancelled) {
    std::shared_ptr<WhisperTranscriber> engine;
    std::optional<QString> language;
    {
        std::lock_guard lock(state.modelLock);
        engine = state.whisperEngine;
        language = state.language;
    }
    if (!engine)
        return {Outcome::Kind::ModelNotLoaded, {}};
    Logger::whisper().info(QStringLiteral("文字起こしを開始... (%s)"), QFileInfo(path).fileName());
    Logger::whisper().debug(QStringLiteral("言語設定: %s"),
                            language.value_or(QStringLiteral("auto")));

    DictionaryPromptSource source;
    {
        std::lock_guard lock(state.promptLock);
        source = state.dictionaryPrompt;
    }
    const DictionaryPrompt prompt = source ? source() : DictionaryPrompt{};
    std::optional<std::vector<std::int32_t>> promptTokens;
    if (!prompt.text.isEmpty() && engine->hasTokenizer()) {
        promptTokens = engine->encode(prompt.text, maxPromptTokens);
        Logger::whisper().info(QStringLiteral("辞書プロンプト適用: %s"), Private(prompt.text));
        Logger::whisper().info(QStringLiteral("辞書トークン数: %ld, 単語数: %ld"),
                               static_cast<long>(promptTokens->size()), prompt.wordCount);
    } else {
        Logger::whisper().debug(QStringLiteral("辞書プロンプトなし"));
    }
    const WhisperDecodingOptions options =
        decodingOptions(language, !prompt.text.isEmpty(), promptTokens);

    try {
        const QStringList texts = engine->transcribe(path, options, cancelled);
        if (cancelled->load())
            return {Outcome::Kind::Cancelled, {}};
        const QString text = texts.join(QLatin1Char(' ')).trimmed();
        Logger::whisper().info(QStringLiteral("文字起こし完了: %s"), Private(text));
        return {Outcome::Kind::Transcribed, text};
    } catch (const std::exception& error) {
        if (cancelled->load())
            return {Outcome::Kind::Cancelled, {}};
        const QString description = QString::fromUtf8(error.what());
        Logger::whisper().error(QStringLiteral("文字起こしエラー: %s"), description);
        return {Outcome::Kind::Failed, description};
    }
}

} // namespace quillory
