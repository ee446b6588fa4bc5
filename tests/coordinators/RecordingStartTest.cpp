// Starting a dictation: what refuses it, the order of the start per engine and
// streaming mode, tearing down what an earlier one left, and loading the Whisper model.

#include "coordinators/RecordingCoordinatorTest.h"

namespace quillory::test {
namespace {

// Each case sets the Whisper fake's loading flag, phase and loaded flag, then expects the start to
// be refused with the state left Idle and an error logged under Recording.
TEST_F(RecordingCoordinatorTest, WhisperStartIsRefusedUntilTheModelIsReady) {
    struct Case {
        bool loading;
        WhisperModelLoadingPhase phase;
        bool loaded;
        QString reason;
        QString log;
    };
    // The third case shows the loading flag is checked before the loaded flag: a model loaded from
    // earlier still blocks with the loading reason, and the log names the idle phase.
    const Case cases[] = {
        {true, WhisperModelLoadingPhase::Downloading, false, "ダウンロード中...",
         "Whisperモデルダウンロード中...のため録音をブロック（フェーズ: downloading）"},
        {true, WhisperModelLoadingPhase::Loading, false, "読み込み中...",
         "Whisperモデル読み込み中...のため録音をブロック（フェーズ: loading）"},
        // A loading flag wins over a model that is still loaded from before.
        {true, WhisperModelLoadingPhase::Idle, true, "読み込み中...",
         "Whisperモデル読み込み中...のため録音をブロック（フェーズ: idle）"},
        {false, WhisperModelLoadingPhase::Idle, false, "モデル未読み込み",
         "Whisperモデルが読み込まれていないため録音をブロック"},
    };
    useWhisper();
    for (const auto& c : cases) {
        // Clearing per case leaves each assertion only this start's entries; since every refused
        // start leaves the state Idle, no cleanup from the previous case appears.
        journal.calls.clear();
        logs.clear();
        whisper.loading = c.loading;
        whisper.phase = c.phase;
        whisper.loaded = c.loaded;
        coordinator.startRecording();
        // The journal holds exactly the blocked entry, so the model check refuses before the text
        // input is reset or anything starts.
        EXPECT_EQ(journal.calls, QStringList{"blocked " + c.reason}) << c.reason.toStdString();
        EXPECT_TRUE(logs.contains("Recording", LogLevel::Error, c.log));
        EXPECT_EQ(state.phase(), RecordingPhase::Idle);
    }
}

// A start refused for a missing permission is logged, and the pill says why: the microphone
// cannot be used (the sound server does not answer) or no recognition model is installed.
TEST_F(RecordingCoordinatorTest, MissingPermissionsAreLoggedAndTold) {
    struct Case {
        bool whisperEngine;
        bool microphone;
        bool speechRecognition;
        QString log;
        QString reason;
    };
    // With the system recognizer, both permissions go into one log line. When both are missing,
    // the microphone reason is the one shown. The Whisper case logs only the microphone.
    const Case cases[] = {
        {false, false, true, "権限がありません - 音声認識: true, マイク: false", "マイク使用不可"},
        {false, true, false, "権限がありません - 音声認識: false, マイク: true", "認識モデルなし"},
        {false, false, false, "権限がありません - 音声認識: false, マイク: false",
         "マイク使用不可"},
        {true, false, true, "マイクの権限がありません", "マイク使用不可"},
    };
    for (const auto& c : cases) {
        configure([&](AppSettings& s) {
            s.speechEngine = c.whisperEngine ? SpeechRecognitionEngine::Whisper
                                             : SpeechRecognitionEngine::SystemRecognizer;
        });
        journal.calls.clear();
        logs.clear();
        desktop.microphone = c.microphone;
        desktop.speech = c.speechRecognition;
        coordinator.startRecording();
        EXPECT_TRUE(logs.contains("Permission", LogLevel::Error, c.log)) << c.log.toStdString();
        // Unlike the Whisper model check, the permission check runs after input.reset, so that
        // reset is the one call made before the refusal.
        EXPECT_EQ(journal.calls, (QStringList{"input.reset", "blocked " + c.reason}));
        EXPECT_EQ(state.phase(), RecordingPhase::Idle);
    }
}

TEST_F(RecordingCoordinatorTest, StartOrderPerEngineAndStreamingMode) {
    struct Case {
        SpeechRecognitionEngine engine;
        StreamingMode mode;
        QStringList expected;
    };
    const QStringList head{"input.reset", "phase recording"};
    // Every mode starts the recognizer, then the Escape monitor, the start sound and the mute.
    // Floating then opens the streaming card and Inline starts inline input; Whisper in Inline
    // mode gets neither.
    const Case cases[] = {
        {SpeechRecognitionEngine::SystemRecognizer, StreamingMode::Off,
         head + QStringList{"speech.start", "escape.start", "sound Purr", "mute"}},
        {SpeechRecognitionEngine::SystemRecognizer, StreamingMode::Floating,
         head +
             QStringList{"speech.start", "escape.start", "sound Purr", "mute", "pill.streamStart"}},
        {SpeechRecognitionEngine::SystemRecognizer, StreamingMode::Inline,
         head + QStringList{"speech.start", "escape.start", "sound Purr", "mute",
                            "input.startInline"}},
        // Whisper never streams partial text.
        {SpeechRecognitionEngine::Whisper, StreamingMode::Inline,
         head + QStringList{"whisper.start", "escape.start", "sound Purr", "mute"}},
    };
    for (const auto& c : cases) {
        configure([&](AppSettings& s) {
            s.speechEngine = c.engine;
            s.streamingMode = c.mode;
        });
        // Cancelling first returns the previous case's recording to Idle, and unmuting the fake
        // lets this case's start record its own mute again.
        coordinator.cancelRecording();
        desktop.muted = false;
        journal.calls.clear();
        coordinator.startRecording();
        // The mode's raw value labels a failing case, since two cases share an engine.
        EXPECT_EQ(journal.calls, c.expected) << rawValue(c.mode).toStdString();
        EXPECT_EQ(state.phase(), RecordingPhase::Recording);
    }
}

// A second start while Recording logs an error, force-cleans both recognizers whatever the engine,
// stops Escape and passes through idle before starting fresh.
TEST_F(RecordingCoordinatorTest, StartWhileBusyTearsTheOldDictationDown) {
    coordinator.startRecording();
    journal.calls.clear();
    coordinator.startRecording();
    EXPECT_TRUE(logs.contains("Recording", LogLevel::Error,
                              "状態が recording のため、強制クリーンアップを実行します"));
    const QStringList expectedHead{"speech.forceCleanup", "whisper.forceCleanup", "escape.stop",
                                   "phase idle",          "input.reset",          "phase recording",
                                   "speech.start"};
    // Only this prefix is pinned; the entries after speech.start are left unchecked here.
    EXPECT_EQ(journal.calls.mid(0, expectedHead.size()), expectedHead);
}

// Both fakes claim to be recording while the state is Idle, so both are force-cleaned before
// anything else, and the test expects exactly two errors under Recording.
TEST_F(RecordingCoordinatorTest, ARecognizerStillRecordingWhileIdleIsCleanedFirst) {
    speech.recording = true;
    whisper.recording = true;
    coordinator.startRecording();
    EXPECT_EQ(journal.calls.mid(0, 2),
              (QStringList{"speech.forceCleanup", "whisper.forceCleanup"}));
    EXPECT_EQ(logs.messages("Recording", LogLevel::Error).size(), 2);
}

TEST_F(RecordingCoordinatorTest, EveryDictationStartsWithFreshStreamingState) {
    // Because Whisper with Inline never starts inline streaming, a fresh start must drop this
    // flag; the final text then arrives as input.text, not as finishInline.
    input.streaming = true; // left over from an earlier dictation
    useWhisper();
    configure([](AppSettings& s) { s.streamingMode = StreamingMode::Inline; });
    dictate("text");
    EXPECT_TRUE(journal.contains("input.text text"));
    EXPECT_FALSE(journal.contains("input.finishInline text"));
}

TEST_F(RecordingCoordinatorTest, LoadWhisperModelUsesTheSettingsAndReportsTheOutcome) {
    configure([](AppSettings& s) {
        s.whisperModel = WhisperModel::Small;
        s.languageCode = "auto";
    });
    // The outer optional stays empty until the callback runs. Inside it, an empty value would mean
    // success and a string carries the failure.
    std::optional<std::optional<QString>> outcome;
    coordinator.loadWhisperModel([&](std::optional<QString> failure) { outcome = failure; });
    // The Small setting reaches the loader under this model name, and the language code is passed
    // on unchanged.
    EXPECT_TRUE(journal.contains("whisper.load openai_whisper-small auto"));
    EXPECT_TRUE(logs.contains("Whisper", LogLevel::Info,
                              "Whisperモデルを読み込み中: openai_whisper-small, 言語: auto"));
    // Completing the load on the fake calls the callback directly, with no scheduler run needed.
    whisper.loadDone(QString("壊れたファイル"));
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(*outcome, QString("壊れたファイル"));
}

} // namespace
} // namespace quillory::test
