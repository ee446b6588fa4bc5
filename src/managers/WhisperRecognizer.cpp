/*
 * Records one dictation at a time from an AudioCapture into a temporary 16 kHz mono WAV file and,
 * after the stop, transcribes that file on a background thread, reporting through signals tagged
 * with the dictation number. startRecording opens a WhisperRecordingSink and installs a tap that
 * resamples each captured buffer into it on the capture thread. stopRecording flushes and closes
 * the sink, then schedules transcribe, which runs WhisperTranscriptionJob against shared_ and
 * passes its Outcome to report on the main thread. Model loading goes through modelLoader_, which
 * shares the same state, and every late callback checks a weak pointer to alive_ before touching
 * this.
 */
#include "managers/WhisperRecognizer.h"

#include "common/AppPaths.h"
#include "common/AudioResampler.h"
#include "common/AudioUtils.h"
#include "common/BackgroundTask.h"
#include "common/Logger.h"
#include "common/MainThread.h"
#include "common/WavFileWriter.h"
#include "managers/DictionaryManager.h"
#include "managers/LocalWhisperEngineLoader.h"
#include "managers/WhisperModelFiles.h"
#include "managers/WhisperRecordingSink.h"
#include "managers/WhisperTranscriptionJob.h"
#include "platform/CaptureAuthorization.h"

#include <QDir>

