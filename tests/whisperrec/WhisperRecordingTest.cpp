// Recording to the temporary WAV file and transcribing it: conversion, decoding options, prompt,
// result text, error paths, and the life of the file.
#include "WhisperRecognizerFixture.h"

#include "common/AppPaths.h"

#include <QFileInfo>

#include <thread>

using namespace quillory;
using namespace quillory::test;

namespace {

// Empty subclass whose only job is to name the test suite.
class WhisperRecordingTest : public WhisperRecognizerFixture {};

bool exists(const QString& path) {
    return QFileInfo::exists(path);
}

TEST_F(WhisperRecordingTest, OutputCapacityTruncatesTheConvertedFrameCount) {
    // The result is frames × 16000 / rate, truncated. For example, 2048 × 16000 / 48000 = 682.67
    // gives 682, and 2048 × 16000 / 44100 = 743.04 gives 743. A rate of 0 gives 0 rather than a
    // division.
    EXPECT_EQ(WhisperRecognizer::outputCapacity(2048, 48000), 682);
    EXPECT_EQ(WhisperRecognizer::outputCapacity(2048, 44100), 743);
    EXPECT_EQ(WhisperRecognizer::outputCapacity(2048, 16000), 2048);
    EXPECT_EQ(WhisperRecognizer::outputCapacity(2048, 0), 0);
}

TEST_F(WhisperRecordingTest, RecordingHoldsTheCapturedDurationAt16kHzMono) {
    struct Case {
        AudioFormat format;
    };
    // Each case loads a new engine, so the wait for one engine call belongs to that case. The
    // 44100 Hz stereo case checks that the result is mixed down to one channel.
    for (const Case c : {Case{{48000, 1}}, Case{{44100, 2}}, Case{{16000, 1}}}) {
        SCOPED_TRACE(c.format.sampleRate);
        auto engine = loadEngine();
        engine->setTexts({QStringLiteral("ok")});
        captureFormat = c.format;
        captureSeconds = 1.5;
        levels.clear();
        recognizer->startRecording();
        ASSERT_TRUE(recognizer->isRecording());
        // The tap asks for 2048 frames per buffer whatever the device format is.
        EXPECT_EQ(capture->tapFrameCount(), 2048);
        const int buffers = capture->deliverAll(true);
        // The duration comes from the buffers actually delivered. If 35 buffers came at 48000 Hz,
        // that is 35 × 2048 / 48000 = 1.493 s, so about 23893 frames are expected at 16 kHz.
        const double seconds = buffers * 2048.0 / c.format.sampleRate;
        recognizer->stopRecording();
        sched.advanceSeconds(0.05);
        ASSERT_TRUE(sched.runUntil([&] { return engine->callCount() == 1; }));

        const auto call = engine->calls().front();
        ASSERT_TRUE(call.audio.has_value());
        EXPECT_EQ(call.audio->sampleRate, 16000);
        ASSERT_EQ(call.audio->channels.size(), 1u);
        // Every buffer converted exactly once: no frame repeated, none lost.
        EXPECT_NEAR(static_cast<double>(call.audio->frameCount()), seconds * 16000, 2.0);
        // The 440 Hz sine (amplitude 0.5) survives the conversion.
        const auto& samples = call.audio->channels[0];
        // The first 1600 frames (0.1 s) are skipped so the conversion's start-up does not weigh
        // in. Reading up to frame 16000 needs at least one second of audio, and 1.5 s gives about
        // 24000 frames.
        double sum = 0;
        for (std::size_t i = 1600; i < 16000; ++i)
            sum += samples[i] * samples[i];
        // A sine of amplitude 0.5 has an RMS of 0.5 / √2 ≈ 0.354.
        EXPECT_NEAR(std::sqrt(sum / (16000 - 1600)), 0.5 / std::sqrt(2.0), 0.01);
        sched.runPending();
        // There is one level update per delivered buffer. They are posted, which is why the
        // pending work has to run first.
        EXPECT_EQ(levels.size(), static_cast<std::size_t>(buffers));
        ASSERT_TRUE(sched.runUntil([&] { return !texts.isEmpty(); }));
        // Clearing lets the next case's wait see only its own text.
        texts.clear();
    }
}

TEST_F(WhisperRecordingTest, StartReportsAndLogs) {
    loadEngine();
    recognizer->startRecording();
    EXPECT_EQ(started, 0); // posted, not called inside the start
    sched.runPending();
    EXPECT_EQ(started, 1);
    EXPECT_EQ(capture->startCount, 1);
    // The WAV file is created when recording starts, in the recordings folder, with the prefix and
    // extension checked below.
    const QString path = recognizer->tempAudioURL();
    EXPECT_EQ(QFileInfo(path).absolutePath(),
              QFileInfo(AppPaths::recordingsFolder()).absoluteFilePath());
    EXPECT_TRUE(QFileInfo(path).fileName().startsWith(QStringLiteral("whisper_recording_")));
    EXPECT_TRUE(path.endsWith(QStringLiteral(".wav")));
    EXPECT_TRUE(exists(path));
    EXPECT_TRUE(logs.contains(QStringLiteral("Whisper"), LogLevel::Info,
                              QStringLiteral("録音を開始しました")));

    // A second start while recording does nothing.
    recognizer->startRecording();
    // Only one capture was made, and the path is unchanged.
    EXPECT_EQ(capturesMade, 1);
    EXPECT_EQ(recognizer->tempAudioURL(), path);
    EXPECT_TRUE(errors.empty());
}

TEST_F(WhisperRecordingTest, StopAndCancelWithoutARecordingDoNothing) {
    recognizer->stopRecording();
    recognizer->cancelRecording();
    sched.advanceSeconds(1);
    EXPECT_TRUE(errors.empty());
    EXPECT_TRUE(texts.isEmpty());
    EXPECT_EQ(capturesMade, 0);
}

// Every failing start reports its error before startRecording returns, because errors are checked
// without running the scheduler. recordingStarted is never posted for these starts.
TEST_F(WhisperRecordingTest, FailedStartsReportTheirError) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        AnyError expected;
    };
    const SystemError deviceBusy{QStringLiteral("com.quillory.audio"), 16,
                                 QStringLiteral("デバイスが使用中です")};
    const std::vector<Case> cases{
        {"microphone denied", [this] { auth->microphone = CaptureAuthorization::Status::Denied; },
         QuilloryError::permissionDenied(QuilloryError::Permission::Microphone)},
        {"no input",
         [this] {
             // A sample rate of 0 is rejected as an invalid format.
             captureFormat = {0, 0};
         },
         QuilloryError::invalidAudioFormat()},
        {"no channels",
         [this] {
             // A valid rate with zero channels gets past the format check and fails when the
             // converter is built.
             captureFormat = {48000, 0};
         },
         QuilloryError::recordingFailed(QStringLiteral("オーディオコンバーターの作成に失敗"))},
        {"device cannot start", [&] { captureStartError = deviceBusy; }, deviceBusy},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case resets to the working defaults, so only the fault it arranges differs.
        auth->microphone = CaptureAuthorization::Status::Authorized;
        captureFormat = {48000, 1};
        captureStartError.reset();
        errors.clear();
        c.arrange();
        recognizer->startRecording();
        EXPECT_FALSE(recognizer->isRecording());
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0], c.expected);
        sched.runPending();
        EXPECT_EQ(started, 0);
    }
    // A start after the failures works, and takes the old capture away first.
    captureFormat = {48000, 1};
    captureStartError.reset();
    errors.clear();
    recognizer->startRecording();
    EXPECT_TRUE(recognizer->isRecording());
    EXPECT_TRUE(errors.empty());
}

