/*
 * Declares the adapter from the concrete Whisper recogniser to the recogniser port; it holds the
 * recogniser by reference, so the recogniser must outlive it.
 */
#pragma once

#include "coordinators/WhisperRecognizerPort.h"

namespace quillory {

class WhisperRecognizer;

// Lets the recording coordinator and the application drive the Whisper recogniser.
class WhisperRecognizerBridge : public WhisperRecognizerPort {
public:
    // Assigns the recogniser's callbacks, so a second bridge over the same recogniser replaces the
    // first one's.
    explicit WhisperRecognizerBridge(WhisperRecognizer& recognizer);

    bool isLoadingModel() const override;
    bool isModelLoaded() const override;
    bool isRecording() const override;
    LoadingPhase loadingPhase() const override;
    void startRecording(std::uint64_t dictation) override;
    void stopRecording() override;
    void cancelRecording() override;
    void forceCleanup() override;
    void loadModel(WhisperModel model, const std::optional<QString>& language,
                   std::function<void(std::optional<QString>)> done) override;
    void unloadModel() override;
    void setLanguage(const std::optional<QString>& language) override;

private:
    // Not owned.
    WhisperRecognizer& recognizer_;
};

} // namespace quillory
