/*
 * Drives the recording coordinator through start, stop, cancel, final text, rewrite, insertion and
 * history, with every port replaced by a fake. All the fakes and the coordinator's callbacks
 * append to one shared Journal, so each test can compare the exact order of calls across ports.
 * Deferred work and timers run only when the VirtualScheduler is pumped or advanced, and
 * background tasks are drained with BackgroundTask::waitForAll. Tests change settings through
 * configure and feed final texts through deliverFinal. Between cases a cancelRecording brings the
 * coordinator back to Idle.
 */
#include "coordinators/RecordingCoordinator.h"

#include "common/BackgroundTask.h"
#include "common/UserDefaults.h"
#include "coordinators/FakePorts.h"
#include "models/SettingsManager.h"
#include "state/RecordingState.h"
#include "support/LogCapture.h"
#include "support/QtPrinters.h"
#include "support/TestEnvironment.h"
#include "support/VirtualScheduler.h"

#include <gtest/gtest.h>

namespace quillory::test {
namespace {

// Members are constructed in declaration order. The scheduler, logs, journal, settings and state
// therefore exist before the fakes and the coordinator that are handed them, and they are
// destroyed after them.
class RecordingCoordinatorTest : public ::testing::Test {
protected:
    // Every fake receives the same journal, so a single list records the port calls in the order
    // the coordinator made them. The post fake fills both the replacement and the rewrite roles.
    RecordingCoordinatorTest()
        : defaults(TestEnvironment::makeFolder("coordinator") + "/defaults.json")
        , settings(defaults)
        , speech(journal)
        , whisper(journal)
        , input(journal)
        , post(journal)
        , desktop(journal)
        , coordinator(state, speech, whisper, input, settings, post, history, desktop) {
        // The callbacks write into the same journal under their own prefixes. Expected sequences
        // can therefore interleave phase changes and texts with port calls.
        coordinator.onStateChange = [this](RecordingPhase p) {
            journal.add("phase " + toString(p));
        };
        coordinator.onRecognizedTextUpdate = [this](const QString& t) { journal.add("text " + t); };
        coordinator.onRecordingBlocked = [this](const QString& r) { journal.add("blocked " + r); };
        coordinator.onLLMStreamingStart = [this] { journal.add("pill.streamStart"); };
        coordinator.onLLMStreamingEnd = [this] { journal.add("pill.streamEnd"); };
        coordinator.onLLMStreamingTextUpdate = [this](const QString& t) {
            journal.add("pill.stream " + t);
        };
        coordinator.onRecognitionComplete = [this] { journal.add("recognitionComplete"); };
        // Levels are kept in their own vector so the float values, NaN included, can be compared
        // directly.
        coordinator.onAudioLevelUpdate = [this](float l) { levels.push_back(l); };
    }

    void configure(const std::function<void(AppSettings&)>& change) { settings.update(change); }
    void useWhisper() {
        configure([](AppSettings& s) { s.speechEngine = SpeechRecognitionEngine::Whisper; });
    }
    // Routes the final text to the port of the engine currently set. A Whisper result is tagged
    // with the fake's last dictation id, so it counts as the current dictation. runPending then
    // carries out the handling the coordinator deferred, before the caller checks the results.
    void deliverFinal(const QString& text) {
        if (settings.settings().speechEngine == SpeechRecognitionEngine::Whisper)
            whisper.onTranscriptionComplete(whisper.lastDictation, text);
        else
            speech.onRecordingComplete(text);
        scheduler.runPending();
    }
    // A whole dictation up to the final text; returns the journal from the stop on.
    void dictate(const QString& finalText) {
        // Start and stop run on a standing virtual clock, so the recorded duration is zero unless
        // the caller advances the scheduler in between, as HistoryEntryArguments does.
        coordinator.startRecording();
        coordinator.stopRecording();
        deliverFinal(finalText);
        // Waiting here lets background work such as the history save finish before the test
        // inspects the fakes.
        BackgroundTask::waitForAll();
    }
    QStringList since(const QString& marker) const {
        auto at = journal.calls.indexOf(marker);
        // Returns the journal from the first occurrence of the marker on. A missing marker gives
        // an empty list, so the comparison fails instead of indexing out of range.
        return at < 0 ? QStringList{} : journal.calls.mid(at);
    }