// The microphone fails midway (here after a check that went unanswered, which lets the recording
// try): the recogniser says so once, with the recording's number, and keeps what it heard for
// the stop, which transcribes it. A failure whose report comes after the stop cut nothing.
TEST_F(WhisperRecordingTest, AMicrophoneLostMidwayIsReportedAndWhatItHeardTranscribed) {
    auto engine = loadEngine();
    engine->setTexts({QStringLiteral("please")});
    std::vector<std::pair<std::uint64_t, QString>> failures;
    QObject::connect(recognizer.get(), &WhisperRecognizer::captureFailed,
                     [&](std::uint64_t dictation, const QString& description) {
                         failures.emplace_back(dictation, description);
                     });
    // The recogniser is told the microphone question is still unanswered, and the recording starts
    // anyway.
    auth->microphone = CaptureAuthorization::Status::Unanswered;
    recognizer->startRecording(7);
    ASSERT_TRUE(recognizer->isRecording());
    // Six buffers are fed from another thread, as a real device would deliver them.
    ASSERT_EQ(capture->deliverOnThread(6), 6);
    // The failure is raised on its own thread and joined, so the report can only reach the test
    // through the main thread's queue.
    std::thread([this] { capture->fail(QStringLiteral("Connection terminated")); }).join();
    EXPECT_TRUE(failures.empty()); // reported on the main thread
    sched.runPending();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0],
              std::make_pair(std::uint64_t{7}, QStringLiteral("Connection terminated")));
    EXPECT_TRUE(
        logs.contains(QStringLiteral("Whisper"), LogLevel::Error,
                      QStringLiteral("録音中に音声入力が途切れました: Connection terminated")));
    // The failure does not end the recording. Only the stop does that.
    EXPECT_TRUE(recognizer->isRecording());

    recognizer->stopRecording();
    sched.advanceSeconds(0.05);
    ASSERT_TRUE(sched.runUntil([&] { return engine->callCount() == 1; }));
    const auto call = engine->calls().front();
    ASSERT_TRUE(call.audio.has_value());
    // Six buffers of 2048 frames at 48 kHz are 12288 frames, and 12288 / 3 = 4096 frames at 16
    // kHz. So everything heard before the failure is kept.
    EXPECT_NEAR(static_cast<double>(call.audio->frameCount()), 6 * 2048 / 3.0, 2.0);
    ASSERT_TRUE(sched.runUntil([&] { return !texts.isEmpty(); }));
    EXPECT_EQ(texts, QStringList{QStringLiteral("please")});

    // This time the failure comes before the stop but is only run after it, and the count stays at
    // one.
    recognizer->startRecording(8);
    capture->fail();
    recognizer->stopRecording();
    sched.runPending();
    EXPECT_EQ(failures.size(), 1u);
}

