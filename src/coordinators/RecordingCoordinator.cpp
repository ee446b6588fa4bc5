#include "coordinators/RecordingCoordinator.h"

#include "common/Logger.h"
#include "common/MainThread.h"
#include "common/UserText.h"
#include "coordinators/RecordingRefusal.h"
#include "models/SettingsManager.h"
#include "state/RecordingState.h"

#include <cmath>
#include <utility>

namespace quillory {

namespace {

const QString kStartSound = QStringLiteral("Purr");
const QString kCancelSound = QStringLiteral("Bottle");

} // namespace

const QString RecordingCoordinator::recognitionTimeoutReason = QStringLiteral("認識タイムアウト");
const QString RecordingCoordinator::noTextReason = QStringLiteral("認識結果なし");

RecordingCoordinator::RecordingCoordinator(
    RecordingState& state, SpeechRecognizerPort& speechRecognizer,
    WhisperRecognizerPort& whisperRecognizer, TextInputPort& textInputManager,
    SettingsManager& settingsManager, ReplacementRulesPort& replacements, TextRewritePort& rewrite,
    HistoryPort& historyManager, DesktopPort& desktop)
    : state_(state)
    , speechRecognizer_(speechRecognizer)
    , whisperRecognizer_(whisperRecognizer)
    , textInputManager_(textInputManager)
    , settingsManager_(settingsManager)
    , replacements_(replacements)
    , desktop_(desktop)
    , backgroundAudioMute_(desktop)
    , historyWriter_(historyManager, settingsManager, desktop)
    , customInstructions_(rewrite, textInputManager, settingsManager)
    , textInsertion_(state, textInputManager, settingsManager, desktop)
    , notices_(state) {
    connectSystemRecognizer();
    connectWhisperRecognizer();
    setupStageCallbacks();
    observeStateChanges();
}

RecordingCoordinator::~RecordingCoordinator() {
    // Reports still in flight find the coordinator gone and do nothing.
    alive_.reset();
}

void RecordingCoordinator::onMain(std::function<void(RecordingCoordinator&)> reaction) {
    std::weak_ptr<int> alive = alive_;
    MainThread::post([this, alive, reaction = std::move(reaction)] {
        if (alive.lock())
            reaction(*this);
    });
}

void RecordingCoordinator::connectSystemRecognizer() {
    // The recogniser reports some things from within startRecording and stopRecording, before
    // this coordinator has finished its own step: every report is handled on a later turn of the
    // main thread, in the order the reports came.
    connect(&speechRecognizer_, &SpeechRecognizerPort::textUpdated, this,
            [this](const QString& text) {
                onMain([text](RecordingCoordinator& c) { c.handleTextUpdate(text); });
            });
    connect(&speechRecognizer_, &SpeechRecognizerPort::errorOccurred, this,
            [this](const AnyError& error) {
                // A recognition that did not finish in time has lost what the user said: unlike
                // the other failures, the user is told.
                std::optional<QString> userVisible;
                if (error == AnyError(QuilloryError::recognitionTimeout()))
                    userVisible = recognitionTimeoutReason;
                onMain([description = error.localizedDescription(), userVisible,
                        refusal = RecordingRefusal::of(error)](RecordingCoordinator& c) {
                    c.handleRecognizerError(description, userVisible, refusal);
                });
            });
    connect(&speechRecognizer_, &SpeechRecognizerPort::audioLevelUpdated, this,
            [this](float level) {
                onMain([level](RecordingCoordinator& c) { c.handleAudioLevelUpdate(level); });
            });
    connect(&speechRecognizer_, &SpeechRecognizerPort::recordingCompleted, this,
            [this](const QString& text) {
                // This recogniser drops the results of a replaced recording itself, so its text
                // belongs to the dictation that is current when it is handled.
                onMain([text](RecordingCoordinator& c) {
                    c.handleFinalText(text, false, c.currentDictation_);
                });
            });
    connect(&speechRecognizer_, &SpeechRecognizerPort::captureFailed, this,
            [this](const QString& description) {
                onMain([description](RecordingCoordinator& c) {
                    c.handleCaptureFailure(description, c.currentDictation_);
                });
            });
}

void RecordingCoordinator::connectWhisperRecognizer() {
    // Handled on a later turn of the main thread too, so both recognisers' reports reach the
    // dictation in the same way.
    connect(&whisperRecognizer_, &WhisperRecognizerPort::transcriptionCompleted, this,
            [this](std::uint64_t dictation, const QString& text) {
                onMain([dictation, text](RecordingCoordinator& c) {
                    c.handleFinalText(text, true, dictation);
                });
            });
    connect(&whisperRecognizer_, &WhisperRecognizerPort::errorOccurred, this,
            [this](std::uint64_t dictation, const AnyError& error) {
                onMain([dictation, description = error.localizedDescription(),
                        refusal = RecordingRefusal::of(error)](RecordingCoordinator& c) {
                    if (c.isStale(dictation)) {
                        Logger::whisper().debug("終了した録音のエラーを破棄しました: %s",
                                                description);
                        return;
                    }
                    c.handleRecognizerError(description, std::nullopt, refusal);
                });
            });
    connect(&whisperRecognizer_, &WhisperRecognizerPort::captureFailed, this,
            [this](std::uint64_t dictation, const QString& description) {
                onMain([dictation, description](RecordingCoordinator& c) {
                    c.handleCaptureFailure(description, dictation);
                });
            });
    connect(&whisperRecognizer_, &WhisperRecognizerPort::recordingStarted, this,
            [] { Logger::whisper().info("Whisper録音開始確認"); });
    connect(&whisperRecognizer_, &WhisperRecognizerPort::audioLevelUpdated, this,
            [this](float level) {
                onMain([level](RecordingCoordinator& c) { c.handleAudioLevelUpdate(level); });
            });
}

void RecordingCoordinator::setupStageCallbacks() {
    customInstructions_.onStatusText = [this](const QString& text) {
        emit recognizedTextUpdated(text);
    };
    customInstructions_.onStreamingStart = [this] { emit llmStreamingStarted(); };
    customInstructions_.onStreamingText = [this](const QString& text) {
        emit llmStreamingTextUpdated(text);
    };
    customInstructions_.onStreamingEnd = [this] { emit llmStreamingEnded(); };
    customInstructions_.isCancelled = [this](std::uint64_t dictation) {
        return isCancelled(dictation);
    };
    textInsertion_.onStreamingEnd = customInstructions_.onStreamingEnd;
    textInsertion_.onRecognitionComplete = [this] { emit recognitionCompleted(); };
    connect(&textInsertion_, &TextInsertion::keyboardHeld, this,
            &RecordingCoordinator::keyboardHeld);
}

void RecordingCoordinator::observeStateChanges() {
    connect(&state_, &RecordingState::phaseAboutToChange, this,
            &RecordingCoordinator::phaseAboutToChange);
    notices_.isDropped = [this](std::uint64_t dictation) { return isStale(dictation); };
    notices_.isEnding = [this] { return ending_; };
    connect(&notices_, &DictationNotices::cutOffTold, this, &RecordingCoordinator::recordingCutOff);
    connect(&notices_, &DictationNotices::unsavedTold, this, &RecordingCoordinator::historyUnsaved);
    historyWriter_.onSaveReported = [this](bool saved) { notices_.saveReported(saved); };
}

void RecordingCoordinator::handleCaptureFailure(const QString& description,
                                                std::uint64_t dictation) {
    if (isStale(dictation) || state_.phase() != RecordingPhase::Recording) {
        Logger::recording().debug("録音中ではないため、マイクの障害を無視します: %s", description);
        return;
    }
    if (!audioHeard_) {
        // Not a sound came: the microphone could not be used at all, as at a refused start.
        handleRecognizerError(description, std::nullopt, RecordingRefusal::microphoneUnavailable);
        return;
    }
    Logger::recording().error("マイクの音声が途切れたため、それまでの音声で録音を終えます: %s",
                              description);
    notices_.recordingCutOff(dictation);
    stopRecording();
}

void RecordingCoordinator::startRecording() {
    Logger::recording().info("RecordingCoordinator: startRecording() 呼び出し, 現在の状態: %s",
                             toString(state_.phase()));
    if (ending_) {
        Logger::recording().info("終了処理中のため録音を開始しません");
        return;
    }
    const AppSettings settings = settingsManager_.settings();
    if (settings.speechEngine == SpeechRecognitionEngine::Whisper) {
        if (whisperRecognizer_.isLoadingModel()) {
            const auto phase = whisperRecognizer_.loadingPhase();
            const QString reason = phase == WhisperModelLoadingPhase::Downloading
                                       ? QStringLiteral("ダウンロード中...")
                                       : QStringLiteral("読み込み中...");
            Logger::recording().error("Whisperモデル%sのため録音をブロック（フェーズ: %s）", reason,
                                      caseName(phase));
            emit recordingBlocked(reason);
            return;
        }
        if (!whisperRecognizer_.isModelLoaded()) {
            Logger::recording().error("Whisperモデルが読み込まれていないため録音をブロック");
            emit recordingBlocked(QStringLiteral("モデル未読み込み"));
            return;
        }
    }

    if (state_.phase() != RecordingPhase::Idle) {
        Logger::recording().error("状態が %s のため、強制クリーンアップを実行します",
                                  toString(state_.phase()));
        forceCleanupAllRecognizers();
        // Nothing of the dictation left behind may type into the new one.
        textInsertion_.cancel();
        state_.cancel();
    }
    ensureCleanState();

    const bool whisper = settings.speechEngine == SpeechRecognitionEngine::Whisper;
    Logger::recording().info("音声エンジン: %s",
                             whisper ? QStringLiteral("Whisper (quillory-whisper)")
                                     : QStringLiteral("システム音声認識 (PocketSphinx)"));
    // Inline typing left over from an earlier dictation must not leak into this one.
    textInputManager_.resetStreamingState();
    // Numbered before the recogniser starts: the Whisper recogniser tags its results with it.
    ++currentDictation_;
    audioHeard_ = false;
    const bool started = whisper ? startWhisperRecording() : startSystemRecognizerRecording();
    if (!started)
        return;
    activeEngine_ = settings.speechEngine;

    if (settings.playSoundOnStart)
        desktop_.playSound(kStartSound);
    if (settings.muteBackgroundAudio)
        backgroundAudioMute_.mute();
    if (whisper)
        return;

    const StreamingMode mode = settings.streamingMode;
    Logger::recording().info("ストリーミング初期化: mode=%s", rawValue(mode));
    if (mode == StreamingMode::Floating) {
        Logger::recording().info("フローティングストリーミング開始");
        emit llmStreamingStarted();
    } else if (mode == StreamingMode::Inline) {
        Logger::recording().info("インラインストリーミング開始");
        textInputManager_.startInlineStreaming();
    }
}

bool RecordingCoordinator::startSystemRecognizerRecording() {
    const bool speechAuthorized = desktop_.isSpeechRecognitionAuthorized();
    const bool microphoneAuthorized = desktop_.isMicrophoneAuthorized();
    if (!speechAuthorized || !microphoneAuthorized) {
        Logger::permission().error("権限がありません - 音声認識: %{bool}d, マイク: %{bool}d",
                                   speechAuthorized, microphoneAuthorized);
        emit recordingBlocked(microphoneAuthorized ? RecordingRefusal::noRecognitionModel
                                                   : RecordingRefusal::microphoneUnavailable);
        return false;
    }
    if (!state_.startRecording()) {
        Logger::recording().error("状態遷移に失敗しました");
        return false;
    }
    historyWriter_.captureContext();
    Logger::recording().info("システム音声認識の録音を開始します");
    speechRecognizer_.startRecording();
    startEscapeKeyMonitoring();
    return true;
}

bool RecordingCoordinator::startWhisperRecording() {
    if (!desktop_.isMicrophoneAuthorized()) {
        Logger::permission().error("マイクの権限がありません");
        emit recordingBlocked(RecordingRefusal::microphoneUnavailable);
        return false;
    }
    if (!whisperRecognizer_.isModelLoaded()) {
        Logger::whisper().error("Whisperモデルが読み込まれていません");
        return false;
    }
    if (!state_.startRecording()) {
        Logger::recording().error("状態遷移に失敗しました");
        return false;
    }
    historyWriter_.captureContext();
    Logger::recording().info("Whisper録音を開始します（バッチ処理）");
    whisperRecognizer_.startRecording(currentDictation_);
    startEscapeKeyMonitoring();
    return true;
}

void RecordingCoordinator::startEscapeKeyMonitoring() {
    desktop_.startEscapeMonitoring(
        [this] { onMain([](RecordingCoordinator& c) { c.cancelRecording(); }); });
}

void RecordingCoordinator::stopRecording() {
    if (state_.phase() != RecordingPhase::Recording) {
        Logger::recording().debug("録音中ではありません");
        return;
    }
    Logger::recording().info("録音を停止します");
    desktop_.stopEscapeMonitoring();
    backgroundAudioMute_.restore();
    if (activeEngine_ == SpeechRecognitionEngine::Whisper) {
        const bool wasRecording = whisperRecognizer_.isRecording();
        state_.startProcessing();
        emit recognizedTextUpdated(QStringLiteral("文字起こし中..."));
        whisperRecognizer_.stopRecording();
        if (!wasRecording)
            finishAsEmpty();
    } else {
        state_.startProcessing();
        emit recognizedTextUpdated(QStringLiteral("認識結果を待機中..."));
        // The recogniser delivers a final text even when it had ended the recording by itself.
        speechRecognizer_.stopRecording();
    }
}

void RecordingCoordinator::finishAsEmpty() {
    // Nothing was recorded, so no text or error will follow: end the dictation like an empty
    // text instead of leaving it in processing.
    const std::uint64_t dictation = currentDictation_;
    onMain([dictation](RecordingCoordinator& c) {
        if (c.currentDictation_ == dictation && c.state_.phase() == RecordingPhase::Processing)
            c.handleFinalText(QString(), c.activeEngine_ == SpeechRecognitionEngine::Whisper,
                              dictation);
    });
}

void RecordingCoordinator::cancelRecording() {
    Logger::recording().info("録音をキャンセルします");
    desktop_.stopEscapeMonitoring();
    backgroundAudioMute_.restore();
    // The rewrite streaming goes first: it types back its base text, which the inline cancel
    // then erases together with the rest, so nothing is typed twice.
    if (textInputManager_.isLLMStreaming())
        textInputManager_.cancelLLMStreaming();
    if (textInputManager_.isStreaming())
        textInputManager_.cancelInlineStreaming();
    const AppSettings settings = settingsManager_.settings();
    if (settings.streamingMode == StreamingMode::Floating)
        emit llmStreamingEnded();
    if (state_.phase() != RecordingPhase::Idle)
        cancelledDictations_.insert(currentDictation_);
    if (state_.phase() == RecordingPhase::Recording) {
        if (activeEngine_ == SpeechRecognitionEngine::Whisper)
            whisperRecognizer_.cancelRecording();
        else
            speechRecognizer_.stopRecording();
        if (settings.playSoundOnCancel)
            desktop_.playSound(kCancelSound);
    }
    textInsertion_.cancel();
    state_.cancel();
}

void RecordingCoordinator::shutdown() {
    backgroundAudioMute_.restore();
}

bool RecordingCoordinator::saveDictationInFlight(std::chrono::milliseconds bound) {
    ending_ = true;
    saveInterruptedRewrites();
    // A recording still running (a hands-free one, or one whose release the main thread has not
    // had the time to handle) ends here as at a stop: what was said goes to the history.
    if (state_.phase() == RecordingPhase::Recording) {
        Logger::recording().info("終了処理中のため、録音を停止してテキストを履歴へ保存します");
        stopRecording();
    }
    if (!hasTextInFlight())
        return true;
    // The event loop has stopped: the recogniser's reports come through the main thread's tasks,
    // which run here until the text has been handed to the history.
    Logger::recording().info("終了前に認識中の録音のテキストを待ちます");
    if (MainThread::scheduler().runTasksUntil([this] { return !hasTextInFlight(); }, bound))
        return true;
    saveRecognizedSoFar();
    return false;
}

void RecordingCoordinator::saveRecognizedSoFar() {
    // The streaming recogniser has shown the words it heard so far: they are kept rather than
    // the whole dictation lost. The Whisper recogniser has none before its transcription ends.
    const QString heard = state_.recognizedText().trimmed();
    if (pipelinesQueued_ > 0 || activeEngine_ == SpeechRecognitionEngine::Whisper ||
        heard.isEmpty()) {
        Logger::recording().error(
            "終了までに認識が終わらなかったため、録音のテキストを保存できません");
        return;
    }
    Logger::recording().error(
        "終了までに認識が終わらなかったため、途中まで認識したテキストを履歴へ保存します");
    // Its final text, should it still come, is not saved a second time.
    cancelledDictations_.insert(currentDictation_);
    historyWriter_.save(replacements_.applyReplacements(heard), heard);
}

bool RecordingCoordinator::hasTextInFlight() const {
    return pipelinesQueued_ > 0 ||
           (state_.phase() == RecordingPhase::Processing && textArrived_ != currentDictation_ &&
            !isCancelled(currentDictation_));
}

void RecordingCoordinator::saveInterruptedRewrites() {
    for (const auto& [rewrite, texts] : std::exchange(rewriting_, {})) {
        if (isCancelled(texts.dictation))
            continue;
        Logger::recording().info("終了処理中のため、カスタム指示の結果を待たずに履歴へ保存します");
        historyWriter_.save(texts.replaced, texts.recognized);
    }
}

bool RecordingCoordinator::waitForHistorySaves(std::chrono::milliseconds bound) {
    return historyWriter_.waitForSaves(bound);
}

void RecordingCoordinator::handleError(const QString& description,
                                       std::optional<QString> userVisible) {
    Logger::recording().error("録音エラー: %s", description);
    const bool finishedDictationLost =
        state_.phase() == RecordingPhase::Processing && !isCancelled(currentDictation_);
    // Whatever the failed dictation still delivers must not be inserted after it ended.
    if (state_.phase() != RecordingPhase::Idle)
        cancelledDictations_.insert(currentDictation_);
    desktop_.stopEscapeMonitoring();
    backgroundAudioMute_.restore();
    if (settingsManager_.settings().streamingMode == StreamingMode::Floating)
        emit llmStreamingEnded();
    forceCleanupAllRecognizers();
    state_.handleError(description);
    if (userVisible && finishedDictationLost && !ending_)
        emit dictationFailed(*userVisible);
}

void RecordingCoordinator::handleRecognizerError(const QString& description,
                                                 std::optional<QString> userVisible,
                                                 std::optional<QString> refusal) {
    // A recording whose start failed was never under way: the pill says why, as for a start
    // refused before recording.
    const bool refusedStart = refusal && state_.phase() == RecordingPhase::Recording;
    handleError(description, std::move(userVisible));
    if (refusedStart && !ending_)
        emit recordingBlocked(*refusal);
}

void RecordingCoordinator::forceCleanupAllRecognizers() {
    Logger::recording().info("すべての認識エンジンを強制クリーンアップします");
    speechRecognizer_.forceCleanup();
    whisperRecognizer_.forceCleanup();
    desktop_.stopEscapeMonitoring();
}

void RecordingCoordinator::ensureCleanState() {
    if (speechRecognizer_.isRecording()) {
        Logger::recording().error("状態不整合を検出: state.phase=idle だが "
                                  "SpeechRecognizer.isRecording=true。クリーンアップします");
        speechRecognizer_.forceCleanup();
    }
    if (whisperRecognizer_.isRecording()) {
        Logger::recording().error("状態不整合を検出: state.phase=idle だが "
                                  "WhisperRecognizer.isRecording=true。クリーンアップします");
        whisperRecognizer_.forceCleanup();
    }
}

void RecordingCoordinator::loadWhisperModel(std::function<void(std::optional<QString>)> done) {
    const AppSettings settings = settingsManager_.settings();
    const WhisperModel model = settings.whisperModel;
    const std::optional<QString> language = settings.whisperLanguageCode();
    Logger::whisper().info("Whisperモデルを読み込み中: %s, 言語: %s", variantName(model),
                           language.value_or(QStringLiteral("auto")));
    std::weak_ptr<int> alive = alive_;
    whisperRecognizer_.loadModel(
        model, language, [this, alive, done = std::move(done)](std::optional<QString> failure) {
            // Without a model a Whisper dictation cannot finish; one of the system recogniser
            // has nothing to do with the model and goes on.
            if (failure && alive.lock() && state_.phase() != RecordingPhase::Idle &&
                activeEngine_ == SpeechRecognitionEngine::Whisper)
                handleError(*failure);
            if (done)
                done(std::move(failure));
        });
}

void RecordingCoordinator::handleTextUpdate(const QString& text) {
    state_.setRecognizedText(text);
    emit recognizedTextUpdated(text);
    const StreamingMode mode = settingsManager_.settings().streamingMode;
    if (mode == StreamingMode::Floating) {
        emit llmStreamingTextUpdated(text);
    } else if (mode == StreamingMode::Inline) {
        textInputManager_.updateStreamingText(text);
    }
}

void RecordingCoordinator::handleAudioLevelUpdate(float level) {
    float clamped = level;
    if (std::isnan(clamped) || clamped < 0.0f)
        clamped = 0.0f;
    else if (clamped > 1.0f)
        clamped = 1.0f;
    state_.setAudioLevel(clamped);
    // Every captured buffer reports a level, silence included.
    if (state_.phase() != RecordingPhase::Idle)
        audioHeard_ = true;
    emit audioLevelUpdated(level);
}

void RecordingCoordinator::handleFinalText(const QString& text, bool fromWhisper,
                                           std::uint64_t dictation) {
    const Logger& log = fromWhisper ? Logger::whisper() : Logger::recognition();
    if (isStale(dictation)) {
        log.debug("終了した録音の認識結果を破棄しました");
        return;
    }
    textArrived_ = dictation;
    log.info(fromWhisper ? "Whisper認識テキスト: %s" : "システム音声認識テキスト: %s",
             Private(text));
    log.info("テキスト長: %ld, 現在の状態: %s", UserText::length(text), toString(state_.phase()));
    if (fromWhisper && state_.phase() != RecordingPhase::Processing)
        log.error("予期しない状態: 文字起こし完了時の状態が processing ではありません: %s",
                  toString(state_.phase()));

    state_.setRecognizedText(text);
    emit recognizedTextUpdated(text);
    const QString trimmed = text.trimmed();
    if (fromWhisper)
        log.info("トリム後テキスト長: %ld", UserText::length(trimmed));
    if (trimmed.isEmpty()) {
        if (fromWhisper)
            log.info("テキストが空のためスキップ");
        else
            log.debug("テキストが空です");
        if (settingsManager_.settings().streamingMode == StreamingMode::Floating)
            emit llmStreamingEnded();
        state_.complete();
        // Audio came but no word: the user is told rather than left to wonder whether the
        // dictation happened at all (that its microphone cut it off, if it did).
        if (audioHeard_ && !ending_ && !notices_.isCutOff(dictation)) {
            Logger::recording().error("録音した音声からテキストを認識できませんでした");
            emit dictationFailed(noTextReason);
        }
        return;
    }
    ++pipelinesQueued_;
    onMain([dictation, trimmed](RecordingCoordinator& c) {
        --c.pipelinesQueued_;
        c.runPipeline(dictation, trimmed);
    });
}

bool RecordingCoordinator::isCancelled(std::uint64_t dictation) const {
    return cancelledDictations_.contains(dictation);
}

bool RecordingCoordinator::isStale(std::uint64_t dictation) const {
    return dictation != currentDictation_ || isCancelled(dictation);
}

void RecordingCoordinator::runPipeline(std::uint64_t dictation, const QString& trimmed) {
    const QString replaced = replacements_.applyReplacements(trimmed);
    if (replaced != trimmed)
        Logger::recognition().info("置換処理を適用しました");
    if (ending_) {
        // The program ends: no rewrite is started and nothing is typed into the desktop.
        if (isCancelled(dictation))
            return;
        Logger::recording().info("終了処理中のため、テキストを入力せずに履歴へ保存します");
        historyWriter_.save(replaced, trimmed);
        return;
    }

    const std::uint64_t rewrite = ++lastRewrite_;
    rewriting_[rewrite] = Rewriting{dictation, trimmed, replaced};
    customInstructions_.apply(
        dictation, replaced, [this, dictation, rewrite, trimmed](QString finalText) {
            // At the end of the program a rewrite still running is not waited for: its dictation
            // has been saved as replaced already.
            if (rewriting_.erase(rewrite) == 0)
                return;
            if (isCancelled(dictation)) {
                Logger::recording().info("キャンセルされた録音のテキストを破棄しました");
                return;
            }
            historyWriter_.save(finalText, trimmed);
            Logger::input().info("テキストを入力: %s", Private(finalText));
            textInsertion_.insert(finalText);
        });
}

} // namespace quillory