    VirtualScheduler scheduler;
    LogCapture logs;
    UserDefaults defaults;
    SettingsManager settings;
    Journal journal;
    RecordingState state;
    FakeSpeechRecognizer speech;
    FakeWhisperRecognizer whisper;
    FakeTextInput input;
    FakePostProcessing post;
    FakeHistory history;
    FakeDesktop desktop;
    RecordingCoordinator coordinator;
    std::vector<float> levels;
};

// MARK: start

TEST_F(RecordingCoordinatorTest, WhisperStartIsRefusedUntilTheModelIsReady) {
    // Each case sets the Whisper fake's loading flag, loading phase and loaded flag, together with
    // the reason and log line expected for that combination.
    struct Case {
        bool loading;
        WhisperRecognizerPort::LoadingPhase phase;
        bool loaded;
        QString reason;
        QString log;
    };
    const Case cases[] = {
        {true, WhisperRecognizerPort::LoadingPhase::Downloading, false, "ダウンロード中...",
         "Whisperモデルダウンロード中...のため録音をブロック（フェーズ: downloading）"},
        {true, WhisperRecognizerPort::LoadingPhase::Loading, false, "読み込み中...",
         "Whisperモデル読み込み中...のため録音をブロック（フェーズ: loading）"},
        // A loading flag wins over a model that is still loaded from before.
        {true, WhisperRecognizerPort::LoadingPhase::Idle, true, "読み込み中...",
         "Whisperモデル読み込み中...のため録音をブロック（フェーズ: idle）"},
        {false, WhisperRecognizerPort::LoadingPhase::Idle, false, "モデル未読み込み",
         "Whisperモデルが読み込まれていないため録音をブロック"},
    };
    useWhisper();
    for (const auto& c : cases) {
        journal.calls.clear();
        logs.clear();
        whisper.loading = c.loading;
        whisper.phase = c.phase;
        whisper.loaded = c.loaded;
        // With a model that is not ready, a start must produce only the blocked callback with its
        // reason and one error log, and must leave the phase at Idle.
        coordinator.startRecording();
        EXPECT_EQ(journal.calls, QStringList{"blocked " + c.reason}) << c.reason.toStdString();
        EXPECT_TRUE(logs.contains("Recording", LogLevel::Error, c.log));
        EXPECT_EQ(state.phase(), RecordingPhase::Idle);
    }
}

// Missing permissions only log: the journal shows just the input reset, and the phase stays Idle.
// With Whisper, only the microphone is named in the log.
TEST_F(RecordingCoordinatorTest, MissingPermissionsOnlyLog) {
    struct Case {
        bool whisperEngine;
        bool microphone;
        bool speechRecognition;
        QString log;
    };
    const Case cases[] = {
        {false, false, true, "権限がありません - 音声認識: true, マイク: false"},
        {false, true, false, "権限がありません - 音声認識: false, マイク: true"},
        {true, false, true, "マイクの権限がありません"},
    };
    for (const auto& c : cases) {
        configure([&](AppSettings& s) {
            s.speechEngine = c.whisperEngine ? SpeechRecognitionEngine::Whisper
                                             : SpeechRecognitionEngine::AppleSpeech;
        });
        journal.calls.clear();
        logs.clear();
        // The desktop fake supplies the permission answers; both flags are set again in every
        // case, so no case inherits the last one's values.
        desktop.microphone = c.microphone;
        desktop.speech = c.speechRecognition;
        coordinator.startRecording();
        EXPECT_TRUE(logs.contains("Permission", LogLevel::Error, c.log)) << c.log.toStdString();
        // The input reset is recorded before the permission check fails, so it is the one call
        // left in the journal.
        EXPECT_EQ(journal.calls, QStringList{"input.reset"});
        EXPECT_EQ(state.phase(), RecordingPhase::Idle);
    }
}

TEST_F(RecordingCoordinatorTest, StartOrderPerEngineAndStreamingMode) {
    struct Case {
        SpeechRecognitionEngine engine;
        StreamingMode mode;
        QStringList expected;
    };
    // Every start first resets the input and enters Recording. The recogniser starts next, then
    // the escape monitor, the start sound and the mute. The streaming extra for the mode comes
    // last.
    const QStringList head{"input.reset", "phase recording"};
    const Case cases[] = {
        {SpeechRecognitionEngine::AppleSpeech, StreamingMode::Off,
         head + QStringList{"speech.start", "escape.start", "sound Purr", "mute"}},
        {SpeechRecognitionEngine::AppleSpeech, StreamingMode::Floating,
         head +
             QStringList{"speech.start", "escape.start", "sound Purr", "mute", "pill.streamStart"}},
        {SpeechRecognitionEngine::AppleSpeech, StreamingMode::Inline,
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
        // Cancelling first returns to Idle, so this start is not treated as a start while busy.
        // Clearing muted makes the fake report an unmuted output again, which lets the mute be
        // recorded for this case.
        coordinator.cancelRecording();
        desktop.muted = false;
        journal.calls.clear();
        coordinator.startRecording();
        EXPECT_EQ(journal.calls, c.expected) << rawValue(c.mode).toStdString();
        EXPECT_EQ(state.phase(), RecordingPhase::Recording);
    }
}

TEST_F(RecordingCoordinatorTest, SoundAndMuteFollowTheirSettings) {
    configure([](AppSettings& s) {
        s.playSoundOnStart = false;
        s.muteBackgroundAudio = false;
    });
    coordinator.startRecording();
    EXPECT_FALSE(journal.contains("sound Purr"));
    EXPECT_FALSE(journal.contains("mute"));
}

// A second start while recording must first force-clean both recognisers, stop the escape monitor
// and pass through Idle, then start normally.
TEST_F(RecordingCoordinatorTest, StartWhileBusyTearsTheOldDictationDown) {
    coordinator.startRecording();
    journal.calls.clear();
    coordinator.startRecording();
    EXPECT_TRUE(logs.contains("Recording", LogLevel::Error,
                              "状態が recording のため、強制クリーンアップを実行します"));
    const QStringList expectedHead{"speech.forceCleanup", "whisper.forceCleanup", "escape.stop",
                                   "phase idle",          "input.reset",          "phase recording",
                                   "speech.start"};
    // Only the head is compared, because the tail of the new start repeats
    // StartOrderPerEngineAndStreamingMode.
    EXPECT_EQ(journal.calls.mid(0, expectedHead.size()), expectedHead);
}

// Recognisers that still report recording while the coordinator is Idle are both force-cleaned
// before the start. Each cleanup logs one error, giving two in total.
TEST_F(RecordingCoordinatorTest, ARecognizerStillRecordingWhileIdleIsCleanedFirst) {
    speech.recording = true;
    whisper.recording = true;
    coordinator.startRecording();
    EXPECT_EQ(journal.calls.mid(0, 2),
              (QStringList{"speech.forceCleanup", "whisper.forceCleanup"}));
    EXPECT_EQ(logs.messages("Recording", LogLevel::Error).size(), 2);
}

// MARK: stop and cancel

TEST_F(RecordingCoordinatorTest, StopMovesToProcessingWithTheEnginesStatusText) {
    struct Case {
        SpeechRecognitionEngine engine;
        QStringList expected;
    };
    // Stopping releases the escape monitor and the mute, enters Processing, shows the engine's
    // waiting text, and only then stops the recogniser.
    const Case cases[] = {
        {SpeechRecognitionEngine::AppleSpeech,
         {"escape.stop", "unmute", "phase processing", "text 認識結果を待機中...", "speech.stop"}},
        {SpeechRecognitionEngine::Whisper,
         {"escape.stop", "unmute", "phase processing", "text 文字起こし中...", "whisper.stop"}},
    };
    for (const auto& c : cases) {
        configure([&](AppSettings& s) { s.speechEngine = c.engine; });
        // The cancel resets any dictation left by the previous case, so each case starts from
        // Idle.
        coordinator.cancelRecording();
        coordinator.startRecording();
        journal.calls.clear();
        coordinator.stopRecording();
        EXPECT_EQ(journal.calls, c.expected);
        EXPECT_EQ(state.phase(), RecordingPhase::Processing);
    }
}

// A stop while Idle must touch no port, and it leaves only a debug log.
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
    // A cancel while recording stops the recogniser and plays the cancel sound: Whisper is
    // cancelled, while the system recogniser is stopped. The third case cancels during Processing
    // instead.
    const Case cases[] = {
        {SpeechRecognitionEngine::Whisper,
         false,
         {"escape.stop", "unmute", "whisper.cancel", "sound Bottle", "phase idle"}},
        {SpeechRecognitionEngine::AppleSpeech,
         false,
         {"escape.stop", "unmute", "speech.stop", "sound Bottle", "phase idle"}},
        // While processing no recogniser is touched and no sound plays.
        {SpeechRecognitionEngine::AppleSpeech, true, {"escape.stop", "phase idle"}},
    };
    for (const auto& c : cases) {
        configure([&](AppSettings& s) { s.speechEngine = c.engine; });
        coordinator.cancelRecording();
        desktop.muted = false;
        coordinator.startRecording();
        // Stopping first moves the dictation into Processing. The expected journal then holds no
        // recogniser call, no unmute and no sound.
        if (c.stopFirst)
            coordinator.stopRecording();
        journal.calls.clear();
        coordinator.cancelRecording();
        EXPECT_EQ(journal.calls, c.expected);
        EXPECT_EQ(state.phase(), RecordingPhase::Idle);
    }
}

TEST_F(RecordingCoordinatorTest, EscapeCancelsThroughTheMainThread) {
    useWhisper();
    coordinator.startRecording();
    // The escape handler only queues the cancel, so the phase stays Recording until the scheduler
    // runs the queued work.
    desktop.pressEscape();
    EXPECT_EQ(state.phase(), RecordingPhase::Recording);
    scheduler.runPending();
    EXPECT_EQ(state.phase(), RecordingPhase::Idle);
    EXPECT_TRUE(journal.contains("whisper.cancel"));
}

// Floating mode ends the streaming card even when a cancel arrives in Idle, with nothing else
// recorded before the phase change.
TEST_F(RecordingCoordinatorTest, FloatingModeEndsTheStreamingCardOnEveryCancel) {
    configure([](AppSettings& s) { s.streamingMode = StreamingMode::Floating; });
    coordinator.cancelRecording();
    EXPECT_EQ(journal.calls, (QStringList{"escape.stop", "pill.streamEnd", "phase idle"}));
}

TEST_F(RecordingCoordinatorTest, RecognizerErrorReturnsToIdle) {
    configure([](AppSettings& s) { s.streamingMode = StreamingMode::Floating; });
    coordinator.startRecording();
    journal.calls.clear();
    // A recogniser error while recording first runs the cancel-like steps (escape stop, unmute,
    // end of the card), then forces cleanup of both recognisers. The escape monitor is stopped a
    // second time before Idle.
    speech.onError("音声認識が利用できません");
    scheduler.runPending();
    EXPECT_EQ(journal.calls,
              (QStringList{"escape.stop", "unmute", "pill.streamEnd", "speech.forceCleanup",
                           "whisper.forceCleanup", "escape.stop", "phase idle"}));
    EXPECT_TRUE(
        logs.contains("Recording", LogLevel::Error, "録音エラー: 音声認識が利用できません"));
}

// MARK: finishing a dictation

TEST_F(RecordingCoordinatorTest, PipelineHandsTheTextOverByStreamingModeAndRewrite) {
    struct Case {
        StreamingMode mode;
        bool rewrite;
        QStringList expectedTail; // from the final text on
    };
    // The text callback receives the final text untrimmed, while insertion and the rewrite receive
    // it trimmed. In Floating mode with a rewrite, the card is ended both after the rewrite stream
    // and after insertion. In Inline mode, a rewrite goes through the input's LLM streaming calls
    // instead of a plain insertion.
    const Case cases[] = {
        {StreamingMode::Off,
         false,
         {"text   こんにちは\n", "input.text こんにちは", "recognitionComplete", "phase idle",
          "sound Funk"}},
        {StreamingMode::Off,
         true,
         {"text   こんにちは\n", "text カスタム指示を適用中...", "llm.apply こんにちは",
          "input.text 書き換え", "recognitionComplete", "phase idle", "sound Funk"}},
        {StreamingMode::Floating,
         false,
         {"text   こんにちは\n", "input.text こんにちは", "pill.streamEnd", "recognitionComplete",
          "phase idle", "sound Funk"}},
        {StreamingMode::Floating,
         true,
         {"text   こんにちは\n", "pill.streamStart", "llm.stream こんにちは", "pill.streamEnd",
          "input.text 書き換え", "pill.streamEnd", "recognitionComplete", "phase idle",
          "sound Funk"}},
        {StreamingMode::Inline,
         false,
         {"text   こんにちは\n", "input.finishInline こんにちは", "recognitionComplete",
          "phase idle", "sound Funk"}},
        {StreamingMode::Inline,
         true,
         {"text   こんにちは\n", "pill.streamStart", "input.startLLM こんにちは",
          "llm.stream こんにちは", "pill.streamEnd", "input.finishLLM 書き換え",
          "recognitionComplete", "phase idle", "sound Funk"}},
    };
    for (const auto& c : cases) {
        configure([&](AppSettings& s) { s.streamingMode = c.mode; });
        // A nullopt rewrite acts as no active instruction; a set value is what the fake rewrite
        // returns.
        post.rewrite = c.rewrite ? std::optional<QString>("書き換え") : std::nullopt;
        journal.calls.clear();
        dictate("  こんにちは\n");
        EXPECT_EQ(since("text   こんにちは\n"), c.expectedTail)
            << rawValue(c.mode).toStdString() << " rewrite=" << c.rewrite;
        EXPECT_EQ(state.phase(), RecordingPhase::Idle);
    }
}

// Chunks that come faster than a frame are not each shown: the first at once, then the newest
// once the frame is over. A finished rewrite shows its last text in the pill before the card
// ends; live typing gets the whole text from the final hand-over instead.
TEST_F(RecordingCoordinatorTest, StreamedRewriteChunksGoWhereTheModeSays) {
    // The fake emits the three chunks and then finishes with its rewrite text, all before the
    // frame ends.
    post.rewrite = "abc";
    post.chunks = {"a", "ab", "abc"};
    configure([](AppSettings& s) { s.streamingMode = StreamingMode::Inline; });
    dictate("x");
    // Inline mode shows only the first chunk live. The whole rewrite arrives through finishLLM, so
    // "ab" and "abc" never reach updateLLM.
    EXPECT_EQ(
        since("input.startLLM x"),
        (QStringList{"input.startLLM x", "llm.stream x", "input.updateLLM a", "pill.streamEnd",
                     "input.finishLLM abc", "recognitionComplete", "phase idle", "sound Funk"}));
    journal.calls.clear();
    configure([](AppSettings& s) { s.streamingMode = StreamingMode::Floating; });
    dictate("x");
    // Floating mode shows "a" at once and flushes the newest chunk, "abc", when it finishes; "ab"
    // is never shown.
    EXPECT_EQ(since("llm.stream x"),
              (QStringList{"llm.stream x", "pill.stream a", "pill.stream abc", "pill.streamEnd",
                           "input.text abc", "pill.streamEnd", "recognitionComplete", "phase idle",
                           "sound Funk"}));
}

TEST_F(RecordingCoordinatorTest, StreamedRewriteShowsTheNewestTextOncePerFrame) {
    post.rewrite = "abcd";
    // With autoFinish off, the rewrite stays open, so the test pushes chunks and ends the rewrite
    // itself.
    post.autoFinish = false;
    configure([](AppSettings& s) { s.streamingMode = StreamingMode::Floating; });
    dictate("x");
    for (const char* chunk : {"a", "ab", "abc"})
        post.streamChunk(QString::fromLatin1(chunk));
    EXPECT_EQ(journal.calls.filter("pill.stream "), QStringList{"pill.stream a"});
    // Advancing by one preview interval closes the frame, and only the newest pending chunk is
    // shown: "abc", not "ab".
    scheduler.advanceSeconds(RecordingCoordinator::rewritePreviewInterval);
    EXPECT_EQ(journal.calls.filter("pill.stream "),
              (QStringList{"pill.stream a", "pill.stream abc"}));
    // Nothing new: the next frame shows nothing; a chunk after a quiet frame shows at once.
    scheduler.advanceSeconds(RecordingCoordinator::rewritePreviewInterval);
    // After a frame with nothing pending, the next chunk is shown at once, bringing the count to
    // three.
    post.streamChunk("abcd");
    EXPECT_EQ(journal.calls.filter("pill.stream ").size(), 3);
    // A failed rewrite ends without showing what it had not shown yet.
    post.streamChunk("abcde");
    post.rewrite = "x";
    // "abcde" is still pending when the rewrite ends, so the last text shown stays "abcd". The
    // inserted text is the fake's final rewrite, "x".
    post.finishRewrite();
    scheduler.runPending();
    BackgroundTask::waitForAll();
    EXPECT_EQ(journal.calls.filter("pill.stream ").last(), "pill.stream abcd");
    EXPECT_TRUE(journal.contains("input.text x"));
    // Chunks that arrive after the end are dropped.
    post.streamChunk("late");
    scheduler.advanceSeconds(1);
    EXPECT_FALSE(journal.contains("pill.stream late"));
}

// A final text of whitespace ends the dictation straight after the text callback: no insertion, no
// history and no Funk sound. The state keeps the raw whitespace.
TEST_F(RecordingCoordinatorTest, BlankFinalTextEndsWithoutInsertionHistoryOrSound) {
    for (bool whisperEngine : {false, true}) {
        configure([&](AppSettings& s) {
            s.speechEngine = whisperEngine ? SpeechRecognitionEngine::Whisper
                                           : SpeechRecognitionEngine::AppleSpeech;
        });
        journal.calls.clear();
        dictate(" \n\t ");
        EXPECT_EQ(since("text  \n\t "), (QStringList{"text  \n\t ", "phase idle"}));
        EXPECT_TRUE(history.snapshot().empty());
        EXPECT_EQ(state.recognizedText.get(), " \n\t ");
    }
}

TEST_F(RecordingCoordinatorTest, HistoryEntryArguments) {
    struct Case {
        std::vector<std::pair<QString, QString>> replacements;
        std::optional<QString> rewrite;
        QString expectedText;
        std::optional<QString> expectedOriginal;
    };
    // originalText is set only when the saved text differs from the trimmed recognised text. An
    // empty rewrite is still saved as "", with the original kept beside it.
    const Case cases[] = {
        {{}, std::nullopt, "hello world", std::nullopt},
        {{{"world", "there"}}, std::nullopt, "hello there", QString("hello world")},
        {{}, QString("Hello, world."), "Hello, world.", QString("hello world")},
        {{}, QString(""), "", QString("hello world")},
    };
    for (const auto& c : cases) {
        history.calls.clear();
        post.replacements = c.replacements;
        post.rewrite = c.rewrite;
        coordinator.startRecording();
        // The 2.5 s advanced between start and stop is the expected audioDuration, measured on the
        // virtual clock.
        scheduler.advanceSeconds(2.5);
        coordinator.stopRecording();
        // The surrounding spaces are trimmed, so " hello world " becomes the "hello world" the
        // cases compare against.
        deliverFinal(" hello world ");
        BackgroundTask::waitForAll();
        const auto calls = history.snapshot();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].text, c.expectedText);
        EXPECT_EQ(calls[0].originalText, c.expectedOriginal);
        ASSERT_TRUE(calls[0].audioDuration.has_value());
        EXPECT_NEAR(*calls[0].audioDuration, 2.5, 1e-6);
        EXPECT_FALSE(calls[0].audioPath.has_value());
        // Every entry is expected to carry the xterm application context and no audio path.
        EXPECT_EQ(calls[0].appContext, QString("xterm"));
    }
}