// The whole options struct is compared at once, so changing any single field fails this test.
TEST_F(WhisperRecordingTest, DecodingOptionsFollowTheTable) {
    WhisperDecodingOptions expected;
    expected.verbose = false;
    expected.task = WhisperDecodingOptions::Task::Transcribe;
    expected.language = QStringLiteral("ja");
    expected.temperature = 0.0f;
    expected.temperatureIncrementOnFallback = 0.2f;
    expected.temperatureFallbackCount = 2;
    expected.sampleLength = 224;
    expected.topK = 5;
    expected.usePrefillPrompt = false;
    expected.usePrefillCache = false;
    expected.detectLanguage = std::nullopt;
    expected.skipSpecialTokens = true;
    expected.withoutTimestamps = true;
    expected.wordTimestamps = false;
    expected.maxInitialTimestamp = std::nullopt;
    expected.maxWindowSeek = std::nullopt;
    expected.clipTimestamps = {};
    expected.windowClipTime = 1.0f;
    expected.promptTokens = std::nullopt;
    expected.prefixTokens = std::nullopt;
    expected.suppressBlank = true;
    expected.suppressTokens = std::nullopt;
    expected.compressionRatioThreshold = 2.8f;
    expected.logProbThreshold = -1.5f;
    expected.firstTokenLogProbThreshold = -1.5f;
    expected.noSpeechThreshold = 0.5f;
    expected.concurrentWorkerCount = std::nullopt;
    expected.chunkingStrategy = std::nullopt;

    auto engine = loadEngine();
    recordAndTranscribe();
    ASSERT_EQ(engine->callCount(), 1u);
    EXPECT_EQ(engine->calls()[0].options, expected);
    EXPECT_TRUE(
        logs.contains(QStringLiteral("Whisper"), LogLevel::Debug, QStringLiteral("言語設定: ja")));
}

