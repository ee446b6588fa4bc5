/*
 * Forwards the recogniser's four callbacks to the port's, turning an error into its localised
 * description, and passes the four control calls straight through.
 */
#include "app/SpeechRecognizerBridge.h"

#include "managers/SpeechRecognizer.h"

namespace quillory {

// Replaces whatever callbacks the recogniser had; each forward checks for an unset handler, and
// since they capture this, the bridge must outlive the recogniser's calls.
SpeechRecognizerBridge::SpeechRecognizerBridge(SpeechRecognizer& recognizer)
    : recognizer_(recognizer) {
    recognizer_.onTextUpdate = [this](const QString& text) {
        if (onTextUpdate)
            onTextUpdate(text);
    };
    recognizer_.onError = [this](const AnyError& error) {
        if (onError)
            onError(error.localizedDescription());
    };
    recognizer_.onAudioLevelUpdate = [this](float level) {
        if (onAudioLevelUpdate)
            onAudioLevelUpdate(level);
    };
    recognizer_.onRecordingComplete = [this](const QString& text) {
        if (onRecordingComplete)
            onRecordingComplete(text);
    };
}

void SpeechRecognizerBridge::startRecording() {
    recognizer_.startRecording();
}
void SpeechRecognizerBridge::stopRecording() {
    recognizer_.stopRecording();
}
void SpeechRecognizerBridge::forceCleanup() {
    recognizer_.forceCleanup();
}
bool SpeechRecognizerBridge::isRecording() const {
    return recognizer_.isRecording();
}

} // namespace quillory
