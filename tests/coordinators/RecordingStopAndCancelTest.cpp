// Stopping and cancelling a recording, by the user, the Escape key or a recogniser error.

#include "coordinators/RecordingCoordinatorTest.h"

namespace quillory::test {
namespace {

// Each failure the coordinator tells the user, with the phase it is told in.
void collectFailuresTold(RecordingCoordinator& coordinator, const RecordingState& state,
                         QStringList& told) {
    // The phase is read when the failure is emitted, so each entry shows the phase the user was
    // told in. The lambda keeps references, so state and the list must outlive the connection.
    QObject::connect(
        &coordinator, &RecordingCoordinator::dictationFailed,
        [&state, &told](const QString& reason) { told << reason + " " + toString(state.phase()); });
}

// A stop first ends the Escape monitor and the mute, then switches to processing and shows the
// engine's waiting text; the recognizer is stopped last.
TEST_F(RecordingCoordinatorTest, StopMovesToProcessingWithTheEnginesStatusText) {
    struct Case {
        SpeechRecognitionEngine engine;
        QStringList expected;
    };
    const Case cases[] = {
        {SpeechRecognitionEngine::SystemRecognizer,
         {"escape.stop", "unmute", "phase processing", "text 認識結果を待機中...", "speech.stop"}},
        {SpeechRecognitionEngine::Whisper,
         {"escape.stop", "unmute", "phase processing", "text 文字起こし中...", "whisper.stop"}},
    };
    for (const auto& c : cases) {
        configure([&](AppSettings& s) { s.speechEngine = c.engine; });
        // Returns the previous case's processing phase to Idle so the next start is not treated as
        // a start while busy.
        coordinator.cancelRecording();
        coordinator.startRecording();
        journal.calls.clear();
        coordinator.stopRecording();
        EXPECT_EQ(journal.calls, c.expected);
        EXPECT_EQ(state.phase(), RecordingPhase::Processing);
    }
}

// With nothing recording, a stop makes no call and only logs at debug level.
TEST_F(RecordingCoordinatorTest, StopOutsideRecordingChangesNothing) {
    coordinator.stopRecording();
    EXPECT_TRUE(journal.calls.isEmpty());
    EXPECT_TRUE(logs.contains("Recording", LogLevel::Debug, "録音中ではありません"));
}

TEST_F(RecordingCoordinatorTest, CancelPerEngineAndPhase) {
    struct Case {
        SpeechRecognitionEngine engine;
        bool stopFirst;
        QStringList expected;
    };
    // Cancelling while recording cancels Whisper but stops the system recognizer, then plays the
    // cancel sound before idle. In processing, the stop has already unmuted, so only the Escape
    // monitor is stopped.
    const Case cases[] = {
        {SpeechRecognitionEngine::Whisper,
         false,
         {"escape.stop", "unmute", "whisper.cancel", "sound Bottle", "phase idle"}},
        {SpeechRecognitionEngine::SystemRecognizer,
         false,
         {"escape.stop", "unmute", "speech.stop", "sound Bottle", "phase idle"}},
        // While processing no recogniser is touched and no sound plays.
        {SpeechRecognitionEngine::SystemRecognizer, true, {"escape.stop", "phase idle"}},
    };
    for (const auto& c : cases) {
        configure([&](AppSettings& s) { s.speechEngine = c.engine; });
        coordinator.cancelRecording();
        desktop.muted = false;
        coordinator.startRecording();
        if (c.stopFirst)
            coordinator.stopRecording();
        journal.calls.clear();
        coordinator.cancelRecording();
        EXPECT_EQ(journal.calls, c.expected);
        EXPECT_EQ(state.phase(), RecordingPhase::Idle);
    }
}

// The Escape press only queues the cancel on the main thread, so the phase is still Recording
// until the scheduler runs.
TEST_F(RecordingCoordinatorTest, EscapeCancelsThroughTheMainThread) {
    useWhisper();
    coordinator.startRecording();
    desktop.pressEscape();
    EXPECT_EQ(state.phase(), RecordingPhase::Recording);
    scheduler.runPending();
    EXPECT_EQ(state.phase(), RecordingPhase::Idle);
    EXPECT_TRUE(journal.contains("whisper.cancel"));
}

// A cancel from Idle still ends the Floating streaming card, but there is no unmute since nothing
// was muted.
TEST_F(RecordingCoordinatorTest, FloatingModeEndsTheStreamingCardOnEveryCancel) {
    configure([](AppSettings& s) { s.streamingMode = StreamingMode::Floating; });
    coordinator.cancelRecording();
    EXPECT_EQ(journal.calls, (QStringList{"escape.stop", "pill.streamEnd", "phase idle"}));
}

// The error is handled on the scheduler. It first stops Escape, unmutes and ends the card, then
// force-cleans both recognizers and stops Escape a second time before idle.
TEST_F(RecordingCoordinatorTest, RecognizerErrorReturnsToIdle) {
    configure([](AppSettings& s) { s.streamingMode = StreamingMode::Floating; });
    coordinator.startRecording();
    journal.calls.clear();
    emit speech.errorOccurred(QuilloryError::recognitionNotAvailable());
    scheduler.runPending();
    EXPECT_EQ(journal.calls,
              (QStringList{"escape.stop", "unmute", "pill.streamEnd", "speech.forceCleanup",
                           "whisper.forceCleanup", "escape.stop", "phase idle"}));
    EXPECT_TRUE(
        logs.contains("Recording", LogLevel::Error, "録音エラー: 音声認識が利用できません"));
}

// A recognition that timed out has lost a dictation the user finished: that one failure is told
// to the user, once the phase is idle again; one the user cancelled is not.
TEST_F(RecordingCoordinatorTest, OnlyALostDictationIsToldToTheUser) {
    struct Case {
        const char* name;
        AnyError error;
        bool cancelled;
        bool told;
    };
    // Only a timeout after a completed stop counts as a lost dictation; other errors, and a
    // timeout after a cancel, are only logged.
    const std::vector<Case> cases = {
        {"timeout after the stop", QuilloryError::recognitionTimeout(), false, true},
        {"other failure after the stop", QuilloryError::recognitionNotAvailable(), false, false},
        {"timeout after a cancel", QuilloryError::recognitionTimeout(), true, false},
    };
    QStringList told;
    collectFailuresTold(coordinator, state, told);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        told.clear();
        coordinator.startRecording();
        coordinator.stopRecording();
        if (c.cancelled)
            coordinator.cancelRecording();
        emit speech.errorOccurred(c.error);
        scheduler.runPending();
        EXPECT_EQ(state.phase(), RecordingPhase::Idle);
        EXPECT_EQ(told, c.told ? QStringList{"認識タイムアウト idle"} : QStringList{});
        // Every case logs the error's description, told or not.
        EXPECT_TRUE(logs.contains("Recording", LogLevel::Error,
                                  "録音エラー: " + c.error.localizedDescription()));
    }
}

// A dictation whose audio was captured but gave no word is not left to end silently: the pill
// is told, once the phase is idle again, and the log says why. Without any audio (the capture
// never delivered) or after a cancel nothing is told.
TEST_F(RecordingCoordinatorTest, CapturedAudioThatGivesNoTextIsTold) {
    struct Case {
        const char* name;
        SpeechRecognitionEngine engine;
        // Levels are only counted here, never weighed: the silence case reports level 0 twice and
        // is still told, while zero reports tell nothing.
        int buffers; // audio buffers the recogniser reported, each at `level`
        float level;
        QString text;
        bool cancelled;
        bool told;
    };
    using E = SpeechRecognitionEngine;
    const std::vector<Case> cases = {
        {"system recogniser, no word", E::SystemRecognizer, 3, 0.4f, "", false, true},
        {"whisper, blank text", E::Whisper, 1, 0.4f, " \n", false, true},
        {"silence only, still audio", E::SystemRecognizer, 2, 0.0f, "", false, true},
        {"no audio at all", E::SystemRecognizer, 0, 0.0f, "", false, false},
        {"words", E::SystemRecognizer, 3, 0.4f, "hello", false, false},
        {"cancelled", E::SystemRecognizer, 3, 0.4f, "", true, false},
    };
    QStringList told;
    collectFailuresTold(coordinator, state, told);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        told.clear();
        logs.clear();
        configure([&](AppSettings& s) { s.speechEngine = c.engine; });
        coordinator.startRecording();
        for (int i = 0; i < c.buffers; ++i) {
            if (c.engine == E::Whisper)
                emit whisper.audioLevelUpdated(c.level);
            else
                emit speech.audioLevelUpdated(c.level);
        }
        // Level reports from the fakes reach the coordinator through the scheduler, so they are
        // run before the stop.
        scheduler.runPending();
        coordinator.stopRecording();
        if (c.cancelled)
            coordinator.cancelRecording();
        deliverFinal(c.text);
        scheduler.runPending();
        EXPECT_EQ(state.phase(), RecordingPhase::Idle);
        EXPECT_EQ(told, c.told ? QStringList{"認識結果なし idle"} : QStringList{});
        // The error log appears exactly when the pill is told.
        EXPECT_EQ(logs.contains("Recording", LogLevel::Error,
                                "録音した音声からテキストを認識できませんでした"),
                  c.told);
    }
}

