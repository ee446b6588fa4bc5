#pragma once

#include "models/RawValueEnum.h"

#include <array>

namespace quillory {

// Which recogniser a dictation uses: the streaming system recogniser or the local Whisper engine.
enum class SpeechRecognitionEngine { AppleSpeech, Whisper };

// "Apple Speech" or "Whisper (ローカル)": stored and shown.
QString rawValue(SpeechRecognitionEngine engine);

template <> struct RawValueEnum<SpeechRecognitionEngine> {
    static constexpr std::array cases{SpeechRecognitionEngine::AppleSpeech,
                                      SpeechRecognitionEngine::Whisper};
};

} // namespace quillory
