/*
 * Records microphone audio into a streaming speech recogniser and reports partial text, audio
 * level, completion and errors through signals. startRecording checks permissions, tears down
 * leftovers and hands over to beginRecording. beginRecording builds a request, installs a capture
 * tap that feeds it under tapTarget_'s mutex, starts the engine and a recognition task.
 * stopRecording ends the audio and guards the wait for a final result twice: a stall watchdog
 * until all audio is taken, then a fixed limit, either of which falls back to
 * endWithoutFinalResult. Every callback is moved to the main thread and checks the alive_ token
 * and generation_, so calls arriving after destruction or for an earlier recording do nothing.
 */
#include "managers/SpeechRecognizer.h"

#include "common/AudioUtils.h"
#include "common/Logger.h"
#include "common/MainThread.h"
#include "platform/CaptureAuthorization.h"

#include <QTextBoundaryFinder>

namespace quillory {

namespace {

constexpr int kTapFrames = 1024;
// Seconds, given to MainThread::after, between stopRecording and the engine stop and tap removal;
// the delayed step is skipped once a new recording has begun.
constexpr double kEngineStopDelay = 0.3;
// Seconds the recogniser gets for a final result after it has taken the whole recording.
constexpr double kFinalResultLimit = 3.0;
// A recogniser that takes no audio for this long after the stop has stopped working: a model
// load on a starved machine takes a fraction of it, and decoding takes audio every few tens of
// milliseconds.
constexpr double kDecoderStallLimit = 30.0;
// With checks every second, a stall is acted on between 30 and 31 seconds after the last progress.
constexpr double kDecoderCheckInterval = 1.0;

// Length as the user counts characters (grapheme clusters).
long characterCount(const QString& text) {
    // Example: "e" followed by a combining accent is two UTF-16 units but one grapheme, so it
    // counts 1; an empty text counts 0.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    long count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

// Silence and an ended request are normal ends of a recording, not failures.
bool isSilentEnd(const SystemError& error) {
    // finish emits no error for either code.
    const QString domain = QString::fromLatin1(StreamingRecognizer::errorDomain);
    return error.is(domain, StreamingRecognizer::NoSpeech) ||
           error.is(domain, StreamingRecognizer::NoAudio);
}

} // namespace

SpeechRecognizer::SpeechRecognizer(std::unique_ptr<AudioCapture> capture)
    : audioEngine_(std::move(capture)) {
    setupRecognizer(currentLocaleIdentifier_);
}

// The tap is removed and the engine stopped before the task is cancelled, so no more audio reaches
// the request; the handler is cleared so the recogniser cannot call back.
SpeechRecognizer::~SpeechRecognizer() {
    audioEngine_->removeTap();
    audioEngine_->stop();
    if (recognitionTask_)
        recognitionTask_->cancel();
    if (speechRecognizer_)
        speechRecognizer_->setAvailabilityHandler(nullptr);
}

bool SpeechRecognizer::isReady() const {
    return speechRecognizer_ && speechRecognizer_->isAvailable();
}

void SpeechRecognizer::setLanguage(const std::optional<QString>& identifier) {
    // Without an identifier ja-JP is used; an unchanged locale returns early, so the recogniser is
    // not rebuilt.
    const QString locale = identifier.value_or(QStringLiteral("ja-JP"));
    if (locale == currentLocaleIdentifier_)
        return;
    Logger::recognition().info(QStringLiteral("システム音声認識の言語を変更: %s"), locale);
    currentLocaleIdentifier_ = locale;
    setupRecognizer(locale);
}

void SpeechRecognizer::prepare() {
    if (speechRecognizer_)
        speechRecognizer_->prepare();
}

void SpeechRecognizer::setupRecognizer(const QString& localeIdentifier) {
    // The old recogniser's handler is cleared before it is replaced, so it cannot report on behalf
    // of the new one.
    if (speechRecognizer_)
        speechRecognizer_->setAvailabilityHandler(nullptr);
    speechRecognizer_ = StreamingRecognizer::create(localeIdentifier);
    // If neither the locale nor the default yields a recogniser, speechRecognizer_ stays null:
    // isReady is false and beginRecording reports recognitionNotAvailable.
    if (!speechRecognizer_)
        speechRecognizer_ = StreamingRecognizer::createDefault();
    if (speechRecognizer_) {
        std::weak_ptr<int> alive = alive_;
        speechRecognizer_->setAvailabilityHandler([this, alive](bool available) {
            if (alive.lock())
                onAvailabilityChanged(available);
        });
    }
}

void SpeechRecognizer::onAvailabilityChanged(bool available) {
    // Only a loss of availability is reported, on the main thread.
    if (available)
        return;
    std::weak_ptr<int> alive = alive_;
    MainThread::post([this, alive] {
        if (alive.lock())
            emit errorOccurred(QuilloryError::recognitionNotAvailable());
    });
}

bool SpeechRecognizer::isSpeechAuthorized() const {
    return CaptureAuthorization::current()->speechRecognitionStatus() ==
           CaptureAuthorization::Status::Authorized;
}

bool SpeechRecognizer::isMicrophoneAuthorized() const {
    return CaptureAuthorization::current()->microphoneStatus() ==
           CaptureAuthorization::Status::Authorized;
}

bool SpeechRecognizer::mayRecordFromMicrophone() const {
    // Unlike isMicrophoneAuthorized, this accepts every status that allowsRecording accepts.
    return CaptureAuthorization::allowsRecording(
        CaptureAuthorization::current()->microphoneStatus());
}

bool SpeechRecognizer::hasRequest() const {
    return static_cast<bool>(recognitionRequest_);
}

// The request is held twice: recognitionRequest_ for the main thread, and tapTarget_->request
// under its mutex for the capture thread. Setting null stops the tap from appending.
void SpeechRecognizer::setRequest(std::shared_ptr<SpeechRecognitionRequest> request) {
    recognitionRequest_ = request;
    std::lock_guard lock(tapTarget_->mutex);
    tapTarget_->request = std::move(request);
}

void SpeechRecognizer::startRecording() {
    // Checked in order: already recording, speech permission, microphone permission; each failure
    // emits and starts nothing.
    if (isRecording_) {
        Logger::recognition().error(QStringLiteral("既に録音中のため開始をスキップ"));
        return;
    }
    if (!isSpeechAuthorized()) {
        emit errorOccurred(
            QuilloryError::permissionDenied(QuilloryError::Permission::SpeechRecognition));
        return;
    }
    if (!mayRecordFromMicrophone()) {
        emit errorOccurred(QuilloryError::permissionDenied(QuilloryError::Permission::Microphone));
        return;
    }
    ensureCleanState();
    beginRecording();
}

// The old task is cancelled and reset before a new one exists, so its late results fail the task
// check in handleResult.
void SpeechRecognizer::ensureCleanState() {
    if (recognitionTask_) {
        Logger::recognition().debug(QStringLiteral("既存の認識タスクをキャンセル"));
        recognitionTask_->cancel();
        recognitionTask_.reset();
    }
    setRequest(nullptr);
    if (audioEngine_->isRunning()) {
        Logger::recognition().debug(QStringLiteral("動作中のaudioEngineを停止"));
        audioEngine_->stop();
    }
    audioEngine_->removeTap();
    Logger::recognition().debug(QStringLiteral("既存のtapを削除（または確認）"));
}

void SpeechRecognizer::beginRecording() {
    // The new generation makes timers and failure handlers of an earlier recording compare unequal
    // and step aside.
    ++generation_;
    endedByItself_.reset();
    isRecording_ = true;
    isStopRequested_ = false;
    finalTranscription_.clear();

    auto request = std::make_shared<SpeechRecognitionRequest>(
        speechRecognizer_ ? speechRecognizer_->decodingRate() : std::nullopt);
    request->shouldReportPartialResults = true;
    request->taskHint = SpeechRecognitionRequest::TaskHint::Dictation;
    request->requiresOnDeviceRecognition = false;
    request->addsPunctuation = true;
    setRequest(request);

    audioEngine_->setPreferredDevice(preferredDevice_);
    const AudioFormat format = audioEngine_->inputFormat();
    // Written as !(rate > 0) so that a zero, negative or NaN rate is rejected.
    if (!(format.sampleRate > 0)) {
        isRecording_ = false;
        emit errorOccurred(QuilloryError::invalidAudioFormat());
        return;
    }

    std::weak_ptr<int> alive = alive_;
    std::shared_ptr<TapTarget> target = tapTarget_;
    // The lambda holds its own copy of the tapTarget_ pointer, so the mutex and request stay alive
    // while the capture thread may still run it.
    audioEngine_->installTap(kTapFrames, [this, alive, target](const AudioPCMBuffer& buffer) {
        // Capture thread: hand the audio over and post the level; never call back from here.
        {
            std::lock_guard lock(target->mutex);
            if (target->request)
                target->request->append(buffer);
        }
        const float level = AudioUtils::calculateNormalizedLevel(buffer);
        MainThread::post([this, alive, level] {
            if (alive.lock())
                emit audioLevelUpdated(level);
        });
    });

    // The handler keeps the generation current at install time, so onCaptureFailed ignores
    // failures of an earlier engine run.
    audioEngine_->setFailureHandler(
        [this, alive, generation = generation_](const SystemError& error) {
            MainThread::post([this, alive, generation, error] {
                if (alive.lock())
                    onCaptureFailed(generation, error);
            });
        });
    if (const auto failure = audioEngine_->start()) {
        Logger::recognition().error(QStringLiteral("録音開始エラー: %s"),
                                    failure->localizedDescription);
        isRecording_ = false;
        emit errorOccurred(*failure);
        return;
    }
    Logger::recognition().info(QStringLiteral("システム音声認識の録音を開始しました"));

    if (!speechRecognizer_) {
        cleanupRecording();
        emit errorOccurred(QuilloryError::recognitionNotAvailable());
        return;
    }
    // The handler needs its own task to tell a current result from a stale one.
    auto taskHolder = std::make_shared<std::weak_ptr<SpeechRecognitionTask>>();
    recognitionTask_ = speechRecognizer_->recognitionTask(
        request, [this, alive, taskHolder](const std::optional<SpeechRecognitionResult>& result,
                                           const std::optional<SystemError>& error) {
            if (!alive.lock())
                return;
            handleResult(taskHolder->lock(), result, error);
        });
    *taskHolder = recognitionTask_;
    MainThread::post([this, alive] {
        if (alive.lock())
            emit recordingStarted();
    });
}

void SpeechRecognizer::onCaptureFailed(std::uint64_t generation, const SystemError& error) {
    // A failure after the stop cut nothing: the audio had ended anyway.
    if (generation != generation_ || !isRecording_)
        return;
    Logger::recognition().error(QStringLiteral("録音中に音声入力が途切れました: %s"),
                                error.localizedDescription);
    emit captureFailed(error.localizedDescription);
}

void SpeechRecognizer::handleResult(const std::shared_ptr<SpeechRecognitionTask>& task,
                                    const std::optional<SpeechRecognitionResult>& result,
                                    const std::optional<SystemError>& error) {
    // A late call of a task that is no longer ours must not touch the current recording.
    if (!task || task != recognitionTask_)
        return;
    std::weak_ptr<int> alive = alive_;
    bool isFinal = false;
    if (result) {
        const QString text = result->bestTranscription;
        // Each result replaces the text rather than adding to it; completion uses the latest best
        // transcription.
        finalTranscription_ = text;
        MainThread::post([this, alive, text] {
            if (alive.lock())
                emit textUpdated(text);
        });
        isFinal = result->isFinal;
    }
    // finish is posted with the task, so it checks again on the main thread that the task is still
    // current.
    if (error || isFinal) {
        MainThread::post([this, alive, task, error] {
            if (alive.lock())
                finish(task, error);
        });
    }
}

void SpeechRecognizer::finish(const std::shared_ptr<SpeechRecognitionTask>& task,
                              const std::optional<SystemError>& error) {
    if (task != recognitionTask_)
        return;
    // Example: a NoSpeech end with a stop requested emits recordingCompleted with the text so far
    // and no error.
    const bool reportable = error && !isSilentEnd(*error);
    if (isStopRequested_) {
        Logger::recognition().info(QStringLiteral("システム音声認識完了: %ld文字"),
                                   characterCount(finalTranscription_));
        emit recordingCompleted(finalTranscription_);
    } else if (isRecording_) {
        // The recogniser ended the recording by itself: release the microphone now and keep the
        // text for the stop that will come, so the dictation still finishes.
        audioEngine_->stop();
        audioEngine_->removeTap();
        // After a reportable error only the error is emitted; otherwise the text waits in
        // endedByItself_ for stopRecording.
        if (!reportable)
            endedByItself_ = finalTranscription_;
    }
    // Leaves finalTranscription_ and endedByItself_ as they are, and clears isRecording_, so the
    // coming stop takes the endedByItself_ branch.
    cleanupRecording();
    if (reportable)
        emit errorOccurred(*error);
}

void SpeechRecognizer::stopRecording() {
    if (!isRecording_) {
        if (endedByItself_) {
            const QString text = *endedByItself_;
            endedByItself_.reset();
            Logger::recognition().info(QStringLiteral("システム音声認識完了: %ld文字"),
                                       characterCount(text));
            emit recordingCompleted(text);
            return;
        }
        Logger::recognition().debug(QStringLiteral("録音中ではないためstopRecordingをスキップ"));
        return;
    }
    Logger::recognition().info(QStringLiteral("システム音声認識の録音を停止します"));
    // Clearing isRecording_ first makes onCaptureFailed ignore failures from the stopping engine.
    isRecording_ = false;
    isStopRequested_ = true;
    if (recognitionRequest_)
        recognitionRequest_->endAudio();

    const std::uint64_t generation = generation_;
    std::weak_ptr<int> alive = alive_;
    MainThread::after(kEngineStopDelay, [this, alive, generation] {
        if (!alive.lock())
            return;
        if (isRecording_ || generation != generation_) {
            Logger::recognition().debug(
                QStringLiteral("新しい録音が開始されているため、遅延クリーンアップをスキップ"));
            return;
        }
        if (audioEngine_->isRunning())
            audioEngine_->stop();
        audioEngine_->removeTap();
        Logger::recognition().debug(QStringLiteral("audioEngineを停止しました"));
    });
    // The limit is for the decoder's last step, not for a model load or a backlog of audio that
    // a busy machine has not decoded yet: it starts once the recogniser has taken the whole
    // recording.
    if (recognitionTask_) {
        recognitionTask_->whenAllAudioTaken([this, alive, generation] {
            if (!alive.lock())
                return;
            // Marking the generation stops watchDecoder, which gives way to the final-result
            // limit.
            allAudioTaken_ = generation;
            startFinalResultLimit(generation);
        });
        // That wait has an end too: a recogniser that stops taking audio is given up.
        if (recognitionRequest_)
            watchDecoder(generation, recognitionRequest_->progressCount(),
                         MainThread::scheduler().now());
    }
}

void SpeechRecognizer::watchDecoder(std::uint64_t generation, std::size_t progress,
                                    Scheduler::Clock::time_point since) {
    std::weak_ptr<int> alive = alive_;
    // Example: progress 40 at the stop and 45 a second later restarts the 30 s window from that
    // check; if it then stays at 45 for 30 s, the recognition is ended. The watch also ends once
    // all audio is taken, the task or request is gone, or finish has cleared isStopRequested_.
    MainThread::after(kDecoderCheckInterval, [this, alive, generation, progress, since] {
        if (!alive.lock() || generation != generation_ || allAudioTaken_ == generation ||
            !recognitionTask_ || !recognitionRequest_ || !isStopRequested_)
            return;
        const std::size_t progressNow = recognitionRequest_->progressCount();
        const auto now = MainThread::scheduler().now();
        if (progressNow != progress) {
            watchDecoder(generation, progressNow, now);
            return;
        }
        if (now - since < Scheduler::seconds(kDecoderStallLimit)) {
            watchDecoder(generation, progress, since);
            return;
        }
        Logger::recognition().error(
            QStringLiteral("音声認識が%.0f秒間音声を受け取らないため、認識を打ち切ります"),
            kDecoderStallLimit);
        endWithoutFinalResult();
    });
}

void SpeechRecognizer::startFinalResultLimit(std::uint64_t generation) {
    std::weak_ptr<int> alive = alive_;
    MainThread::after(kFinalResultLimit, [this, alive, generation] {
        if (!alive.lock() || generation != generation_)
            return;
        // Once finish has run, recognitionTask_ is empty and the limit does nothing.
        if (isRecording_ || !recognitionTask_)
            return;
        Logger::recognition().error(
            QStringLiteral("認識タスクがタイムアウト。最終テキストで完了処理します。"));
        endWithoutFinalResult();
    });
}

void SpeechRecognizer::endWithoutFinalResult() {
    // Read before forceCleanup clears both.
    const bool owed = isStopRequested_;
    const QString text = finalTranscription_;
    isStopRequested_ = false;
    forceCleanup();
    if (!owed)
        return;
    // Words heard so far are the text; with none, the dictation is lost and the user is told so
    // instead of seeing it end as if nothing had been said.
    if (text.trimmed().isEmpty())
        emit errorOccurred(QuilloryError::recognitionTimeout());
    else
        emit recordingCompleted(text);
}

// Unlike cleanupRecording, this also stops the engine, cancels the task and drops the saved text
// and endedByItself_.
void SpeechRecognizer::forceCleanup() {
    Logger::recognition().info(QStringLiteral("システム音声認識の強制クリーンアップを実行"));
    if (audioEngine_->isRunning()) {
        Logger::recognition().error(QStringLiteral("audioEngineが動作中のため強制停止します"));
        audioEngine_->stop();
    }
    audioEngine_->removeTap();
    if (recognitionTask_)
        recognitionTask_->cancel();
    isRecording_ = false;
    isStopRequested_ = false;
    finalTranscription_.clear();
    endedByItself_.reset();
    setRequest(nullptr);
    recognitionTask_.reset();
}

// The engine and the saved texts are left as they are; callers stop the engine themselves where
// needed.
void SpeechRecognizer::cleanupRecording() {
    isRecording_ = false;
    isStopRequested_ = false;
    audioEngine_->removeTap();
    setRequest(nullptr);
    recognitionTask_.reset();
}

} // namespace quillory
