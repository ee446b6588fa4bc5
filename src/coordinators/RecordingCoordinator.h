#pragma once

#include "coordinators/BackgroundAudioMute.h"
#include "coordinators/CustomInstructionsStage.h"
#include "coordinators/DesktopPort.h"
#include "coordinators/DictationHistoryWriter.h"
#include "coordinators/DictationNotices.h"
#include "coordinators/HistoryPort.h"
#include "coordinators/ReplacementRulesPort.h"
#include "coordinators/SpeechRecognizerPort.h"
#include "coordinators/TextInputPort.h"
#include "coordinators/TextInsertion.h"
#include "coordinators/TextRewritePort.h"
#include "coordinators/WhisperRecognizerPort.h"
#include "models/SpeechRecognitionEngine.h"
#include "models/StreamingMode.h"
#include "state/RecordingPhase.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>

namespace quillory {

class RecordingState;
class SettingsManager;

// Drives one dictation from the request to record to the inserted text: refusals, permission
// checks, the recogniser of the chosen engine, the Escape key, sounds and muting, streaming, and
// after the final text the post-processing, the history save and the insertion with its
// watchdog. Main thread only; reports from other threads are moved there first.
class RecordingCoordinator : public QObject {
    Q_OBJECT
public:
    RecordingCoordinator(RecordingState& state, SpeechRecognizerPort& speechRecognizer,
                         WhisperRecognizerPort& whisperRecognizer, TextInputPort& textInputManager,
                         SettingsManager& settingsManager, ReplacementRulesPort& replacements,
                         TextRewritePort& rewrite, HistoryPort& historyManager,
                         DesktopPort& desktop);
    ~RecordingCoordinator() override;
    RecordingCoordinator(const RecordingCoordinator&) = delete;
    RecordingCoordinator& operator=(const RecordingCoordinator&) = delete;

    void startRecording();
    void stopRecording();
    void cancelRecording();
    // Loads the Whisper model of the settings; `done` gets the failure's description or none.
    void loadWhisperModel(std::function<void(std::optional<QString>)> done = {});
    // Undoes what a running dictation did to the desktop (the output mute); called at quit.
    void shutdown();
    // At quit, before the recognisers are stopped: from now on no recording starts and no text
    // is typed. A recording still running is stopped. Waits, at most `bound`, for the text of a
    // dictation still being recognised or transcribed and saves it to the history,
    // post-processed by the replacement rules; a
    // rewrite by the custom instructions still running is not waited for, its dictation is saved
    // as replaced. False when a text did not come in time; the streaming recogniser's partial
    // text, if there is one, is then saved in its place.
    bool saveDictationInFlight(std::chrono::milliseconds bound);
    // At quit: waits, at most `bound`, for the history saves of finished dictations; false when
    // some are still outstanding.
    bool waitForHistorySaves(std::chrono::milliseconds bound);

    static constexpr double inputTimeoutSeconds = TextInsertion::timeoutSeconds;
    static constexpr double rewritePreviewInterval = CustomInstructionsStage::previewInterval;
    // What the pill says when a dictation is lost because its recognition did not finish in
    // time; short enough for the pill.
    static const QString recognitionTimeoutReason;
    // What the pill says when a dictation whose audio was captured gives no text.
    static const QString noTextReason;

signals:
    // A finished recording ended without its text for a reason the user should see; `reason` is
    // short enough for the pill. Main thread, after the phase has returned to idle.
    void dictationFailed(const QString& reason);
    // The text, or its rest, was not typed or pasted: another program held the keyboard, the
    // user kept a modifier down, a key could not be made, or the delivery stopped making progress
    // and was stopped; it stays on the clipboard and in the history. `reason` is short enough for
    // the pill. Main thread, after the phase has returned to idle; also for paste-last outside a
    // dictation.
    void keyboardHeld(const QString& reason);
    // The microphone stopped midway through a recording, which then ended as at a stop: what was
    // heard until then went the usual way. `reason` is short enough for the pill. Main thread,
    // after the phase has returned to idle.
    void recordingCutOff(const QString& reason);
    // A text could not be stored in the history, the first of a spell of such saves (told again
    // once a save has succeeded and another fails). `reason` is short enough for the pill. Main
    // thread, while the phase is idle.
    void historyUnsaved(const QString& reason);

signals:
    // Every transition of the recording state, before it is stored: RecordingState::phase()
    // still reads the phase it leaves.
    void phaseAboutToChange(RecordingPhase phase);
    // The raw level the recogniser reported (the state keeps it clamped to 0...1).
    void audioLevelUpdated(float level);
    // Partial and final recognised text, and the status texts shown while processing.
    void recognizedTextUpdated(const QString& text);
    // A start refused, before recording or by the recogniser's start, with the short reason the
    // pill shows (RecordingRefusal's, or why the Whisper model is not there yet).
    void recordingBlocked(const QString& reason);
    // The rewrite streamed to the pill: started, the whole answer so far, ended.
    void llmStreamingStarted();
    void llmStreamingTextUpdated(const QString& text);
    void llmStreamingEnded();
    // The text input reported the dictation's text delivered, just before the state goes idle.
    void recognitionCompleted();

private:
    void connectSystemRecognizer();
    void connectWhisperRecognizer();
    void setupStageCallbacks();
    void observeStateChanges();
    // Runs `reaction` on the main thread if this coordinator still exists then.
    void onMain(std::function<void(RecordingCoordinator&)> reaction);

