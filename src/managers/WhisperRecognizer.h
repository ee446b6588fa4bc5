#pragma once

#include "common/AnyError.h"
#include "common/QuilloryError.h"
#include "coordinators/WhisperRecognizerPort.h"
#include "managers/DictionaryPrompt.h"
#include "managers/WhisperEngineLoader.h"
#include "managers/WhisperModelFiles.h"
#include "managers/WhisperModelLoader.h"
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
// Called on the main thread; every signal is emitted there. Loading and transcription run on
// background threads, which is why the four state flags and the model fields are locked.
class WhisperRecognizer : public WhisperRecognizerPort {
    Q_OBJECT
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
    ~WhisperRecognizer() override;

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
    // The same, for callers that only show the failure: `done` gets its description.
    void loadModel(WhisperModel model, const std::optional<QString>& language,
                   std::function<void(std::optional<QString>)> done) override;
    // Drops the model; a load in progress stops at its next step, installs nothing and emits no
    // loading signal.
    void unloadModel() override;
    // For the end of the program: stops the load in progress, if any, and waits until it has
    // ended (at most `timeout`), so that a download it cut short leaves no partial file behind.
    // The model in use stays. The program's end calls it before it leaves without running
    // destructors. True when no load runs any more.
    bool shutdown(std::chrono::milliseconds timeout = std::chrono::seconds(3));
    // The decoding language of the next transcriptions, without reloading the model.
    void setLanguage(const std::optional<QString>& language) override;

    bool isRecording() const override;
    bool isLoadingModel() const override;
    WhisperModelLoadingPhase loadingPhase() const override;
    bool isModelLoaded() const override;
    WhisperModel currentModel() const;
    std::optional<QString> language() const;

    void startRecording(std::uint64_t dictation = 0) override;
    void stopRecording() override;
    void cancelRecording() override;
    void forceCleanup() override;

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