// With history off the text is still inserted; only the save is skipped.
TEST_F(RecordingCoordinatorTest, HistoryOffSavesNothing) {
    configure([](AppSettings& s) { s.saveHistory = false; });
    dictate("text");
    EXPECT_TRUE(history.snapshot().empty());
    EXPECT_TRUE(journal.contains("input.text text"));
}

// A second final text within one recording is saved too, but without the duration or application
// context that the first entry carried.
TEST_F(RecordingCoordinatorTest, ASecondFinalTextOfOneRecordingHasNoDurationOrContext) {
    dictate("one");
    deliverFinal("two");
    BackgroundTask::waitForAll();
    const auto calls = history.snapshot();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_FALSE(calls[1].audioDuration.has_value());
    EXPECT_FALSE(calls[1].appContext.has_value());
}

TEST_F(RecordingCoordinatorTest, InsertionErrorReturnsToIdleWithoutSound) {
    input.autoComplete = false;
    dictate("text");
    journal.calls.clear();
    // An input error reported while processing ends the dictation with only the phase change: no
    // sound, and no completion callback.
    input.onInputError("アクセシビリティの権限がありません");
    EXPECT_EQ(journal.calls, QStringList{"phase idle"});
    EXPECT_TRUE(logs.contains("Input", LogLevel::Error,
                              "入力エラーコールバック: アクセシビリティの権限がありません"));
}

