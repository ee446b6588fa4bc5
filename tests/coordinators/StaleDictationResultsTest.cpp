// Results that arrive for a dictation that was cancelled, failed or replaced are dropped.

#include "coordinators/RecordingCoordinatorTest.h"

namespace quillory::test {
namespace {

TEST_F(RecordingCoordinatorTest, ACancelledDictationDeliversNothing) {
    // Escape during a system-recogniser recording: its final text still arrives.
    coordinator.startRecording();
    coordinator.cancelRecording();
    journal.calls.clear();
    deliverFinal("消えるはずのテキスト");
    BackgroundTask::waitForAll();
    EXPECT_TRUE(journal.calls.isEmpty());
    EXPECT_TRUE(history.snapshot().empty());

    // The next dictation is delivered as usual.
    dictate("届くテキスト");
    EXPECT_TRUE(journal.contains("input.text 届くテキスト"));
}

// A Whisper dictation cancelled while it is transcribed, then a second one started before the
// transcription of the first reports: whatever the first reports touches nothing of the second.
TEST_F(RecordingCoordinatorTest, LateResultsOfACancelledWhisperDictationAreDropped) {
    struct Case {
        const char* name;
        std::function<void(FakeWhisperRecognizer&, std::uint64_t)> report;
    };
    const Case cases[] = {
        {"text", [](FakeWhisperRecognizer& w,
                    std::uint64_t first) { emit w.transcriptionCompleted(first, "取り消した文"); }},
        {"empty", [](FakeWhisperRecognizer& w,
                     std::uint64_t first) { emit w.transcriptionCompleted(first, "  "); }},
        {"error", [](FakeWhisperRecognizer& w,
                     std::uint64_t first) { w.reportError(first, "文字起こしに失敗しました"); }},
    };
    useWhisper();
    configure([](AppSettings& s) { s.muteBackgroundAudio = true; });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        coordinator.cancelRecording();
        desktop.muted = false;
        coordinator.startRecording();
        coordinator.stopRecording();
        const std::uint64_t first = whisper.lastDictation;
        coordinator.cancelRecording(); // the pill's cancel while processing
        coordinator.startRecording();
        ASSERT_NE(whisper.lastDictation, first);
        journal.calls.clear();
        logs.clear();

        c.report(whisper, first);
        scheduler.runPending();
        BackgroundTask::waitForAll();
        EXPECT_TRUE(journal.calls.isEmpty()) << journal.calls.join(", ").toStdString();
        EXPECT_EQ(state.phase(), RecordingPhase::Recording);
        EXPECT_TRUE(whisper.recording);
        EXPECT_TRUE(desktop.muted);
        EXPECT_TRUE(static_cast<bool>(desktop.escapeHandler));
        EXPECT_TRUE(history.snapshot().empty());
        EXPECT_FALSE(
            logs.contains("Recording", LogLevel::Error, "録音エラー: 文字起こしに失敗しました"));
    }

    // The second dictation's own text still goes through.
    coordinator.stopRecording();
    deliverFinal("二つ目の文");
    BackgroundTask::waitForAll();
    EXPECT_TRUE(journal.contains("input.text 二つ目の文"));
    ASSERT_EQ(history.snapshot().size(), 1u);
    EXPECT_EQ(history.snapshot()[0].text, "二つ目の文");
}

TEST_F(RecordingCoordinatorTest, TextOfAWhisperDictationThatFailedIsDropped) {
    useWhisper();
    coordinator.startRecording();
    coordinator.stopRecording();
    const std::uint64_t dictation = whisper.lastDictation;
    whisper.reportError(dictation, "録音に失敗しました");
    scheduler.runPending();
    ASSERT_EQ(state.phase(), RecordingPhase::Idle);
    journal.calls.clear();
    emit whisper.transcriptionCompleted(dictation, "遅れて届いた文");
    scheduler.runPending();
    BackgroundTask::waitForAll();
    EXPECT_TRUE(journal.calls.isEmpty());
    EXPECT_TRUE(history.snapshot().empty());
}

TEST_F(RecordingCoordinatorTest, AFailedModelLoadEndsOnlyAWhisperDictation) {
    // A system-recogniser dictation goes on and delivers its text.
    coordinator.startRecording();
    coordinator.loadWhisperModel();
    whisper.loadDone(QString("モデルを読み込めませんでした"));
    scheduler.runPending();
    EXPECT_EQ(state.phase(), RecordingPhase::Recording);
    EXPECT_FALSE(journal.contains("speech.forceCleanup"));
    coordinator.stopRecording();
    deliverFinal("続く文");
    BackgroundTask::waitForAll();
    EXPECT_TRUE(journal.contains("input.text 続く文"));
    EXPECT_EQ(history.snapshot().size(), 1u);

    // A Whisper dictation cannot finish without its model: it ends.
    useWhisper();
    coordinator.startRecording();
    coordinator.loadWhisperModel();
    whisper.loadDone(QString("モデルを読み込めませんでした"));
    scheduler.runPending();
    EXPECT_EQ(state.phase(), RecordingPhase::Idle);
    EXPECT_TRUE(
        logs.contains("Recording", LogLevel::Error, "録音エラー: モデルを読み込めませんでした"));
}

} // namespace
} // namespace quillory::test
