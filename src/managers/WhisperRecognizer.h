#pragma once

#include "common/AnyError.h"
#include "common/QuilloryError.h"
#include "managers/DictionaryPrompt.h"
#include "managers/WhisperEngineLoader.h"
#include "managers/WhisperModelFiles.h"
#include "managers/WhisperModelLoader.h"
#include "managers/WhisperModelLoadingPhase.h"
#include "managers/WhisperRecognizerState.h"
#include "managers/WhisperTranscriptionJob.h"
#include "models/WhisperModel.h"
#include "platform/AudioCapture.h"

#include <QList>
#include <QMetaObject>
#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace quillory {

class DictionaryManager;
struct WhisperRecordingSink;

// The recogniser behind the engine "Whisper": keeps a model loaded (downloading it into the model
// cache first when needed), records a dictation to a temporary 16 kHz mono WAV file and, after the
// stop, transcribes the whole file with the user dictionary as the prompt.
//
// Called on the main thread; every callback is called there. Loading and transcription run on
// background threads, which is why the four state flags and the model fields are locked.
class WhisperRecognizer {
public:
    // The file name prefix of temporary recordings.
    static constexpr const char* recordingPrefix = "whisper_recording";
    // Frames per captured buffer.
    static constexpr int tapFrameCount = 2048;

    // Without a loader, our own engine; without a prompt source, the shared dictionary; without
    // a capture factory, AudioCapture::make().
    explicit WhisperRecognizer(std::shared_ptr<WhisperEngineLoader> loader = nullptr,
                               DictionaryPromptSource dictionaryPrompt = {},
                               AudioCapture::Factory captureFactory = {});
    ~WhisperRecognizer();
    WhisperRecognizer(const WhisperRecognizer&) = delete;
    WhisperRecognizer& operator=(const WhisperRecognizer&) = delete;

    // Never called: this path has no partial text.
    std::function<void(const QString&)> onTextUpdate;
    // Errors of a recording or its transcription, with the dictation number given to
    // startRecording. A failed model load is reported only to the caller of loadModel.
    std::function<void(std::uint64_t dictation, const AnyError&)> onError;
    std::function<void()> onRecordingStarted;
    std::function<void(float)> onAudioLevelUpdate;
    // The text of a recording, with the dictation number given to startRecording.
    std::function<void(std::uint64_t dictation, const QString&)> onTranscriptionComplete;
    std::function<void(double, const QString&)> onModelLoadProgress;
    std::function<void()> onModelLoaded;

    // The program's only user dictionary, created on first use (on the main thread).
    static DictionaryManager& sharedDictionaryManager();

    // The model cache (see WhisperModelFiles).
    static QString modelCacheRoot() { return WhisperModelFiles::modelCacheRoot(); }
    static QString modelFileName(WhisperModel model) {
        return WhisperModelFiles::modelFileName(model);
    }
    static std::optional<QString> localModelPath(WhisperModel model) {
        return WhisperModelFiles::localModelPath(model);
    }
    static QList<WhisperModel> downloadedModels() { return WhisperModelFiles::downloadedModels(); }

    // Loads `model` in the background, downloading it first when it is not in the cache.
    // `language` (nothing: automatic detection) becomes the decoding language. `done` runs on the
    // main thread when the load has ended: nothing on success (also for a load that was
    // superseded, or refused as a duplicate), else modelLoadFailed with the engine's description.
    void loadModel(WhisperModel model, const std::optional<QString>& language,
                   std::function<void(std::optional<QuilloryError>)> done = {});
    // Drops the model; a load in progress stops at its next step, installs nothing and calls no
    // loading callback.
    void unloadModel();
    // For the end of the program: stops the load in progress, if any, and waits until it has
    // ended (at most `timeout`), so that a download it cut short leaves no partial file behind.
    // The model in use stays. The program's end calls it before it leaves without running
    // destructors. True when no load runs any more.
    bool shutdown(std::chrono::milliseconds timeout = std::chrono::seconds(3));
    // The decoding language of the next transcriptions, without reloading the model.
    void setLanguage(const std::optional<QString>& language);

    bool isRecording() const;
    bool isLoadingModel() const;
    WhisperModelLoadingPhase loadingPhase() const;
    bool isModelLoaded() const;
    WhisperModel currentModel() const;
    std::optional<QString> language() const;

    // `dictation` tags every report of this recording, so a late one is never taken for a
    // newer recording's.
    void startRecording(std::uint64_t dictation = 0);
    void stopRecording();
    void cancelRecording();
    void forceCleanup();

    // Where the current (or last unfinished) recording is; empty when none.
    QString tempAudioURL() const { return tempAudioURL_; }

    // The reader of the dictionary prompt used by the next transcriptions.
    void setDictionaryPromptSource(DictionaryPromptSource source);

    // Output frames a capture buffer of `inputFrames` at `inputRate` is converted into.
    static int outputCapacity(int inputFrames, double inputRate);
    // Deletes temporary recordings left behind by an earlier run.
    static void deleteLeftoverRecordings();
    // Deletes the partial files of model downloads that an earlier run (or this one) cut short,
    // leaving those of downloads still running, in this process or another.
    static void deleteAbandonedDownloads();

private:
    void setRecording(bool value);
    void failStart(const AnyError& error);
    void releaseCapture();
    void transcribe(const QString& path, std::uint64_t dictation);
    void report(std::uint64_t dictation, const WhisperTranscriptionJob::Outcome& outcome);

    std::shared_ptr<WhisperRecognizerState> shared_;
    WhisperModelLoader modelLoader_;
    AudioCapture::Factory captureFactory_;

    // Recording side: main thread only.
    std::unique_ptr<AudioCapture> audioEngine_;
    std::shared_ptr<WhisperRecordingSink> audioFile_;
    QString tempAudioURL_;
    std::uint64_t dictation_ = 0;

    // Set to give up the transcription started last (main thread; the flag itself is shared
    // with that transcription).
    std::shared_ptr<std::atomic<bool>> transcriptionCancel_;

    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

} // namespace quillory