TEST_F(RecordingCoordinatorTest, WatchdogEndsAHungInsertionAndALateCompletionOnlyLogs) {
    input.autoComplete = false;
    dictate("text");
    // The insertion watchdog allows 5 s: at 4.9 s the dictation is still Processing, and at 5.1 s
    // it has been ended.
    scheduler.advanceSeconds(4.9);
    EXPECT_EQ(state.phase(), RecordingPhase::Processing);
    journal.calls.clear();
    scheduler.advanceSeconds(0.2);
    EXPECT_EQ(journal.calls, QStringList{"phase idle"});
    EXPECT_TRUE(logs.contains("Input", LogLevel::Error,
                              "テキスト入力がタイムアウトしました。状態をリセットします。"));
    journal.calls.clear();
    // Once the watchdog has ended the dictation, a late completion changes nothing and leaves only
    // a debug log.
    input.onInputComplete();
    EXPECT_TRUE(journal.calls.isEmpty());
    EXPECT_TRUE(
        logs.contains("Input", LogLevel::Debug, "onInputComplete: 既にprocessingではありません"));
}

TEST_F(RecordingCoordinatorTest, WatchdogGuardsProgressNotTotalTime) {
    // A long text typed key by key: 12 s in all, but keys keep going out.
    input.autoComplete = false;
    dictate("長い文");
    // Three progress reports 4 s apart give 12 s in all, yet no gap reaches 5 s, so the watchdog
    // never fires.
    for (int i = 0; i < 3; ++i) {
        scheduler.advanceSeconds(4.0);
        input.onInputProgress();
    }
    EXPECT_EQ(state.phase(), RecordingPhase::Processing);
    input.onInputComplete();
    EXPECT_EQ(state.phase(), RecordingPhase::Idle);
    EXPECT_TRUE(journal.contains("sound Funk"));
    EXPECT_FALSE(logs.contains("Input", LogLevel::Error,
                               "テキスト入力がタイムアウトしました。状態をリセットします。"));

    // Once the keys stop, it ends the dictation 5 s after the last of them.
    dictate("止まる文");
    scheduler.advanceSeconds(3.0);
    input.onInputProgress();
    // The last progress came at 3 s, so the deadline is 8 s: 3 + 4.9 = 7.9 is still Processing,
    // while 8.1 is past it.
    scheduler.advanceSeconds(4.9);
    EXPECT_EQ(state.phase(), RecordingPhase::Processing);
    scheduler.advanceSeconds(0.2);
    EXPECT_EQ(state.phase(), RecordingPhase::Idle);

    // Progress reported after the dictation ended arms nothing.
    journal.calls.clear();
    // Progress reported after the dictation has ended must not arm a new watchdog, even across 6
    // s.
    input.onInputProgress();
    scheduler.advanceSeconds(6.0);
    EXPECT_TRUE(journal.calls.isEmpty());
}

