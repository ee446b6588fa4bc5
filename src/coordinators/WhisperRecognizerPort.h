#pragma once

#include "models/WhisperModel.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace quillory {

// What the recording coordinator uses of the Whisper recogniser. Callbacks may be called on any
// thread; the coordinator moves them to the main thread itself.
class WhisperRecognizerPort {
public:
    enum class LoadingPhase { Idle, Downloading, Loading };

    virtual ~WhisperRecognizerPort() = default;

    // Each result carries the number of the dictation whose recording produced it (the number
    // given to startRecording).
    std::function<void(std::uint64_t dictation, const QString&)> onTranscriptionComplete;
    // Errors of a recording or its transcription; a failed load reaches only loadModel's `done`.
    std::function<void(std::uint64_t dictation, const QString&)> onError;
    std::function<void()> onRecordingStarted;
    std::function<void(float)> onAudioLevelUpdate;
    // Loading reports for the pill; set by the application, called on the main thread.
    std::function<void(double progress, const QString& status)> onModelLoadProgress;
    std::function<void()> onModelLoaded;

    virtual bool isLoadingModel() const = 0;
    virtual bool isModelLoaded() const = 0;
    virtual bool isRecording() const = 0;
    virtual LoadingPhase loadingPhase() const = 0;
    virtual void startRecording(std::uint64_t dictation) = 0;
    virtual void stopRecording() = 0;
    virtual void cancelRecording() = 0;
    virtual void forceCleanup() = 0;
    // Loads in the background; `done` runs on the main thread with the failure's description,
    // or none on success.
    virtual void loadModel(WhisperModel model, const std::optional<QString>& language,
                           std::function<void(std::optional<QString>)> done) = 0;

    virtual void unloadModel() = 0;
    // The language of the next transcriptions, without a reload; none: detect it.
    virtual void setLanguage(const std::optional<QString>& language) = 0;

    static const char* toString(LoadingPhase phase);
};

} // namespace quillory
