// The program ending while a dictation is still being recognised: its text is waited for (within
// the end's bound, on the main thread's tasks) and saved to the history as a normal dictation
// would be, but nothing is typed and no new recording starts.

#include "coordinators/RecordingCoordinatorTest.h"

#include <QRegularExpression>

namespace quillory::test {
namespace {

constexpr std::chrono::milliseconds kBound{5000};

// A coordinator on fakes of its own beside the fixture's: the end comes once per coordinator.
struct EndingCoordinator {
    EndingCoordinator(SettingsManager& settings, FakePostProcessing& post, FakeDesktop& desktop)
        : speech(journal)
        , whisper(journal)
        , input(journal)
        , coordinator(state, speech, whisper, input, settings, post, post, history, desktop) {}

    Journal journal;
    FakeSpeechRecognizer speech;
    FakeWhisperRecognizer whisper;
    FakeTextInput input;
    FakeHistory history;
    RecordingState state;
    RecordingCoordinator coordinator;
};

TEST_F(RecordingCoordinatorTest, TheEndSavesTheTextOfADictationStillBeingRecognised) {
    struct Case {
        const char* name;
        SpeechRecognitionEngine engine;
        bool cancelled;
        double arrival; // seconds after the end begins; negative: no text comes
        bool inTime;
        bool saved;
    };
    using E = SpeechRecognitionEngine;
    const std::vector<Case> cases = {
        {"system recogniser", E::SystemRecognizer, false, 1.5, true, true},
        {"whisper transcription", E::Whisper, false, 4.0, true, true},
        {"text after the bound", E::SystemRecognizer, false, 6.0, false, false},
        {"no text at all", E::Whisper, false, -1, false, false},
        {"cancelled dictation", E::SystemRecognizer, true, 1.0, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EndingCoordinator fresh(settings, post, desktop);
        configure([&](AppSettings& s) { s.speechEngine = c.engine; });
        post.replacements = {{"hello", "HELLO"}};
        fresh.coordinator.startRecording();
        fresh.coordinator.stopRecording();
        if (c.cancelled)
            fresh.coordinator.cancelRecording();
        scheduler.runPending();
        if (c.arrival >= 0) {
            scheduler.postDelayed(Scheduler::seconds(c.arrival), [&] {
                if (c.engine == E::Whisper)
                    emit fresh.whisper.transcriptionCompleted(fresh.whisper.lastDictation,
                                                              QStringLiteral("hello world"));
                else
                    emit fresh.speech.recordingCompleted(QStringLiteral("hello world"));
            });
        }
        const auto began = scheduler.now();
        EXPECT_EQ(fresh.coordinator.saveDictationInFlight(kBound), c.inTime);
        const auto waited = scheduler.now() - began;
        if (c.inTime && !c.cancelled)
            EXPECT_EQ(waited, Scheduler::seconds(c.arrival)); // not a moment longer
        else if (!c.inTime)
            EXPECT_EQ(waited, kBound);
        else
            EXPECT_EQ(waited, Scheduler::Duration::zero());

        const auto saves = fresh.history.snapshot();
        ASSERT_EQ(saves.size(), c.saved ? 1u : 0u);
        if (c.saved) {
            EXPECT_EQ(saves[0].text, QStringLiteral("HELLO world"));
            EXPECT_EQ(saves[0].originalText, QStringLiteral("hello world"));
            EXPECT_EQ(saves[0].appContext, QStringLiteral("xterm"));
            EXPECT_TRUE(logs.contains("Recording", LogLevel::Info,
                                      "終了処理中のため、テキストを入力せずに履歴へ保存します"));
        }
        EXPECT_EQ(
            logs.contains("Recording", LogLevel::Error,
                          "終了までに認識が終わらなかったため、録音のテキストを保存できません"),
            !c.inTime);
        // Nothing typed, even by a text that comes later, and no new recording.
        scheduler.advanceSeconds(10);
        fresh.coordinator.startRecording();
        for (const QString& call : fresh.journal.calls)
            EXPECT_FALSE(call.startsWith("input.text") || call.startsWith("input.finish"))
                << call.toStdString();
        EXPECT_EQ(
            fresh.journal.calls.filter(QRegularExpression("^(speech|whisper)\\.start$")).size(), 1);
        logs.clear();
    }
}

// The streaming recogniser's final text does not come within the bound (a starved machine still
// decoding): the words it has shown so far are saved in its place rather than the dictation
// lost, and the final text, should it come after all, is not saved twice.
TEST_F(RecordingCoordinatorTest, TheEndKeepsTheWordsRecognisedSoFarWhenTheTextIsLate) {
    for (const QString& partial : {QStringLiteral("hello wor"), QString()}) {
        SCOPED_TRACE(partial.toStdString());
        EndingCoordinator fresh(settings, post, desktop);
        configure(
            [](AppSettings& s) { s.speechEngine = SpeechRecognitionEngine::SystemRecognizer; });
        post.replacements = {{"hello", "HELLO"}};
        fresh.coordinator.startRecording();
        if (!partial.isEmpty())
            emit fresh.speech.textUpdated(partial);
        scheduler.runPending();
        fresh.coordinator.stopRecording();
        scheduler.postDelayed(Scheduler::seconds(6), [&] {
            emit fresh.speech.recordingCompleted(QStringLiteral("hello world"));
        });

        EXPECT_FALSE(fresh.coordinator.saveDictationInFlight(kBound));
        const auto saves = fresh.history.snapshot();
        ASSERT_EQ(saves.size(), partial.isEmpty() ? 0u : 1u);
        if (!partial.isEmpty()) {
            EXPECT_EQ(saves[0].text, QStringLiteral("HELLO wor"));
            EXPECT_EQ(saves[0].originalText, QStringLiteral("hello wor"));
        }
        EXPECT_EQ(logs.contains("Recording", LogLevel::Error,
                                "終了までに認識が終わらなかったため、途中まで認識したテキストを"
                                "履歴へ保存します"),
                  !partial.isEmpty());
        if (!partial.isEmpty()) {
            scheduler.advanceSeconds(10); // the final text comes after all
            EXPECT_EQ(fresh.history.snapshot().size(), 1u);
        }
        EXPECT_EQ(
            logs.contains("Recording", LogLevel::Error,
                          "終了までに認識が終わらなかったため、録音のテキストを保存できません"),
            partial.isEmpty());
        logs.clear();
    }
}

// The end comes while a recording still runs (a hands-free one, or a release the starved main
// thread had not handled yet): it is stopped as the release would, and its text saved.
TEST_F(RecordingCoordinatorTest, TheEndStopsARecordingStillRunningAndSavesItsText) {
    for (const auto engine :
         {SpeechRecognitionEngine::SystemRecognizer, SpeechRecognitionEngine::Whisper}) {
        SCOPED_TRACE(static_cast<int>(engine));
        EndingCoordinator fresh(settings, post, desktop);
        configure([&](AppSettings& s) { s.speechEngine = engine; });
        post.replacements = {};
        fresh.coordinator.startRecording();
        scheduler.postDelayed(Scheduler::seconds(1), [&] {
            if (engine == SpeechRecognitionEngine::Whisper)
                emit fresh.whisper.transcriptionCompleted(fresh.whisper.lastDictation,
                                                          QStringLiteral("hello world"));
            else
                emit fresh.speech.recordingCompleted(QStringLiteral("hello world"));
        });

        EXPECT_TRUE(fresh.coordinator.saveDictationInFlight(kBound));
        EXPECT_TRUE(fresh.journal.contains(
            engine == SpeechRecognitionEngine::Whisper ? "whisper.stop" : "speech.stop"));
        const auto saves = fresh.history.snapshot();
        ASSERT_EQ(saves.size(), 1u);
        EXPECT_EQ(saves[0].text, QStringLiteral("hello world"));
        EXPECT_TRUE(logs.contains("Recording", LogLevel::Info,
                                  "終了処理中のため、録音を停止してテキストを履歴へ保存します"));
        logs.clear();
    }
}

// A rewrite by the custom instructions goes to a language model: the end does not wait for it
// and saves the dictation as the replacement rules left it; the rewrite's late answer is dropped.
TEST_F(RecordingCoordinatorTest, TheEndSavesADictationWhoseRewriteStillRunsAsReplaced) {
    post.replacements = {{"hello", "HELLO"}};
    post.rewrite = QStringLiteral("Rewritten.");
    post.autoFinish = false;
    coordinator.startRecording();
    coordinator.stopRecording();
    deliverFinal(QStringLiteral("hello world"));
    ASSERT_TRUE(journal.contains("llm.apply HELLO world"));
    ASSERT_TRUE(history.snapshot().empty());

    const auto began = scheduler.now();
    EXPECT_TRUE(coordinator.saveDictationInFlight(kBound));
    EXPECT_EQ(scheduler.now(), began);
    auto saves = history.snapshot();
    ASSERT_EQ(saves.size(), 1u);
    EXPECT_EQ(saves[0].text, QStringLiteral("HELLO world"));
    EXPECT_EQ(saves[0].originalText, QStringLiteral("hello world"));

    post.finishRewrite();
    scheduler.advanceSeconds(10);
    EXPECT_EQ(history.snapshot().size(), 1u);
    EXPECT_FALSE(journal.contains("input.text Rewritten."));
}

} // namespace
} // namespace quillory::test