TEST_F(WhisperRecordingTest, LanguageComesFromTheLoadAndThenFromTheSetter) {
    // A load without a language leaves the language unset, and the log shows it as "auto".
    auto engine = loadEngine(nullptr, std::nullopt);
    recordAndTranscribe();
    // The setter affects the next transcription on the same engine. The loader's single call shows
    // there was no reload.
    recognizer->setLanguage(QStringLiteral("ko")); // no reload
    recordAndTranscribe();
    EXPECT_EQ(loader->callCount(), 1u);
    const auto calls = engine->calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].options.language, std::nullopt); // the engine decides
    EXPECT_EQ(calls[1].options.language, QStringLiteral("ko"));
    EXPECT_TRUE(logs.contains(QStringLiteral("Whisper"), LogLevel::Debug,
                              QStringLiteral("言語設定: auto")));
}

TEST_F(WhisperRecordingTest, DictionaryBecomesThePrompt) {
    struct Case {
        const char* name;
        QString prompt;
        bool tokenizer;
        bool prefill;
        bool tokens;
    };
    const QString words = QStringLiteral("以下の単語が含まれる可能性があります: Qt、CMake");
    // The decoder keeps the last 223 prompt tokens; only those are encoded (the fake engine
    // makes one token per UTF-16 unit).
    const QString longWords = words + QStringLiteral("、語").repeated(200);
    // This takes the last 223 UTF-16 units as token codes. A prompt shorter than that is taken
    // whole.
    const auto tailCodes = [](const QString& text) {
        std::vector<std::int32_t> codes;
        for (const QChar c : text.right(223))
            codes.push_back(c.unicode());
        return codes;
    };
    // The columns are: whether the engine has a tokenizer, whether prefill is expected, and
    // whether prompt tokens are expected. Without a tokenizer, prefill stays on but no tokens are
    // sent. An empty dictionary turns both off.
    const std::vector<Case> cases{
        {"empty dictionary", QString(), true, false, false},
        {"no tokenizer", words, false, true, false},
        {"normal", words, true, true, true},
        {"long prompt keeps its tail", longWords, true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto engine = std::make_shared<FakeWhisperTranscriber>();
        engine->tokenizerPresent = c.tokenizer;
        loadEngine(engine);
        // The word count of 2 is what shows up in the "単語数: 2" log line.
        setPrompt(c.prompt, c.prompt.isEmpty() ? 0 : 2);
        // Clearing the logs keeps lines from loadEngine and from earlier cases out of the checks.
        logs.clear();
        recordAndTranscribe();
        const auto options = engine->calls().at(0).options;
        EXPECT_EQ(options.usePrefillPrompt, c.prefill);
        EXPECT_EQ(options.promptTokens.has_value(), c.tokens);
        if (c.tokens) {
            EXPECT_EQ(*options.promptTokens, tailCodes(c.prompt));
        }
        const bool applied = logs.contains(QStringLiteral("Whisper"), LogLevel::Info,
                                           QStringLiteral("辞書プロンプト適用: ") + c.prompt);
        EXPECT_EQ(applied, c.tokens);
        // The logged token count is capped at 223. The long prompt logs 223, and the short one
        // logs its own length.
        EXPECT_EQ(logs.contains(QStringLiteral("Whisper"), LogLevel::Info,
                                QStringLiteral("辞書トークン数: %1, 単語数: 2")
                                    .arg(std::min<qsizetype>(c.prompt.size(), 223))),
                  c.tokens);
        EXPECT_EQ(logs.contains(QStringLiteral("Whisper"), LogLevel::Debug,
                                QStringLiteral("辞書プロンプトなし")),
                  !c.tokens);
    }
}

TEST_F(WhisperRecordingTest, PromptAndTextAreLoggedAsPrivate) {
    auto engine = loadEngine();
    engine->setTexts({QStringLiteral("秘密の言葉")});
    setPrompt(QStringLiteral("以下の単語が含まれる可能性があります: 社外秘"), 1);
    recordAndTranscribe();
    bool sawPrompt = false;
    bool sawText = false;
    for (const auto& record : logs.records()) {
        // `unredactedMessage` holds the full text, while `message` is what is written out. Both
        // the prompt words and the result must be hidden in `message`.
        if (record.unredactedMessage.contains(QStringLiteral("社外秘"))) {
            sawPrompt = true;
            EXPECT_FALSE(record.message.contains(QStringLiteral("社外秘")));
        }
        if (record.unredactedMessage.contains(QStringLiteral("秘密の言葉"))) {
            sawText = true;
            EXPECT_EQ(record.message, QStringLiteral("文字起こし完了: <private>"));
        }
    }
    EXPECT_TRUE(sawPrompt);
    EXPECT_TRUE(sawText);
}

TEST_F(WhisperRecordingTest, ResultTextsAreJoinedWithOneSpaceAndTrimmed) {
    struct Case {
        QStringList results;
        QString expected;
    };
    // The pieces are joined with one space and the whole result is then trimmed, so inner newlines
    // survive. For example, " こんにちは\n" + " " + "世界 \n" trims to "こんにちは\n 世界". An empty or
    // whitespace-only result is still reported as one empty text, not as an error.
    const std::vector<Case> cases{
        {{QStringLiteral("Hello"), QStringLiteral("world")}, QStringLiteral("Hello world")},
        {{QStringLiteral(" こんにちは\n"), QStringLiteral("世界 \n")},
         QStringLiteral("こんにちは\n 世界")},
        {{QStringLiteral("a\nb"), QStringLiteral("c")}, QStringLiteral("a\nb c")},
        {{}, QString()},
        {{QStringLiteral("  "), QStringLiteral("\n")}, QString()},
    };
    auto engine = loadEngine();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.results.join(QLatin1Char('|')).toStdString());
        texts.clear();
        engine->setTexts(c.results);
        recordAndTranscribe();
        ASSERT_EQ(texts.size(), 1);
        EXPECT_EQ(texts[0], c.expected);
    }
    EXPECT_TRUE(errors.empty());
}

