#pragma once

#include "coordinators/WhisperRecognizerPort.h"

namespace quillory {

// Stands in for the Whisper recogniser where no engine is built in: no model ever loads, so the
// coordinator refuses Whisper recordings with its usual reason.
class UnavailableWhisperRecognizer : public WhisperRecognizerPort {
public:
    bool isLoadingModel() const override { return false; }
    bool isModelLoaded() const override { return false; }
    bool isRecording() const override { return false; }
    LoadingPhase loadingPhase() const override { return LoadingPhase::Idle; }
    void startRecording() override {}
    void stopRecording() override {}
    void cancelRecording() override {}
    void forceCleanup() override {}
    void loadModel(WhisperModel, const std::optional<QString>&,
                   std::function<void(std::optional<QString>)> done) override {
        if (done)
            done(QStringLiteral("Whisperエンジンが利用できません"));
    }
    void unloadModel() override {}
    void setLanguage(const std::optional<QString>&) override {}
};

} // namespace quillory