// The engine is fixed when the recording starts: after switching to Whisper, the stop still goes
// to the system recognizer, and a Whisper recording is cancelled through Whisper after switching
// back.
TEST_F(RecordingCoordinatorTest, StopAndCancelAddressTheEngineTheRecordingStartedWith) {
    coordinator.startRecording();
    useWhisper();
    coordinator.stopRecording();
    EXPECT_TRUE(journal.contains("speech.stop"));
    EXPECT_FALSE(journal.contains("whisper.stop"));

    coordinator.cancelRecording();
    coordinator.startRecording();
    configure([](AppSettings& s) { s.speechEngine = SpeechRecognitionEngine::SystemRecognizer; });
    coordinator.cancelRecording();
    EXPECT_TRUE(journal.contains("whisper.cancel"));
}

TEST_F(RecordingCoordinatorTest, StopWithoutAnyRecordingFinishesAsEmptyText) {
    useWhisper();
    coordinator.startRecording();
    // With the fake no longer recording, the stop finishes on its own as empty text and reaches
    // Idle after the scheduler runs, without the sound that otherwise plays.
    whisper.recording = false; // the capture never got going
    coordinator.stopRecording();
    scheduler.runPending();
    EXPECT_EQ(state.phase(), RecordingPhase::Idle);
    EXPECT_FALSE(journal.contains("sound Funk"));
}

} // namespace
} // namespace quillory::test