TEST_F(WhisperRecordingTest, TranscriptionDeletesItsFileOnSuccessAndFailure) {
    auto engine = loadEngine();
    engine->setTexts({QStringLiteral("done")});
    recordAndTranscribe();
    ASSERT_EQ(engine->callCount(), 1u);
    // The engine did get the audio, yet the file is gone once the result is reported.
    const QString first = engine->calls()[0].path;
    EXPECT_TRUE(engine->calls()[0].audio.has_value()); // it was there for the engine
    EXPECT_FALSE(exists(first));
    EXPECT_TRUE(recognizer->tempAudioURL().isEmpty());

    // An engine failure becomes transcriptionFailed carrying the engine's message, and the file is
    // deleted all the same.
    engine->setFailure(QStringLiteral("音声を読めません"));
    recordAndTranscribe();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0],
              AnyError(QuilloryError::transcriptionFailed(QStringLiteral("音声を読めません"))));
    EXPECT_FALSE(exists(engine->calls()[1].path));
    EXPECT_TRUE(recognizer->tempAudioURL().isEmpty());
    EXPECT_TRUE(logs.contains(QStringLiteral("Whisper"), LogLevel::Error,
                              QStringLiteral("文字起こしエラー: 音声を読めません")));
}

TEST_F(WhisperRecordingTest, TranscriptionWaitsFiftyMilliseconds) {
    auto engine = loadEngine();
    recognizer->startRecording();
    capture->deliver(4);
    recognizer->stopRecording();
    EXPECT_TRUE(logs.contains(QStringLiteral("Whisper"), LogLevel::Info,
                              QStringLiteral("録音を停止しました")));
    // At 49 ms of virtual time, even after queued work has had its chance, the engine has not been
    // called yet.
    sched.advanceSeconds(0.049);
    sched.runUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(engine->callCount(), 0u);
    // One more millisecond reaches the 50 ms delay, and the transcription runs.
    sched.advanceSeconds(0.001);
    ASSERT_TRUE(sched.runUntil([&] { return texts.size() == 1; }));
    EXPECT_EQ(engine->callCount(), 1u);
    EXPECT_TRUE(logs.contains(QStringLiteral("Whisper"), LogLevel::Info,
                              QStringLiteral("文字起こしを開始... (%1)")
                                  .arg(QFileInfo(engine->calls()[0].path).fileName())));
}