TEST_F(RecordingCoordinatorTest, CompletionCancelsTheWatchdog) {
    dictate("text");
    // The fake input completes at once, and no delayed task may remain afterwards.
    EXPECT_EQ(scheduler.delayedCount(), 0u);
}

TEST_F(RecordingCoordinatorTest, AudioLevelsAreClampedForTheStateOnly) {
    const std::pair<float, float> cases[] = {
        {0.5f, 0.5f}, {-0.2f, 0.0f}, {1.7f, 1.0f}, {std::nanf(""), 0.0f}};
    // The raw level reaches onAudioLevelUpdate, while the state's stored level is clamped: 1.7
    // becomes 1.0 and NaN becomes 0.
    for (const auto& [reported, stored] : cases) {
        levels.clear();
        speech.onAudioLevelUpdate(reported);
        scheduler.runPending();
        EXPECT_EQ(state.audioLevel.get(), stored);
        ASSERT_EQ(levels.size(), 1u);
        // NaN never compares equal, so the forwarded value is checked with isnan.
        if (std::isnan(reported))
            EXPECT_TRUE(std::isnan(levels[0]));
        else
            EXPECT_EQ(levels[0], reported);
    }
}

TEST_F(RecordingCoordinatorTest, PartialTextFollowsTheStreamingMode) {
    const std::pair<StreamingMode, QString> cases[] = {
        {StreamingMode::Off, ""},
        {StreamingMode::Floating, "pill.stream abc"},
        {StreamingMode::Inline, "input.updateInline abc"},
    };
    // Each mode expects the text callback first, then at most one mode-specific update. Off
    // expects nothing more.
    for (const auto& [mode, expected] : cases) {
        configure([&](AppSettings& s) { s.streamingMode = mode; });
        journal.calls.clear();
        speech.onTextUpdate("abc");
        scheduler.runPending();
        QStringList want{"text abc"};
        if (!expected.isEmpty())
            want << expected;
        EXPECT_EQ(journal.calls, want);
        EXPECT_EQ(state.recognizedText.get(), "abc");
    }
}

