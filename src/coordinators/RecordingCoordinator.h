#pragma once

#include "coordinators/BackgroundAudioMute.h"
#include "coordinators/CustomInstructionsStage.h"
#include "coordinators/DesktopPort.h"
#include "coordinators/DictationHistoryWriter.h"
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
    // At quit: waits, at most `bound`, for the history saves of finished dictations; false when
    // some are still outstanding.
    bool waitForHistorySaves(std::chrono::milliseconds bound);

    static constexpr double inputTimeoutSeconds = TextInsertion::timeoutSeconds;
    static constexpr double rewritePreviewInterval = CustomInstructionsStage::previewInterval;

signals:
    // Every transition of the recording state, before it is stored: RecordingState::phase()
    // still reads the phase it leaves.
    void phaseAboutToChange(RecordingPhase phase);
    // The raw level the recogniser reported (the state keeps it clamped to 0...1).
    void audioLevelUpdated(float level);
    // Partial and final recognised text, and the status texts shown while processing.
    void recognizedTextUpdated(const QString& text);
    // A start refused before recording, with the short reason the pill shows.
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
    void handleError(const QString& description);
    void forceCleanupAllRecognizers();
    void ensureCleanState();

    void handleTextUpdate(const QString& text);
    void handleAudioLevelUpdate(float level);
    void handleFinalText(const QString& text, bool fromWhisper, std::uint64_t dictation);
    void runPipeline(std::uint64_t dictation, const QString& trimmed);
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
    // The engine the current recording was started with: stop and cancel address that one even
    // when the setting changes meanwhile.
    SpeechRecognitionEngine activeEngine_ = SpeechRecognitionEngine::SystemRecognizer;
    // Every dictation gets a number; whatever belongs to a cancelled, failed or replaced one is
    // dropped.
    std::uint64_t currentDictation_ = 0;
    std::unordered_set<std::uint64_t> cancelledDictations_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

} // namespace quillory