TEST_F(WhisperRecordingTest, CancelDeletesTheRecordingAndReportsNothing) {
    auto engine = loadEngine();
    recognizer->startRecording();
    capture->deliver(3);
    const QString path = recognizer->tempAudioURL();
    auto* running = capture;
    EXPECT_EQ(running->removeTapCount, 0);
    // Cancelling deletes the file right away, and even a full second later it has led to no text,
    // error or engine call.
    recognizer->cancelRecording();
    EXPECT_FALSE(recognizer->isRecording());
    EXPECT_FALSE(exists(path));
    EXPECT_TRUE(recognizer->tempAudioURL().isEmpty());
    sched.advanceSeconds(1);
    sched.runUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_TRUE(texts.isEmpty());
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(engine->callCount(), 0u);
    EXPECT_TRUE(logs.contains(QStringLiteral("Whisper"), LogLevel::Info,
                              QStringLiteral("録音をキャンセルしました")));
}

TEST_F(WhisperRecordingTest, ForceCleanupStopsTheCaptureAndDeletesTheRecording) {
    loadEngine();
    recognizer->startRecording();
    capture->deliver(2);
    const QString path = recognizer->tempAudioURL();
    recognizer->forceCleanup();
    EXPECT_FALSE(recognizer->isRecording());
    EXPECT_TRUE(recognizer->isModelLoaded()); // the model stays
    EXPECT_FALSE(exists(path));
    EXPECT_TRUE(recognizer->tempAudioURL().isEmpty());
    EXPECT_TRUE(logs.contains(QStringLiteral("Whisper"), LogLevel::Info,
                              QStringLiteral("Whisper強制クリーンアップを実行")));
    // This error-level line appears only when a capture was running.
    EXPECT_TRUE(logs.contains(QStringLiteral("Whisper"), LogLevel::Error,
                              QStringLiteral("audioEngineが動作中のため強制停止します")));
    // Idle: nothing to stop, nothing to delete.
    logs.clear();
    recognizer->forceCleanup();
    EXPECT_FALSE(logs.contains(QStringLiteral("Whisper"), LogLevel::Error,
                               QStringLiteral("audioEngineが動作中のため強制停止します")));
}

TEST_F(WhisperRecordingTest, EveryReportCarriesTheDictationOfItsRecording) {
    loadEngine();
    // The number passed to startRecording is the dictation that every report from this recording
    // carries.
    recognizer->startRecording(5);
    capture->deliver(2);
    recognizer->stopRecording();
    // The next recording starts before the first one's transcription reports.
    recognizer->startRecording(6);
    sched.advanceSeconds(0.05);
    ASSERT_TRUE(sched.runUntil([&] { return texts.size() == 1; }));
    capture->deliver(2);
    recognizer->stopRecording();
    // Unloading before the 50 ms delay runs makes the second transcription fail, so its error has
    // to carry 6.
    recognizer->unloadModel(); // so that the second one fails
    sched.advanceSeconds(0.05);
    ASSERT_TRUE(sched.runUntil([&] { return errors.size() == 1; }));
    EXPECT_EQ(reportedDictations, (std::vector<std::uint64_t>{5, 6}));
}