TEST_F(RecordingCoordinatorTest, LoadWhisperModelUsesTheSettingsAndReportsTheOutcome) {
    configure([](AppSettings& s) {
        // The model setting and language code must reach the Whisper fake's load call and the log
        // line unchanged.
        s.whisperModel = WhisperModel::Small;
        s.languageCode = "auto";
    });
    // The outer optional tells whether the callback ran at all; the inner one holds the failure
    // text, with nullopt meaning success.
    std::optional<std::optional<QString>> outcome;
    coordinator.loadWhisperModel([&](std::optional<QString> failure) { outcome = failure; });
    EXPECT_TRUE(journal.contains("whisper.load openai_whisper-small auto"));
    EXPECT_TRUE(logs.contains("Whisper", LogLevel::Info,
                              "Whisperモデルを読み込み中: openai_whisper-small, 言語: auto"));
    whisper.loadDone(QString("壊れたファイル"));
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(*outcome, QString("壊れたファイル"));
}

TEST_F(RecordingCoordinatorTest, DictatedTextNeverReachesAPersistentLogInTheClear) {
    post.rewrite = "秘密の書き換え";
    // The rewrite is what gets inserted. Neither it nor the recognised text may appear in any
    // record's message, yet the Input lookup must still find the rewrite.
    dictate("秘密の言葉");
    for (const auto& record : logs.records()) {
        EXPECT_FALSE(record.message.contains("秘密")) << record.message.toStdString();
    }
    EXPECT_TRUE(logs.contains("Input", LogLevel::Info, "テキストを入力: 秘密の書き換え"));
}

