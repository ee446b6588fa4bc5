#pragma once

#include "models/RawValueEnum.h"

#include <array>

namespace quillory {

// The Whisper model sizes that can be downloaded and loaded.
enum class WhisperModel { Tiny, Base, Small, Medium, Largev3, Largev3Turbo, DistilLargev3 };

// The stored text, e.g. "large-v3-turbo".
QString rawValue(WhisperModel model);
// The engine's name for the model, also its folder in the model cache,
// e.g. "openai_whisper-large-v3_turbo".
QString variantName(WhisperModel model);

template <> struct RawValueEnum<WhisperModel> {
    static constexpr std::array cases{WhisperModel::Tiny,         WhisperModel::Base,
                                      WhisperModel::Small,        WhisperModel::Medium,
                                      WhisperModel::Largev3,      WhisperModel::Largev3Turbo,
                                      WhisperModel::DistilLargev3};
};

} // namespace quillory
