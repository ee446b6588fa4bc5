#pragma once

#include "models/RawValueEnum.h"

#include <array>

namespace quillory {

// Which recogniser a dictation uses: the streaming system recogniser or the local Whisper engine.
enum class SpeechRecognitionEngine { SystemRecognizer, Whisper };

// "Apple Speech" (the system recogniser: the stored value keeps that name) or
// "Whisper (ローカル)": stored and shown.
QString rawValue(SpeechRecognitionEngine engine);

template <> struct RawValueEnum<SpeechRecognitionEngine> {
    static constexpr std::array cases{SpeechRecognitionEngine::SystemRecognizer,
                                      SpeechRecognitionEngine::Whisper};
};

} // namespace quillory