// MARK: mends

TEST_F(RecordingCoordinatorTest, LoggedLengthsAndCutsCountCharacters) {
    // 31 characters in 32 UTF-16 units: the 30th is a surrogate pair, which a cut by units
    // would split.
    const QString head = QString(29, QLatin1Char('a'));
    // The surrogate pair makes the text 32 UTF-16 units long but 31 characters.
    const QString smile = QString::fromUtf8("\U0001F600");
    const QString text = head + smile + QStringLiteral("b");
    useWhisper();
    dictate(text);
    EXPECT_TRUE(logs.contains("Whisper", LogLevel::Info, "テキスト長: 31, 現在の状態: processing"));
    EXPECT_TRUE(logs.contains("Whisper", LogLevel::Info, "トリム後テキスト長: 31"));
    // The cut keeps 30 characters, with the pair whole, before the ellipsis.
    EXPECT_TRUE(
        logs.contains("History", LogLevel::Info, "履歴を保存しました（" + head + smile + "...）"));
}

TEST_F(RecordingCoordinatorTest, OnlyAMuteOfOurOwnIsUndone) {
    // The user had muted the output: we neither mute nor unmute.
    desktop.muted = true;
    coordinator.startRecording();
    coordinator.stopRecording();
    coordinator.cancelRecording();
    EXPECT_FALSE(journal.contains("mute"));
    EXPECT_FALSE(journal.contains("unmute"));
    EXPECT_TRUE(desktop.muted);
}

TEST_F(RecordingCoordinatorTest, OurMuteIsUndoneOnceEvenWhenTheSettingChangesMidRecording) {
    coordinator.startRecording();
    // Turning the setting off mid-recording does not cancel the undo: the mute made at start is
    // undone exactly once across stop and cancel.
    configure([](AppSettings& s) { s.muteBackgroundAudio = false; });
    coordinator.stopRecording();
    coordinator.cancelRecording();
    EXPECT_EQ(journal.calls.count("unmute"), 1);
    EXPECT_FALSE(desktop.muted);
}

TEST_F(RecordingCoordinatorTest, ShutdownUndoesOurMute) {
    coordinator.startRecording();
    // Shutting down during a recording must also leave the output unmuted.
    coordinator.shutdown();
    EXPECT_FALSE(desktop.muted);
}

TEST_F(RecordingCoordinatorTest, StopAndCancelAddressTheEngineTheRecordingStartedWith) {
    coordinator.startRecording();
    // The engine is switched after the start; the stop must still address the system recogniser
    // that the recording started with.
    useWhisper();
    coordinator.stopRecording();
    EXPECT_TRUE(journal.contains("speech.stop"));
    EXPECT_FALSE(journal.contains("whisper.stop"));

    coordinator.cancelRecording();
    coordinator.startRecording();
    // The reverse switch: a Whisper recording is still cancelled on Whisper after the setting
    // changes to the system recogniser.
    configure([](AppSettings& s) { s.speechEngine = SpeechRecognitionEngine::AppleSpeech; });
    coordinator.cancelRecording();
    EXPECT_TRUE(journal.contains("whisper.cancel"));
}

