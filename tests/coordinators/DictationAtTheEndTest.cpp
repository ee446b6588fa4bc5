// The program ending while a dictation is still being recognised: its text is waited for (within
// the end's bound, on the main thread's tasks) and saved to the history as a normal dictation
// would be, but nothing is typed and no new recording starts.

#include "coordinators/RecordingCoordinatorTest.h"

#include <QRegularExpression>

namespace quillory::test {
namespace {

constexpr std::chrono::milliseconds kBound{5000};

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
        // A fresh coordinator per case: the end is once per run.
        Journal cJournal;
        FakeSpeechRecognizer cSpeech(cJournal);
        FakeWhisperRecognizer cWhisper(cJournal);
        FakeTextInput cInput(cJournal);
        FakeHistory cHistory;
        RecordingState cState;
        RecordingCoordinator ending(cState, cSpeech, cWhisper, cInput, settings, post, post,
                                    cHistory, desktop);
        configure([&](AppSettings& s) { s.speechEngine = c.engine; });
        post.replacements = {{"hello", "HELLO"}};
        ending.startRecording();
        ending.stopRecording();
        if (c.cancelled)
            ending.cancelRecording();
        scheduler.runPending();
        if (c.arrival >= 0) {
            scheduler.postDelayed(Scheduler::seconds(c.arrival), [&] {
                if (c.engine == E::Whisper)
                    emit cWhisper.transcriptionCompleted(cWhisper.lastDictation,
                                                         QStringLiteral("hello world"));
                else
                    emit cSpeech.recordingCompleted(QStringLiteral("hello world"));
            });
        }
        const auto began = scheduler.now();
        EXPECT_EQ(ending.saveDictationInFlight(kBound), c.inTime);
        const auto waited = scheduler.now() - began;
        if (c.inTime && !c.cancelled)
            EXPECT_EQ(waited, Scheduler::seconds(c.arrival)); // not a moment longer
        else if (!c.inTime)
            EXPECT_EQ(waited, kBound);
        else
            EXPECT_EQ(waited, Scheduler::Duration::zero());

        const auto saves = cHistory.snapshot();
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
        ending.startRecording();
        for (const QString& call : cJournal.calls)
            EXPECT_FALSE(call.startsWith("input.text") || call.startsWith("input.finish"))
                << call.toStdString();
        EXPECT_EQ(cJournal.calls.filter(QRegularExpression("^(speech|whisper)\\.start$")).size(),
                  1);
        logs.clear();
    }
}

// The streaming recogniser's final text does not come within the bound (a starved machine still
// decoding): the words it has shown so far are saved in its place rather than the dictation
// lost, and the final text, should it come after all, is not saved twice.
TEST_F(RecordingCoordinatorTest, TheEndKeepsTheWordsRecognisedSoFarWhenTheTextIsLate) {
    for (const QString& partial : {QStringLiteral("hello wor"), QString()}) {
        SCOPED_TRACE(partial.toStdString());
        Journal cJournal;
        FakeSpeechRecognizer cSpeech(cJournal);
        FakeTextInput cInput(cJournal);
        FakeHistory cHistory;
        RecordingState cState;
        RecordingCoordinator ending(cState, cSpeech, whisper, cInput, settings, post, post,
                                    cHistory, desktop);
        configure(
            [](AppSettings& s) { s.speechEngine = SpeechRecognitionEngine::SystemRecognizer; });
        post.replacements = {{"hello", "HELLO"}};
        ending.startRecording();
        if (!partial.isEmpty())
            emit cSpeech.textUpdated(partial);
        scheduler.runPending();
        ending.stopRecording();
        scheduler.postDelayed(Scheduler::seconds(6), [&] {
            emit cSpeech.recordingCompleted(QStringLiteral("hello world"));
        });

        EXPECT_FALSE(ending.saveDictationInFlight(kBound));
        const auto saves = cHistory.snapshot();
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
            EXPECT_EQ(cHistory.snapshot().size(), 1u);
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
        Journal cJournal;
        FakeSpeechRecognizer cSpeech(cJournal);
        FakeWhisperRecognizer cWhisper(cJournal);
        FakeTextInput cInput(cJournal);
        FakeHistory cHistory;
        RecordingState cState;
        RecordingCoordinator ending(cState, cSpeech, cWhisper, cInput, settings, post, post,
                                    cHistory, desktop);
        configure([&](AppSettings& s) { s.speechEngine = engine; });
        post.replacements = {};
        ending.startRecording();
        scheduler.postDelayed(Scheduler::seconds(1), [&] {
            if (engine == SpeechRecognitionEngine::Whisper)
                emit cWhisper.transcriptionCompleted(cWhisper.lastDictation,
                                                     QStringLiteral("hello world"));
            else
                emit cSpeech.recordingCompleted(QStringLiteral("hello world"));
        });

        EXPECT_TRUE(ending.saveDictationInFlight(kBound));
        EXPECT_TRUE(cJournal.contains(engine == SpeechRecognitionEngine::Whisper ? "whisper.stop"
                                                                                 : "speech.stop"));
        const auto saves = cHistory.snapshot();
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
