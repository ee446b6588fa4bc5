/*
 * Maps each recogniser choice to its stored text; a value outside both cases falls through to an
 * empty string.
 */
#include "models/SpeechRecognitionEngine.h"

namespace quillory {

QString rawValue(SpeechRecognitionEngine engine) {
    switch (engine) {
    case SpeechRecognitionEngine::SystemRecognizer:
        return QStringLiteral("Apple Speech");
    case SpeechRecognitionEngine::Whisper:
        return QStringLiteral("Whisper (ローカル)");
    }
    return {};
}

} // namespace quillory