TEST_F(RecordingCoordinatorTest, StopWithoutAnyRecordingFinishesAsEmptyText) {
    useWhisper();
    coordinator.startRecording();
    // The Whisper fake reports that it is not recording at the stop. The dictation then finishes
    // as an empty text: it returns to Idle without the Funk sound.
    whisper.recording = false; // the capture never got going
    coordinator.stopRecording();
    scheduler.runPending();
    EXPECT_EQ(state.phase(), RecordingPhase::Idle);
    EXPECT_FALSE(journal.contains("sound Funk"));
}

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

TEST_F(RecordingCoordinatorTest, CancelDuringARewriteDropsItsResult) {
    post.rewrite = "書き換え";
    post.autoFinish = false;
    configure([](AppSettings& s) { s.streamingMode = StreamingMode::Inline; });
    dictate("元のテキスト");
    // The rewrite stays open, and the input reports its LLM streaming as active.
    ASSERT_TRUE(input.llmStreaming);
    journal.calls.clear();
    coordinator.cancelRecording();
    // The rewrite streaming is withdrawn before the inline streaming under it.
    EXPECT_EQ(journal.calls.mid(0, 2), (QStringList{"escape.stop", "input.cancelLLM"}));
    // Finishing the rewrite after the cancel must neither insert the result nor save history.
    post.finishRewrite();
    scheduler.runPending();
    BackgroundTask::waitForAll();
    EXPECT_FALSE(journal.contains("input.finishLLM 書き換え"));
    EXPECT_TRUE(history.snapshot().empty());
}

TEST_F(RecordingCoordinatorTest, EveryDictationStartsWithFreshStreamingState) {
    // A streaming flag left set on the input must not turn this Whisper insertion into
    // finishInline; it is inserted as plain text.
    input.streaming = true; // left over from an earlier dictation
    useWhisper();
    configure([](AppSettings& s) { s.streamingMode = StreamingMode::Inline; });
    dictate("text");
    EXPECT_TRUE(journal.contains("input.text text"));
    EXPECT_FALSE(journal.contains("input.finishInline text"));
}

// A Whisper dictation cancelled while it is transcribed, then a second one started before the
// transcription of the first reports: whatever the first reports touches nothing of the second.
TEST_F(RecordingCoordinatorTest, LateResultsOfACancelledWhisperDictationAreDropped) {
    struct Case {
        const char* name;
        std::function<void(FakeWhisperRecognizer&, std::uint64_t)> report;
    };
    // Each case reports for the first dictation's id: with text, with whitespace only, or with an
    // error.
    const Case cases[] = {
        {"text", [](FakeWhisperRecognizer& w,
                    std::uint64_t first) { w.onTranscriptionComplete(first, "取り消した文"); }},
        {"empty", [](FakeWhisperRecognizer& w,
                     std::uint64_t first) { w.onTranscriptionComplete(first, "  "); }},
        {"error", [](FakeWhisperRecognizer& w,
                     std::uint64_t first) { w.onError(first, "文字起こしに失敗しました"); }},
    };
    useWhisper();
    // Muting is kept on, so the check on desktop.muted shows whether a stale report undid the
    // second dictation's mute.
    configure([](AppSettings& s) { s.muteBackgroundAudio = true; });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        coordinator.cancelRecording();
        desktop.muted = false;
        coordinator.startRecording();
        coordinator.stopRecording();
        // The id of the cancelled dictation; the new start must give a different one.
        const std::uint64_t first = whisper.lastDictation;
        coordinator.cancelRecording(); // the pill's cancel while processing
        coordinator.startRecording();
        ASSERT_NE(whisper.lastDictation, first);
        journal.calls.clear();
        logs.clear();

        // The stale report must leave the second dictation untouched: still Recording, still
        // muted, with its escape handler set, no journal entry, no history, and no error logged.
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
    // After an error ends this dictation, a text tagged with the same id must be dropped.
    whisper.onError(dictation, "録音に失敗しました");
    scheduler.runPending();
    ASSERT_EQ(state.phase(), RecordingPhase::Idle);
    journal.calls.clear();
    whisper.onTranscriptionComplete(dictation, "遅れて届いた文");
    scheduler.runPending();
    BackgroundTask::waitForAll();
    EXPECT_TRUE(journal.calls.isEmpty());
    EXPECT_TRUE(history.snapshot().empty());
}

TEST_F(RecordingCoordinatorTest, AFailedModelLoadEndsOnlyAWhisperDictation) {
    // A system-recogniser dictation goes on and delivers its text.
    coordinator.startRecording();
    // A failed model load during a system-recogniser recording leaves that recording running; it
    // is neither cleaned up nor ended.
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
    // The same failure during a Whisper recording ends it in Idle and logs it as a recording
    // error.
    coordinator.loadWhisperModel();
    whisper.loadDone(QString("モデルを読み込めませんでした"));
    scheduler.runPending();
    EXPECT_EQ(state.phase(), RecordingPhase::Idle);
    EXPECT_TRUE(
        logs.contains("Recording", LogLevel::Error, "録音エラー: モデルを読み込めませんでした"));
}

} // namespace
} // namespace quillory::test
