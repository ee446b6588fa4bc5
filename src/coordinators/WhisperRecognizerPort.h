#pragma once

#include "common/AnyError.h"
#include "models/WhisperModel.h"
#include "models/WhisperModelLoadingPhase.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace quillory {

// What the recording coordinator and the application use of the Whisper recogniser. Called on
// the main thread; every signal is emitted there.
class WhisperRecognizerPort : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual bool isLoadingModel() const = 0;
    virtual bool isModelLoaded() const = 0;
    virtual bool isRecording() const = 0;
    virtual WhisperModelLoadingPhase loadingPhase() const = 0;
    // `dictation` tags every report of this recording, so a late one is never taken for a newer
    // recording's.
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

signals:
    // The text of a recording, with the number given to startRecording.
    void transcriptionCompleted(std::uint64_t dictation, const QString& text);
    // Errors of a recording or its transcription; a failed load reaches only loadModel's `done`.
    void errorOccurred(std::uint64_t dictation, const AnyError& error);
    void recordingStarted();
    // The microphone of the recording `dictation` stopped delivering audio (its device or the
    // sound server failed). The recording is still on: what was heard so far is there for the
    // stop.
    void captureFailed(std::uint64_t dictation, const QString& description);
    void audioLevelUpdated(float level);
    // Loading reports, for the pill and the general page.
    void modelLoadProgressed(double progress, const QString& status);
    void modelLoaded();
};

} // namespace quillory