TEST_F(WhisperRecordingTest, ForceCleanupCancelsARunningTranscriptionWhichReportsNothing) {
    auto engine = loadEngine();
    engine->setTexts({QStringLiteral("too late")});
    // `hold` keeps the engine call blocked until release. That keeps the transcription running
    // while forceCleanup is called.
    engine->hold();
    recognizer->startRecording();
    capture->deliverAll(true);
    recognizer->stopRecording();
    sched.advanceSeconds(0.05);
    // The engine is called off the main thread, so this is a real wait for the call to arrive.
    ASSERT_TRUE(engine->waitForCalls(1));
    const auto call = engine->calls()[0];
    // The cancellation flag is shared between the recogniser and the engine call, and it starts
    // out clear.
    ASSERT_TRUE(call.cancelled);
    EXPECT_FALSE(call.cancelled->load());

    recognizer->forceCleanup();
    // forceCleanup sets the running call's flag. Once released, that call reports nothing and its
    // file is deleted.
    EXPECT_TRUE(call.cancelled->load());
    engine->release();
    BackgroundTask::waitForAll();
    sched.runPending();
    EXPECT_TRUE(texts.isEmpty());
    EXPECT_TRUE(errors.empty());
    EXPECT_FALSE(exists(call.path));

    // The next dictation gets a fresh flag and its text.
    recordAndTranscribe();
    ASSERT_EQ(engine->callCount(), 2u);
    EXPECT_FALSE(engine->calls()[1].cancelled->load());
    EXPECT_EQ(texts, QStringList{QStringLiteral("too late")});
}

TEST_F(WhisperRecordingTest, TranscriptionWithoutAModelReportsModelNotLoadedAndDeletesTheFile) {
    loadEngine();
    recognizer->startRecording();
    capture->deliver(2);
    const QString path = recognizer->tempAudioURL();
    recognizer->stopRecording();
    // The unload comes between the stop and the 50 ms delay, so the transcription finds no model.
    recognizer->unloadModel();
    sched.advanceSeconds(0.05);
    ASSERT_TRUE(sched.runUntil([&] { return !errors.empty(); }));
    EXPECT_EQ(errors[0], AnyError(QuilloryError::modelNotLoaded()));
    EXPECT_TRUE(texts.isEmpty());
    EXPECT_FALSE(exists(path));
    EXPECT_TRUE(recognizer->tempAudioURL().isEmpty());
}

TEST_F(WhisperRecordingTest, FinishingTranscriptionLeavesANewerRecordingAlone) {
    auto engine = loadEngine();
    engine->setTexts({QStringLiteral("first")});
    recognizer->startRecording();
    capture->deliver(2);
    recognizer->stopRecording();
    // After the delay the first transcription is under way, and the second recording starts while
    // it runs.
    sched.advanceSeconds(0.05); // the first transcription is under way

    recognizer->startRecording();
    const QString second = recognizer->tempAudioURL();
    capture->deliver(2);
    ASSERT_TRUE(sched.runUntil([&] { return texts.size() == 1; }));
    // Finishing the first transcription must leave the newer recording's path and file alone.
    EXPECT_EQ(recognizer->tempAudioURL(), second);
    EXPECT_TRUE(exists(second));

    engine->setTexts({QStringLiteral("second")});
    recognizer->stopRecording();
    sched.advanceSeconds(0.05);
    ASSERT_TRUE(sched.runUntil([&] { return texts.size() == 2; }));
    EXPECT_EQ(texts, (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(engine->calls()[1].path, second);
    EXPECT_FALSE(exists(second));
}

TEST_F(WhisperRecordingTest, LeftoverRecordingsAreDeletedAtStartUp) {
    const QString folder = AppPaths::recordingsFolder();
    // Only files with the whisper_recording_ prefix count as leftovers. The differently named file
    // must survive.
    const QString leftover = folder + QStringLiteral("/whisper_recording_0A1B.wav");
    const QString other = folder + QStringLiteral("/notes.wav");
    for (const QString& path : {leftover, other}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // Constructing a recogniser is enough to clean up leftovers; no recording or load is needed.
    WhisperRecognizer second(loader);
    EXPECT_FALSE(exists(leftover));
    EXPECT_TRUE(exists(other));
    // The test removes the surviving file itself, because the recogniser leaves it.
    QFile::remove(other);
}

} // namespace
