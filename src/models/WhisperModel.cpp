/*
 * Keeps two separate mappings of each model: rawValue() gives the stored setting text, and
 * variantName() gives the engine's model name. They differ in prefix and, for the turbo model, in
 * the last separator, so neither can be derived from the other. A new enumerator needs a case in
 * both switches, or it falls through to an empty string.
 */
#include "models/WhisperModel.h"

namespace quillory {

QString rawValue(WhisperModel model) {
    switch (model) {
    case WhisperModel::Tiny:
        return QStringLiteral("tiny");
    case WhisperModel::Base:
        return QStringLiteral("base");
    case WhisperModel::Small:
        return QStringLiteral("small");
    case WhisperModel::Medium:
        return QStringLiteral("medium");
    case WhisperModel::Largev3:
        return QStringLiteral("large-v3");
    case WhisperModel::Largev3Turbo:
        return QStringLiteral("large-v3-turbo");
    case WhisperModel::DistilLargev3:
        return QStringLiteral("distil-large-v3");
    }
    return {};
}

// Most names are the raw value after "openai_whisper-"; the distilled model takes its own prefix.
QString variantName(WhisperModel model) {
    switch (model) {
    case WhisperModel::Tiny:
        return QStringLiteral("openai_whisper-tiny");
    case WhisperModel::Base:
        return QStringLiteral("openai_whisper-base");
    case WhisperModel::Small:
        return QStringLiteral("openai_whisper-small");
    case WhisperModel::Medium:
        return QStringLiteral("openai_whisper-medium");
    case WhisperModel::Largev3:
        return QStringLiteral("openai_whisper-large-v3");
    case WhisperModel::Largev3Turbo:
        // Underscore here, unlike the stored raw value.
        return QStringLiteral("openai_whisper-large-v3_turbo");
    case WhisperModel::DistilLargev3:
        return QStringLiteral("distil-whisper_distil-large-v3");
    }
    return {};
}

} // namespace quillory