    bool startSystemRecognizerRecording();
    bool startWhisperRecording();
    void startEscapeKeyMonitoring();
    // `userVisible`: the failure loses a dictation the user finished, and dictationFailed tells
    // the user so with that reason.
    void handleError(const QString& description, std::optional<QString> userVisible = {});
    // A recogniser's error; `refusal`: what the pill says when it kept the recording from
    // starting.
    void handleRecognizerError(const QString& description, std::optional<QString> userVisible,
                               std::optional<QString> refusal);
    void forceCleanupAllRecognizers();
    void ensureCleanState();

    // The microphone of `dictation` stopped delivering audio.
    void handleCaptureFailure(const QString& description, std::uint64_t dictation);

    void handleTextUpdate(const QString& text);
    void handleAudioLevelUpdate(float level);
    void handleFinalText(const QString& text, bool fromWhisper, std::uint64_t dictation);
    void runPipeline(std::uint64_t dictation, const QString& trimmed);
    // Whether a stopped dictation still owes its final text, or one that came still waits for
    // the pipeline to take it.
    bool hasTextInFlight() const;
    // At the end: saves the dictations whose rewrite still runs, as replaced.
    void saveInterruptedRewrites();
    // At the end, when the text in flight did not come in time: saves the partial text of the
    // streaming recogniser, if it showed any.
    void saveRecognizedSoFar();
    bool isCancelled(std::uint64_t dictation) const;
    // Whether a result of `dictation` comes too late: it was cancelled, failed or replaced.
    bool isStale(std::uint64_t dictation) const;
    void finishAsEmpty();

    RecordingState& state_;
    SpeechRecognizerPort& speechRecognizer_;
    WhisperRecognizerPort& whisperRecognizer_;
    TextInputPort& textInputManager_;
    SettingsManager& settingsManager_;
    ReplacementRulesPort& replacements_;
    DesktopPort& desktop_;

    BackgroundAudioMute backgroundAudioMute_;
    DictationHistoryWriter historyWriter_;
    CustomInstructionsStage customInstructions_;
    TextInsertion textInsertion_;
    DictationNotices notices_;
    // The engine the current recording was started with: stop and cancel address that one even
    // when the setting changes meanwhile.
    SpeechRecognitionEngine activeEngine_ = SpeechRecognitionEngine::SystemRecognizer;
    // Every dictation gets a number; whatever belongs to a cancelled, failed or replaced one is
    // dropped.
    std::uint64_t currentDictation_ = 0;
    std::unordered_set<std::uint64_t> cancelledDictations_;
    // The last dictation whose final text arrived, and the texts that wait for the pipeline.
    std::uint64_t textArrived_ = 0;
    int pipelinesQueued_ = 0;
    // The rewrites that run, by number: their dictation, its recognised text and the text as
    // replaced.
    struct Rewriting {
        std::uint64_t dictation;
        QString recognized;
        QString replaced;
    };
    std::unordered_map<std::uint64_t, Rewriting> rewriting_;
    std::uint64_t lastRewrite_ = 0;
    // The program is ending: texts go to the history only.
    bool ending_ = false;
    // The recogniser reported captured audio since the current dictation started.
    bool audioHeard_ = false;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

} // namespace quillory