namespace quillory {

namespace {

// The rate of the WAV file written and the rate outputCapacity converts to.
constexpr int kTargetSampleRate = 16000;
// Wait handed to MainThread::after between closing the file at the stop and starting its
// transcription.
constexpr double kTranscriptionDelay = 0.05;

} // namespace

// shared_ is declared before modelLoader_, so it is already built when the loader receives it;
// without a loader argument a LocalWhisperEngineLoader is used.
WhisperRecognizer::WhisperRecognizer(std::shared_ptr<WhisperEngineLoader> loader,
                                     DictionaryPromptSource dictionaryPrompt,
                                     AudioCapture::Factory captureFactory)
    : shared_(std::make_shared<WhisperRecognizerState>())
    , modelLoader_(shared_,
                   loader ? std::move(loader) : std::make_shared<LocalWhisperEngineLoader>())
    , captureFactory_(std::move(captureFactory)) {
    modelLoader_.onProgress = [this](double progress, const QString& status) {
        emit modelLoadProgressed(progress, status);
    };
    modelLoader_.onLoaded = [this] { emit modelLoaded(); };
    if (!dictionaryPrompt) {
        // Created here, on the main thread, rather than by the first transcription.
        DictionaryManager& dictionary = sharedDictionaryManager();
        // Captures a function-local static by reference, which lives until the program ends, so
        // the source stays valid even after this recognizer is gone and a background job still
        // calls it.
        dictionaryPrompt = [&dictionary] {
            return DictionaryPrompt{dictionary.promptString(), dictionary.promptWordCount()};
        };
    }
    shared_->dictionaryPrompt = std::move(dictionaryPrompt);
    // Both cleanups run at each construction, before this instance has made any recording, so the
    // sweep cannot hit a file of its own.
    deleteLeftoverRecordings();
    deleteAbandonedDownloads();
}

DictionaryManager& WhisperRecognizer::sharedDictionaryManager() {
    static DictionaryManager instance;
    return instance;
}

WhisperRecognizer::~WhisperRecognizer() {
    // Nobody is left to take its text: free the engine at its next step.
    if (transcriptionCancel_)
        transcriptionCancel_->store(true);
    // Read before releaseCapture; only a recording still in progress has its file deleted here,
    // since a stopped one belongs to its pending transcription, which deletes the file itself.
    const bool recording = isRecording();
    releaseCapture();
    // Nobody will transcribe a recording that was still running.
    if (recording && !tempAudioURL_.isEmpty())
        AudioUtils::deleteTempAudioFile(tempAudioURL_);
}

bool WhisperRecognizer::isRecording() const {
    return shared_->read(shared_->isRecording);
}

bool WhisperRecognizer::isLoadingModel() const {
    return shared_->read(shared_->isLoadingModel);
}

WhisperModelLoadingPhase WhisperRecognizer::loadingPhase() const {
    return shared_->read(shared_->loadingPhase);
}

// The flag and the engine pointer must both be set; they are read in two separate lock sections,
// stateLock first and then modelLock.
bool WhisperRecognizer::isModelLoaded() const {
    if (!shared_->read(shared_->isModelLoaded))
        return false;
    std::lock_guard lock(shared_->modelLock);
    return static_cast<bool>(shared_->whisperEngine);
}

WhisperModel WhisperRecognizer::currentModel() const {
    std::lock_guard lock(shared_->modelLock);
    return shared_->currentModel;
}

std::optional<QString> WhisperRecognizer::language() const {
    std::lock_guard lock(shared_->modelLock);
    return shared_->language;
}

void WhisperRecognizer::setRecording(bool value) {
    shared_->write(shared_->isRecording, value);
}

void WhisperRecognizer::setLanguage(const std::optional<QString>& language) {
    std::lock_guard lock(shared_->modelLock);
    shared_->language = language;
}

void WhisperRecognizer::setDictionaryPromptSource(DictionaryPromptSource source) {
    std::lock_guard lock(shared_->promptLock);
    shared_->dictionaryPrompt = std::move(source);
}

void WhisperRecognizer::loadModel(WhisperModel model, const std::optional<QString>& language,
                                  std::function<void(std::optional<QuilloryError>)> done) {
    modelLoader_.load(model, language, std::move(done));
}

// Adapter over the QuilloryError overload: a failure becomes its localized description, success
// stays nullopt, and an empty done is never called.
void WhisperRecognizer::loadModel(WhisperModel model, const std::optional<QString>& language,
                                  std::function<void(std::optional<QString>)> done) {
    loadModel(model, language,
              std::function<void(std::optional<QuilloryError>)>(
                  [done = std::move(done)](std::optional<QuilloryError> failure) {
                      if (!done)
                          return;
                      done(failure ? std::optional<QString>(failure->localizedDescription())
                                   : std::nullopt);
                  }));
}

void WhisperRecognizer::unloadModel() {
    modelLoader_.unload();
}

bool WhisperRecognizer::shutdown(std::chrono::milliseconds timeout) {
    return modelLoader_.shutdown(timeout);
}

int WhisperRecognizer::outputCapacity(int inputFrames, double inputRate) {
    // The negated comparison also rejects a NaN rate. Example: 2048 frames at 48000 Hz give 2048 ×
    // 16000 / 48000 ≈ 682.7, truncated to 682.
    if (!(inputRate > 0) || inputFrames <= 0)
        return 0;
    return static_cast<int>(static_cast<double>(inputFrames) * kTargetSampleRate / inputRate);
}

void WhisperRecognizer::failStart(const AnyError& error) {
    setRecording(false);
    emit errorOccurred(dictation_, error);
}

// Works with nothing open, since each step checks its pointer. The engine stops before the tap is
// removed, and close(false) drops the converter's held audio, so the file ends without its tail.
void WhisperRecognizer::releaseCapture() {
    if (audioEngine_) {
        if (audioEngine_->isRunning())
            audioEngine_->stop();
        audioEngine_->removeTap();
    }
    if (audioFile_)
        audioFile_->close(false);
    audioFile_.reset();
    audioEngine_.reset();
}

void WhisperRecognizer::startRecording(std::uint64_t dictation) {
    // A second start while recording is ignored, keeping the first dictation's number and file.
    if (isRecording())
        return;
    dictation_ = dictation;
    if (!CaptureAuthorization::allowsRecording(
            CaptureAuthorization::current()->microphoneStatus())) {
        emit errorOccurred(dictation,
                           QuilloryError::permissionDenied(QuilloryError::Permission::Microphone));
        return;
    }
    setRecording(true);
    // Each start takes a new file name; an empty result means no file could be created.
    tempAudioURL_ = AudioUtils::createTempAudioURL(QString::fromLatin1(recordingPrefix));
    if (tempAudioURL_.isEmpty())
        return failStart(
            QuilloryError::recordingFailed(QStringLiteral("一時ファイルの作成に失敗")));

    // What a failed start left behind goes now; its file, if any, is already closed and empty.
    releaseCapture();
    audioEngine_ = captureFactory_ ? captureFactory_() : AudioCapture::make();
    if (!audioEngine_)
        return failStart(
            QuilloryError::recordingFailed(QStringLiteral("AudioEngineの初期化に失敗")));

    const AudioFormat inputFormat = audioEngine_->inputFormat();
    // Catches zero, negative and NaN rates, which would make every outputCapacity zero.
    if (!(inputFormat.sampleRate > 0)) {
        setRecording(false);
        emit errorOccurred(dictation_, QuilloryError::invalidAudioFormat());
        return;
    }

    // The tap closure and audioFile_ share the sink, so it outlives whichever of them lets go
    // last.
    auto sink = std::make_shared<WhisperRecordingSink>();
    if (!sink->writer.open(tempAudioURL_, kTargetSampleRate, 1))
        return failStart(SystemError{QStringLiteral("com.quillory.audiofile"), 0,
                                     sink->writer.errorDescription()});
    audioFile_ = sink;

    if (inputFormat.channelCount <= 0)
        return failStart(
            QuilloryError::recordingFailed(QStringLiteral("オーディオコンバーターの作成に失敗")));
    sink->converter = std::make_unique<AudioResampler>(inputFormat.sampleRate,
                                                       inputFormat.channelCount, kTargetSampleRate);

    // alive expires when the recognizer is destroyed together with its alive_ member; each
    // callback below checks it before touching this.
    std::weak_ptr<int> alive = alive_;
    const double inputRate = inputFormat.sampleRate;
    audioEngine_->installTap(tapFrameCount,
                             [this, alive, sink, inputRate](const AudioPCMBuffer& buffer) {
                                 // Capture thread: everything but the level and the file goes to
                                 // the main thread.
                                 if (alive.expired())
                                     return;
                                 // Holding the sink mutex for the whole buffer makes close() on
                                 // the main thread wait for a write already under way.
                                 std::lock_guard lock(sink->mutex);
                                 // Once stop, cancel or cleanup has closed the writer, buffers
                                 // that still arrive are dropped.
                                 if (!sink->writer.isOpen())
                                     return;
                                 const float level = AudioUtils::calculateNormalizedLevel(buffer);
                                 MainThread::post([this, alive, level] {
                                     if (alive.lock())
                                         emit audioLevelUpdated(level);
                                 });
                                 const int capacity = outputCapacity(buffer.frameLength, inputRate);
                                 if (capacity <= 0)
                                     return;
                                 // The converter takes each buffer exactly once and keeps what it
                                 // cannot finish yet for the next one (or the flush at the stop),
                                 // so no audio is repeated or lost.
                                 sink->output.clear();
                                 sink->output.reserve(static_cast<std::size_t>(capacity) + 64);
                                 sink->converter->process(buffer, sink->output);
                                 if (!sink->output.empty() && !sink->writer.write(sink->output))
                                     Logger::whisper().error(QStringLiteral("書き込みエラー: %s"),
                                                             sink->writer.errorDescription());
                             });

    // Capture failures are reported only for the dictation that installed the handler, and only
    // while it is still recording.
    audioEngine_->setFailureHandler([this, alive, dictation](const SystemError& error) {
        MainThread::post([this, alive, dictation, error] {
            // A failure after the stop cut nothing: the audio had ended anyway.
            if (!alive.lock() || dictation != dictation_ || !isRecording())
                return;
            Logger::whisper().error(QStringLiteral("録音中に音声入力が途切れました: %s"),
                                    error.localizedDescription);
            emit captureFailed(dictation, error.localizedDescription);
        });
    });
    // A start failure leaves the engine and the open sink in place until the next start's
    // releaseCapture or forceCleanup closes them.
    if (const auto failure = audioEngine_->start())
        return failStart(*failure);

    MainThread::post([this, alive] {
        if (alive.lock())
            emit recordingStarted();
    });
    Logger::whisper().info(QStringLiteral("録音を開始しました"));
}

void WhisperRecognizer::stopRecording() {
    if (!isRecording())
        return;
    // The flag goes first, so a capture failure posted meanwhile finds isRecording false and is
    // ignored.
    setRecording(false);
    if (audioEngine_) {
        audioEngine_->stop();
        audioEngine_->removeTap();
    }
    Logger::whisper().info(QStringLiteral("録音を停止しました"));
    // close(true) runs after the tap is removed, so the converter's flushed tail is the last audio
    // written.
    if (audioFile_)
        audioFile_->close(true);
    audioFile_.reset();
    audioEngine_.reset();

    // Copied now because a new startRecording may change dictation_ before the delayed
    // transcription runs.
    const std::uint64_t dictation = dictation_;
    if (tempAudioURL_.isEmpty()) {
        emit errorOccurred(dictation, QuilloryError::transcriptionFailed(
                                          QStringLiteral("録音ファイルが見つかりません")));
        return;
    }
    // tempAudioURL_ keeps naming the file until its transcription finishes; transcribe clears it
    // only if no newer recording replaced it.
    const QString path = tempAudioURL_;
    std::weak_ptr<int> alive = alive_;
    MainThread::after(kTranscriptionDelay, [this, alive, path, dictation] {
        // With the recognizer gone nobody will transcribe the file, so it is deleted here.
        if (!alive.lock()) {
            AudioUtils::deleteTempAudioFile(path);
            return;
        }
        transcribe(path, dictation);
    });
}

// Unlike stopRecording, nothing is transcribed or emitted: the converter's tail is discarded and
// the file deleted at once.
void WhisperRecognizer::cancelRecording() {
    if (!isRecording())
        return;
    setRecording(false);
    if (audioEngine_) {
        audioEngine_->stop();
        audioEngine_->removeTap();
    }
    if (audioFile_)
        audioFile_->close(false);
    audioFile_.reset();
    audioEngine_.reset();
    if (!tempAudioURL_.isEmpty())
        AudioUtils::deleteTempAudioFile(tempAudioURL_);
    tempAudioURL_.clear();
    Logger::whisper().info(QStringLiteral("録音をキャンセルしました"));
}

// Runs whether or not a recording is active, and unlike cancelRecording also abandons the last
// transcription.
void WhisperRecognizer::forceCleanup() {
    Logger::whisper().info(QStringLiteral("Whisper強制クリーンアップを実行"));
    // The dictation is abandoned: a transcription still running for it stops at its next step
    // and reports nothing.
    if (transcriptionCancel_)
        transcriptionCancel_->store(true);
    if (audioEngine_) {
        if (audioEngine_->isRunning()) {
            Logger::whisper().error(QStringLiteral("audioEngineが動作中のため強制停止します"));
            audioEngine_->stop();
        }
        audioEngine_->removeTap();
    }
    setRecording(false);
    if (audioFile_)
        audioFile_->close(false);
    audioFile_.reset();
    audioEngine_.reset();
    if (!tempAudioURL_.isEmpty()) {
        AudioUtils::deleteTempAudioFile(tempAudioURL_);
        tempAudioURL_.clear();
    }
}

void WhisperRecognizer::transcribe(const QString& path, std::uint64_t dictation) {
    // Each transcription gets its own flag; replacing transcriptionCancel_ leaves earlier ones
    // reachable only through their own copy.
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    transcriptionCancel_ = cancelled;
    std::weak_ptr<int> alive = alive_;
    // shared_ is captured by value, so the job's state stays valid even if the recognizer is
    // destroyed while the job blocks.
    BackgroundTask::runDetached([this, alive, shared = shared_, path, dictation, cancelled] {
        const auto outcome = WhisperTranscriptionJob::run(*shared, path, cancelled);
        // The file goes back on the main thread; tempAudioURL is cleared only while it still
        // names this file, not a recording started since. A recording that cannot be
        // transcribed any more is deleted too: keeping it would only leave the user's words on
        // disk.
        MainThread::post([this, alive, path, dictation, outcome] {
            if (alive.lock())
                report(dictation, outcome);
            // Deleted whether or not the outcome could be reported.
            AudioUtils::deleteTempAudioFile(path);
            if (alive.lock() && tempAudioURL_ == path)
                tempAudioURL_.clear();
        });
    });
}

void WhisperRecognizer::report(std::uint64_t dictation,
                               const WhisperTranscriptionJob::Outcome& outcome) {
    using Kind = WhisperTranscriptionJob::Outcome::Kind;
    // Cancelled reports nothing, so an abandoned dictation produces neither text nor error.
    switch (outcome.kind) {
    case Kind::ModelNotLoaded:
        emit errorOccurred(dictation, QuilloryError::modelNotLoaded());
        break;
    case Kind::Cancelled:
        break;
    case Kind::Transcribed:
        emit transcriptionCompleted(dictation, outcome.text);
        break;
    case Kind::Failed:
        emit errorOccurred(dictation, QuilloryError::transcriptionFailed(outcome.text));
        break;
    }
}

void WhisperRecognizer::deleteLeftoverRecordings() {
    const QString folder = AppPaths::recordingsFolder();
    if (folder.isEmpty())
        return;
    const QDir dir(folder);
    // Matches names made of the recording prefix, an underscore and a .wav ending, hidden and
    // system files included.
    const QStringList names =
        dir.entryList({QString::fromLatin1(recordingPrefix) + QStringLiteral("_*.wav")},
                      QDir::Files | QDir::System | QDir::Hidden);
    for (const QString& name : names)
        AudioUtils::deleteTempAudioFile(dir.filePath(name));
}

void WhisperRecognizer::deleteAbandonedDownloads() {
    if (const int removed = WhisperModelFiles::removeAbandonedDownloads(); removed > 0)
        Logger::whisper().info(
            QStringLiteral("中断されたモデルのダウンロードの一時ファイルを %d 件削除しました"),
            removed);
}

} // namespace quillory
