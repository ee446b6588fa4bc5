/*
 * Puts the concrete Whisper recogniser behind the recogniser port: the constructor installs a
 * forwarding lambda in each of the recogniser's six callbacks, and the other methods pass calls
 * straight through. A callback reaches the bridge's own handler only when that handler is set at
 * the moment of the call, so handlers may be assigned after construction. Errors and load failures
 * reach the handlers as localized description strings rather than error objects.
 */
#include "app/WhisperRecognizerBridge.h"

#include "managers/WhisperRecognizer.h"

namespace quillory {

WhisperRecognizerBridge::WhisperRecognizerBridge(WhisperRecognizer& recognizer)
    : recognizer_(recognizer) {
    // Each lambda captures this, so the recogniser must not call them after the bridge is
    // destroyed.
    recognizer_.onTranscriptionComplete = [this](std::uint64_t dictation, const QString& text) {
        if (onTranscriptionComplete)
            onTranscriptionComplete(dictation, text);
    };
    // The error is reduced to its localized description, whether it holds our own error or a
    // system one.
    recognizer_.onError = [this](std::uint64_t dictation, const AnyError& error) {
        if (onError)
            onError(dictation, error.localizedDescription());
    };
    recognizer_.onRecordingStarted = [this] {
        if (onRecordingStarted)
            onRecordingStarted();
    };
    recognizer_.onAudioLevelUpdate = [this](float level) {
        if (onAudioLevelUpdate)
            onAudioLevelUpdate(level);
    };
    recognizer_.onModelLoadProgress = [this](double progress, const QString& status) {
        if (onModelLoadProgress)
            onModelLoadProgress(progress, status);
    };
    recognizer_.onModelLoaded = [this] {
        if (onModelLoaded)
            onModelLoaded();
    };
}

bool WhisperRecognizerBridge::isLoadingModel() const {
    return recognizer_.isLoadingModel();
}
bool WhisperRecognizerBridge::isModelLoaded() const {
    return recognizer_.isModelLoaded();
}
bool WhisperRecognizerBridge::isRecording() const {
    return recognizer_.isRecording();
}

WhisperRecognizerPort::LoadingPhase WhisperRecognizerBridge::loadingPhase() const {
    // Idle and any value outside the three named ones fall through to the port's Idle.
    switch (recognizer_.loadingPhase()) {
    case WhisperModelLoadingPhase::Downloading:
        return LoadingPhase::Downloading;
    case WhisperModelLoadingPhase::Loading:
        return LoadingPhase::Loading;
    case WhisperModelLoadingPhase::Idle:
        break;
    }
    return LoadingPhase::Idle;
}

void WhisperRecognizerBridge::startRecording(std::uint64_t dictation) {
    recognizer_.startRecording(dictation);
}
void WhisperRecognizerBridge::stopRecording() {
    recognizer_.stopRecording();
}
void WhisperRecognizerBridge::cancelRecording() {
    recognizer_.cancelRecording();
}
void WhisperRecognizerBridge::forceCleanup() {
    recognizer_.forceCleanup();
}

void WhisperRecognizerBridge::loadModel(WhisperModel model, const std::optional<QString>& language,
                                        std::function<void(std::optional<QString>)> done) {
    // done is copied into the lambda; a null done makes the completion do nothing, and nullopt
    // passed on means the load succeeded.
    recognizer_.loadModel(model, language, [done](std::optional<QuilloryError> failure) {
        if (!done)
            return;
        done(failure ? std::optional<QString>(failure->localizedDescription()) : std::nullopt);
    });
}

void WhisperRecognizerBridge::unloadModel() {
    recognizer_.unloadModel();
}
void WhisperRecognizerBridge::setLanguage(const std::optional<QString>& language) {
    recognizer_.setLanguage(language);
}

} // namespace quillory
