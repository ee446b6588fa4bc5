// The streaming recogniser's recording life cycle, driven through fakes on the virtual clock.
#include "capture/SpeechRecognizerFixture.h"

using namespace quillory;
using Status = CaptureAuthorization::Status;

namespace {

// The recogniser's own error domain as a QString, so a case can tell its codes apart from the same
// numbers under any other domain.
const QString kDomain = QString::fromLatin1(StreamingRecognizer::errorDomain);

using SpeechRecognizerTest = test::SpeechRecognizerFixture;

} // namespace

// Before any call, the provider has been asked once, for ja-JP, and the recogniser is ready.
// Asking again for ja-JP, or for no language (which resolves to ja-JP here), must not build a new
// recogniser. Only a real change does, and it is logged.
TEST_F(SpeechRecognizerTest, BuildsJapaneseAtFirstAndFollowsTheLanguage) {
    EXPECT_EQ(provider->requested, QStringList{QStringLiteral("ja-JP")});
    EXPECT_EQ(recognizer->currentLocaleIdentifier(), QStringLiteral("ja-JP"));
    EXPECT_TRUE(recognizer->isReady());

    recognizer->setLanguage(QStringLiteral("ja-JP"));
    recognizer->setLanguage(std::nullopt);
    // Both calls above leave the count at the one request made before the test began.
    EXPECT_EQ(provider->requested.size(), 1);

    recognizer->setLanguage(QStringLiteral("en-US"));
    EXPECT_TRUE(logged(LogLevel::Info, "システム音声認識の言語を変更: en-US"));
    EXPECT_EQ(recognizer->recognizer()->localeIdentifier(), QStringLiteral("en-US"));

    // Clearing the language after en-US goes back to ja-JP and rebuilds the underlying recogniser
    // for it, not just the reported identifier.
    recognizer->setLanguage(std::nullopt);
    EXPECT_EQ(recognizer->currentLocaleIdentifier(), QStringLiteral("ja-JP"));
    EXPECT_EQ(recognizer->recognizer()->localeIdentifier(), QStringLiteral("ja-JP"));
}

// The provider cannot serve fr-FR, so the recogniser asks for its default next and gets en-US from
// the fake. No error reaches the listener for this.
TEST_F(SpeechRecognizerTest, AnUnservedLocaleFallsBackToTheDefaultSilently) {
    recognizer->setLanguage(QStringLiteral("fr-FR"));
    // mid(1) skips the ja-JP request that was already there, leaving the fr-FR attempt followed by
    // the default.
    EXPECT_EQ(provider->requested.mid(1),
              (QStringList{QStringLiteral("fr-FR"), QStringLiteral("<default>")}));
    ASSERT_NE(recognizer->recognizer(), nullptr);
    EXPECT_EQ(recognizer->recognizer()->localeIdentifier(), QStringLiteral("en-US"));
    // Running the posted work first means an error queued for the main thread would have shown up.
    sched.runPending();
    EXPECT_TRUE(errors.empty());
}

// With the default emptied, the fallback also yields nothing, so there is no recogniser at all.
// Changing the language does not report this; the next start does, and it leaves neither a request
// nor a tap behind.
TEST_F(SpeechRecognizerTest, NoRecognizerAtAllReportsNotAvailableAtStart) {
    provider->defaultLocale.clear();
    recognizer->setLanguage(QStringLiteral("fr-FR"));
    EXPECT_EQ(recognizer->recognizer(), nullptr);
    EXPECT_FALSE(recognizer->isReady());
    start();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], AnyError(QuilloryError::recognitionNotAvailable()));
    EXPECT_FALSE(recognizer->isRecording());
    EXPECT_FALSE(recognizer->hasRequest());
    EXPECT_FALSE(capture->hasTap());
    EXPECT_TRUE(capture->isRunning()); // until the coordinator's forced clean-up
    // The forced clean-up is what finally stops the capture that the failed start had left
    // running.
    recognizer->forceCleanup();
    EXPECT_FALSE(capture->isRunning());
}

// A successful start installs a 1024-frame tap and opens a dictation request with partial results
// and punctuation, not limited to on-device recognition.
TEST_F(SpeechRecognizerTest, StartStreamsAudioIntoADictationRequest) {
    start();
    EXPECT_TRUE(recognizer->isRecording());
    EXPECT_EQ(started, 1);
    EXPECT_TRUE(logged(LogLevel::Info, "システム音声認識の録音を開始しました"));
    EXPECT_EQ(capture->tapFrameCount(), 1024);
    EXPECT_EQ(capture->startCount, 1);
    auto t = task();
    ASSERT_TRUE(t);
    EXPECT_TRUE(t->request->shouldReportPartialResults);
    EXPECT_TRUE(t->request->addsPunctuation);
    EXPECT_FALSE(t->request->requiresOnDeviceRecognition);
    EXPECT_EQ(t->request->taskHint, SpeechRecognitionRequest::TaskHint::Dictation);

    // One second of a constant 0.02 signal. Three buffers of it are delivered on the capture
    // thread, and each goes into the request at once.
    capture->generate(1.0, [](int, std::int64_t) { return 0.02f; });
    EXPECT_EQ(capture->deliverOnThread(3), 3);
    EXPECT_EQ(t->request->appendedBufferCount(), 3u);
    EXPECT_TRUE(levels.empty()); // levels arrive on the main thread
    // The levels are posted to the main thread, so they appear only after the pending work runs.
    // The test pins the first level for this signal at 0.5.
    sched.runPending();
    ASSERT_EQ(levels.size(), 3u);
    EXPECT_NEAR(levels[0], 0.5f, 1e-4f);
}

// The request keeps the audio in the form the recogniser decodes, when it names one: what waits
// for a recogniser that has fallen behind then takes no more memory than it must.
TEST_F(SpeechRecognizerTest, TheRequestKeepsTheAudioAsTheRecognizerDecodesIt) {
    // decodingRate is what the recogniser reports it decodes, or nullopt when it names none. kept
    // is the format the request's chunks must arrive in.
    struct Case {
        std::optional<int> decodingRate;
        AudioFormat kept;
    };
    // The recogniser decodes 16 kHz here, so 48 kHz stereo is kept as 16 kHz mono. With no rate
    // named, the capture's own 48 kHz stereo is kept as it is.
    for (const Case& c : {Case{16000, {16000, 1}}, Case{std::nullopt, {48000, 2}}}) {
        SCOPED_TRACE(c.kept.sampleRate);
        // The rate is set on the recogniser that already exists, before the start that reads it.
        provider->last()->rate = c.decodingRate;
        capture->format = {48000, 2};
        start();
        auto t = task();
        ASSERT_TRUE(t);
        capture->generate(1.0, [](int, std::int64_t) { return 0.1f; });
        EXPECT_EQ(capture->deliverOnThread(2), 2);
        SpeechRecognitionRequest::Chunk chunk;
        // next() pulls the oldest queued chunk, one of the two buffers delivered above.
        ASSERT_EQ(t->request->next(chunk), SpeechRecognitionRequest::Next::Chunk);
        EXPECT_EQ(chunk.format, c.kept);
        EXPECT_EQ(chunk.channels.size(), static_cast<std::size_t>(c.kept.channelCount));
        // Each case ends with a forced clean-up, so the next start begins without a leftover task
        // or tap.
        recognizer->forceCleanup();
    }
}

// A second start while recording is only logged as an error. No second task is created, and the
// listener hears neither a start nor an error.
TEST_F(SpeechRecognizerTest, SecondStartOnlyLogs) {
    start();
    recognizer->startRecording();
    sched.runPending();
    EXPECT_TRUE(logged(LogLevel::Error, "既に録音中のため開始をスキップ"));
    EXPECT_EQ(started, 1);
    EXPECT_EQ(provider->last()->tasks.size(), 1u);
    EXPECT_TRUE(errors.empty());
}

// Speech permission is judged before the microphone's. With speech not authorised, the error names
// speech even when the microphone is denied too (case 2). NotDetermined counts as a refusal for
// either permission.
TEST_F(SpeechRecognizerTest, PermissionsAreCheckedSpeechFirst) {
    struct Case {
        Status speech, microphone;
        std::optional<QuilloryError::Permission> expected;
    };
    using P = QuilloryError::Permission;
    const std::vector<Case> cases = {
        {Status::Denied, Status::Authorized, P::SpeechRecognition},
        {Status::NotDetermined, Status::Denied, P::SpeechRecognition},
        {Status::Restricted, Status::Authorized, P::SpeechRecognition},
        {Status::Authorized, Status::Denied, P::Microphone},
        {Status::Authorized, Status::NotDetermined, P::Microphone},
        {Status::Authorized, Status::Authorized, std::nullopt},
    };
    for (const auto& c : cases) {
        auth->speech = c.speech;
        auth->microphone = c.microphone;
        // Errors are cleared for each case. The capture's start count is not, so it stays 0 only
        // because every refusing case comes before the one that records.
        errors.clear();
        recognizer->startRecording();
        if (c.expected) {
            ASSERT_EQ(errors.size(), 1u);
            EXPECT_EQ(errors[0], AnyError(QuilloryError::permissionDenied(*c.expected)));
            EXPECT_FALSE(recognizer->isRecording());
            EXPECT_EQ(capture->startCount, 0);
        } else {
            EXPECT_TRUE(errors.empty());
            EXPECT_TRUE(recognizer->isRecording());
        }
        // isFullyAuthorized agrees with the start: it is true only in the last case, where both
        // are Authorized.
        EXPECT_EQ(recognizer->isFullyAuthorized(), !c.expected.has_value());
    }
}

// A zero rate and zero channels are refused as invalidAudioFormat. The request has already been
// created by then, but the capture never starts and no start is announced.
TEST_F(SpeechRecognizerTest, NoUsableInputFormat) {
    capture->format = {0, 0};
    start();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], AnyError(QuilloryError::invalidAudioFormat()));
    EXPECT_FALSE(recognizer->isRecording());
    EXPECT_TRUE(recognizer->hasRequest()); // kept until the next clean-up
    EXPECT_EQ(capture->startCount, 0);
    EXPECT_EQ(started, 0);
}

// The capture's own SystemError reaches the listener with its domain, code and message unchanged,
// and the log quotes that message.
TEST_F(SpeechRecognizerTest, CaptureStartFailureIsPassedOnUnchanged) {
    const SystemError failure{QString::fromLatin1(AudioCapture::errorDomain), 4,
                              QStringLiteral("オーディオ入力を開始できません: busy")};
    capture->startError = failure;
    start();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], AnyError(failure));
    EXPECT_TRUE(logged(LogLevel::Error, "録音開始エラー: オーディオ入力を開始できません: busy"));
    EXPECT_FALSE(recognizer->isRecording());
    // The tap and the request were set up before the failing start, but no recognition task had
    // been created yet.
    EXPECT_TRUE(capture->hasTap());
    EXPECT_TRUE(recognizer->hasRequest());
    EXPECT_EQ(provider->last()->tasks.size(), 0u);

    // The next start clears what the failed one left.
    capture->startError.reset();
    // With the error gone, the next start removes the stale tap first (the debug line) and records
    // normally.
    start();
    EXPECT_TRUE(recognizer->isRecording());
    EXPECT_TRUE(logged(LogLevel::Debug, "既存のtapを削除（または確認）"));
}

// A partial result already counts as the final transcription until something better arrives.
TEST_F(SpeechRecognizerTest, StopThenFinalResultCompletesOnce) {
    start();
    auto t = task();
    t->sendPartial(QStringLiteral("hel"));
    sched.runPending();
    EXPECT_EQ(recognizer->finalTranscription(), QStringLiteral("hel"));

    recognizer->stopRecording();
    EXPECT_TRUE(logged(LogLevel::Info, "システム音声認識の録音を停止します"));
    EXPECT_FALSE(recognizer->isRecording());
    EXPECT_TRUE(recognizer->isStopRequested());
    EXPECT_TRUE(t->request->isEnded());

    // "hello 世界" is five letters, a space and two kanji: 8 characters, which is the count the
    // completion log reports. It is delivered once, as text and as the completion.
    t->sendFinal(QStringLiteral("hello 世界"));
    sched.runPending();
    EXPECT_EQ(texts, (QStringList{QStringLiteral("hel"), QStringLiteral("hello 世界")}));
    EXPECT_EQ(completed, QStringList{QStringLiteral("hello 世界")});
    EXPECT_TRUE(logged(LogLevel::Info, "システム音声認識完了: 8文字"));
    EXPECT_FALSE(recognizer->hasTask());
    EXPECT_TRUE(capture->isRunning()); // the last buffers still reach the request

    // The capture is stopped, and its tap removed, 0.3 s after the completion, not at it.
    sched.advanceSeconds(0.3);
    EXPECT_FALSE(capture->isRunning());
    EXPECT_FALSE(capture->hasTap());
    EXPECT_TRUE(logged(LogLevel::Debug, "audioEngineを停止しました"));

    // Going past the 3 s limit shows the final result cancelled it: there is still one completion
    // and no timeout log.
    sched.advanceSeconds(3.0);
    EXPECT_EQ(completed.size(), 1);
    EXPECT_FALSE(
        logged(LogLevel::Error, "認識タスクがタイムアウト。最終テキストで完了処理します。"));
    EXPECT_TRUE(errors.empty());
}

// At the limit the words heard so far are the text; with none heard, the dictation is lost and
// reported as a timeout rather than ended as if nothing had been said.
TEST_F(SpeechRecognizerTest, NoFinalResultWithinThreeSecondsCompletesWithTheLastPartial) {
    // Case 1 completes with its partial at the limit. Case 2 sends no partial. Case 3 sends a
    // blank one that trims to nothing. Cases 2 and 3 both end in recognitionTimeout instead of a
    // completion.
    for (const QString& partial : {QStringLiteral("last words"), QString(), QStringLiteral(" ")}) {
        SCOPED_TRACE(partial.toStdString());
        completed.clear();
        errors.clear();
        start();
        auto t = task();
        if (!partial.isEmpty())
            t->sendPartial(partial);
        sched.runPending();
        recognizer->stopRecording();
        // Nothing has happened at 2.9 s after the stop. The limit falls at 2.9 + 0.1 = 3.0 s.
        sched.advanceSeconds(2.9);
        EXPECT_TRUE(completed.isEmpty());
        sched.advanceSeconds(0.1);
        if (partial.trimmed().isEmpty()) {
            EXPECT_TRUE(completed.isEmpty());
            ASSERT_EQ(errors.size(), 1u);
            EXPECT_EQ(errors[0], AnyError(QuilloryError::recognitionTimeout()));
        } else {
            EXPECT_EQ(completed, QStringList{partial});
            EXPECT_TRUE(errors.empty());
        }
        EXPECT_TRUE(
            logged(LogLevel::Error, "認識タスクがタイムアウト。最終テキストで完了処理します。"));
        // Either way, the timeout goes through the forced clean-up: the task is cancelled and the
        // stop flag and transcription are reset.
        EXPECT_TRUE(logged(LogLevel::Info, "システム音声認識の強制クリーンアップを実行"));
        EXPECT_TRUE(t->isCancelled());
        EXPECT_FALSE(recognizer->hasTask());
        EXPECT_FALSE(recognizer->isStopRequested());
        EXPECT_TRUE(recognizer->finalTranscription().isEmpty());
        // A final result after the limit changes nothing.
        t->callHandlerNow(SpeechRecognitionResult{QStringLiteral("late"), true}, std::nullopt);
        sched.runPending();
        EXPECT_EQ(completed.size() + errors.size(), 1u);
    }
}

// A model still loading, or a busy machine's backlog of audio, when the user lets go: the whole
// recording is kept and decoded, and the limit counts only from the moment the decoder has all of
// it, however long that takes.
TEST_F(SpeechRecognizerTest, TheLimitStartsWhenTheDecoderHasTheWholeRecording) {
    // decoderLags makes the fake decoder hold the audio until takeAllAudio. The 3 s limit then
    // counts from that take, not from the stop.
    struct Case {
        const char* name;
        double lag;      // from the release until the decoder has taken the whole audio
        double decoding; // from then until its final result
        QStringList completed;
        bool timedOut;
        std::vector<double> steps = {}; // when it reports a step without taking a chunk
    };
    // Case 1: an 8 s lag, longer than the limit, still completes because decoding takes only 0.5
    // s. Case 2: 1 + 1.5 s completes. Case 3: decoding runs 3.5 s, past the limit, so after the
    // take it is a timeout with no partial to fall back on.
    const std::vector<Case> cases = {
        {"load longer than the limit", 8.0, 0.5, {QStringLiteral("hello world")}, false},
        {"load within the limit", 1.0, 1.5, {QStringLiteral("hello world")}, false},
        {"decoder stuck after a long load", 8.0, 3.5, {}, true},
    };
    provider->last()->decoderLags = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        completed.clear();
        errors.clear();
        // Returns the task after four buffers have reached the request and the recording has been
        // let go.
        auto t = recordFourBuffersAndRelease();
        sched.advanceSeconds(c.lag);
        EXPECT_TRUE(completed.isEmpty());
        EXPECT_TRUE(errors.empty());
        EXPECT_TRUE(recognizer->hasTask());
        EXPECT_EQ(t->request->appendedBufferCount(), 4u); // nothing dropped while it waited
        t->takeAllAudio();
        // A decoding time of 3 s or more is never answered, so that case simply waits out the
        // limit.
        if (c.decoding < 3.0) {
            sched.advanceSeconds(c.decoding);
            t->sendFinal(QStringLiteral("hello world"));
        }
        sched.advanceSeconds(3.0);
        EXPECT_EQ(completed, c.completed);
        ASSERT_EQ(errors.size(), c.timedOut ? 1u : 0u);
        if (c.timedOut) {
            EXPECT_EQ(errors[0], AnyError(QuilloryError::recognitionTimeout()));
        }
        EXPECT_EQ(
            logged(LogLevel::Error, "認識タスクがタイムアウト。最終テキストで完了処理します。"),
            c.timedOut);
        EXPECT_FALSE(recognizer->hasTask());
        // The logs are cleared so the next case's timeout-log check cannot see this case's line.
        logs.clear();
    }
}

// The wait for the decoder to take the whole recording has an end as well: a decoder that takes
// no audio for 30 s is given up, with the words it had recognised or, without any, a timeout the
// user sees; one that keeps taking audio, however slowly, is waited for, and so is one that
// reports steps of work on audio it took before (decoding it again).
TEST_F(SpeechRecognizerTest, ADecoderThatStopsTakingAudioIsGivenUp) {
    // Once audio is held back, a 30 s silence from the decoder ends the wait. Any take of a chunk,
    // or any reported step, starts the 30 s again.
    struct Case {
        const char* name;
        std::vector<double> takes; // seconds after the release at which it takes a chunk (the
                                   // recogniser looks once a second)
        QString partial;           // shown after the first take
        double finishesAt;         // takes the rest and answers; 0: never
        double endsAt;             // when the recogniser reports
        QStringList completed;
        bool timedOut;
        std::vector<double> steps = {}; // when it reports a step without taking a chunk
    };
    // Examples: with nothing taken, it ends at 30. The last take at 4.5 ends at 35, with the
    // partial kept. Takes 20 s apart never reach 30 s, so it finishes at 70. A step at 9.5 and
    // nothing after ends at 40 as a timeout.
    const std::vector<Case> cases = {
        {"takes nothing", {}, {}, 0, 30, {}, true},
        {"stops after some words",
         {4.5},
         QStringLiteral("turn on"),
         0,
         35,
         {QStringLiteral("turn on")},
         false},
        {"slow but steady", {19.5, 39.5, 59.5}, {}, 70, 70, {QStringLiteral("hello world")}, false},
        {"decodes what it took again",
         {},
         {},
         55,
         55,
         {QStringLiteral("hello world")},
         false,
         {19.5, 39.5}},
        {"stops after a step", {}, {}, 0, 40, {}, true, {9.5}},
    };
    provider->last()->decoderLags = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        completed.clear();
        errors.clear();
        logs.clear();
        auto t = recordFourBuffersAndRelease();
        double now = 0;
        // Moves the virtual clock to an absolute time after the release, advancing only by the gap
        // from the last stop.
        const auto until = [&](double at) {
            sched.advanceSeconds(at - now);
            now = at;
        };
        for (const double at : c.takes) {
            until(at);
            SpeechRecognitionRequest::Chunk chunk;
            ASSERT_EQ(t->request->next(chunk), SpeechRecognitionRequest::Next::Chunk);
            // The partial is sent once, after the first take only.
            if (!c.partial.isEmpty() && at == c.takes.front())
                t->sendPartial(c.partial);
        }
        for (const double at : c.steps) {
            until(at);
            t->request->reportStep();
        }
        // Half a second before the expected end, nothing may have completed or failed. For the
        // finishing cases, this is still before finishesAt (for example 69.5 against 70).
        until(c.endsAt - 0.5);
        EXPECT_TRUE(completed.isEmpty());
        EXPECT_TRUE(errors.empty());
        if (c.finishesAt > 0) {
            until(c.finishesAt);
            t->takeAllAudio();
            t->sendFinal(QStringLiteral("hello world"));
        }
        until(c.endsAt);
        sched.runPending();
        EXPECT_EQ(completed, c.completed);
        ASSERT_EQ(errors.size(), c.timedOut ? 1u : 0u);
        if (c.timedOut) {
            EXPECT_EQ(errors[0], AnyError(QuilloryError::recognitionTimeout()));
        }
        // The 30-second give-up is logged exactly in the cases where the decoder never finishes.
        EXPECT_EQ(
            logged(LogLevel::Error, "音声認識が30秒間音声を受け取らないため、認識を打ち切ります"),
            c.finishesAt == 0);
        EXPECT_FALSE(recognizer->hasTask());
        // A further minute brings no second outcome.
        until(now + 60); // nothing more comes
        EXPECT_EQ(completed.size() + errors.size(), 1u);
    }
}

// After a stop, the recogniser's own codes 203 and 1 are swallowed, and the last partial completes
// the dictation. Any other code, or the same numbers from another domain, is also passed to the
// listener, with the completion still made.
TEST_F(SpeechRecognizerTest, ErrorsAfterAStop) {
    struct Case {
        const char* name;
        QString domain;
        int code;
        bool reported;
    };
    const std::vector<Case> cases = {
        {"no speech", kDomain, 203, false},
        {"no audio", kDomain, 1, false},
        {"decoder failure", kDomain, 301, true},
        {"203 of another domain", QStringLiteral("other"), 203, true},
        {"1 of another domain", QStringLiteral("other"), 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        completed.clear();
        errors.clear();
        start();
        task()->sendPartial(QStringLiteral("so far"));
        sched.runPending();
        recognizer->stopRecording();
        task()->sendError(c.code, c.domain);
        sched.runPending();
        EXPECT_EQ(completed, QStringList{QStringLiteral("so far")});
        EXPECT_EQ(errors.size(), c.reported ? 1u : 0u);
        if (c.reported) {
            EXPECT_EQ(errors[0].systemError()->code, c.code);
        }
        EXPECT_FALSE(recognizer->hasTask());
        // The ended task has no live limit, so 3 s later there is still one completion.
        sched.advanceSeconds(3.0);
        EXPECT_EQ(completed.size(), 1);
    }
}

// When the recogniser ends before the user stops, nothing completes yet, but the microphone and
// tap are released at once. The later stop delivers what was heard, unless the end was a reported
// failure; then the stop is skipped.
TEST_F(SpeechRecognizerTest, RecognizerEndingByItselfStillFinishesTheDictation) {
    struct Case {
        const char* name;
        std::function<void(FakeRecognitionTask&)> end;
        bool reported;
        QString delivered; // by the later stop
    };
    const std::vector<Case> cases = {
        {"silence", [](FakeRecognitionTask& t) { t.sendError(203); }, false,
         QStringLiteral("partial")},
        {"final result", [](FakeRecognitionTask& t) { t.sendFinal(QStringLiteral("final")); },
         false, QStringLiteral("final")},
        {"failure", [](FakeRecognitionTask& t) { t.sendError(301); }, true, QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        completed.clear();
        errors.clear();
        start();
        task()->sendPartial(QStringLiteral("partial"));
        sched.runPending();
        c.end(*task());
        sched.runPending();
        EXPECT_TRUE(completed.isEmpty());
        EXPECT_EQ(errors.size(), c.reported ? 1u : 0u);
        EXPECT_FALSE(recognizer->isRecording());
        EXPECT_FALSE(recognizer->hasTask());
        EXPECT_FALSE(capture->isRunning()); // the microphone is released at once
        EXPECT_FALSE(capture->hasTap());

        recognizer->stopRecording();
        if (c.reported) {
            EXPECT_TRUE(completed.isEmpty());
            EXPECT_TRUE(logged(LogLevel::Debug, "録音中ではないためstopRecordingをスキップ"));
        } else {
            EXPECT_EQ(completed, QStringList{c.delivered});
        }
        // Only once.
        recognizer->stopRecording();
        // A second stop neither completes again nor leaves a timer pending.
        EXPECT_EQ(completed.size(), c.reported ? 0 : 1);
        EXPECT_EQ(sched.delayedCount(), 0u);
    }
}

// A stop with nothing recording schedules no delayed work and completes nothing.
TEST_F(SpeechRecognizerTest, StopWhenNotRecordingOnlyLogs) {
    recognizer->stopRecording();
    EXPECT_TRUE(logged(LogLevel::Debug, "録音中ではないためstopRecordingをスキップ"));
    EXPECT_EQ(sched.delayedCount(), 0u);
    EXPECT_TRUE(completed.isEmpty());
}

// The first stop's 0.3 s engine step falls at 0.3, after the new start at 0.1. It sees that
// recording and leaves the capture running.
TEST_F(SpeechRecognizerTest, NewRecordingWithinPointThreeSecondsKeepsItsCapture) {
    start();
    recognizer->stopRecording();
    task()->sendFinal(QStringLiteral("one"));
    sched.advanceSeconds(0.1);
    start();
    sched.advanceSeconds(0.2);
    EXPECT_TRUE(
        logged(LogLevel::Debug, "新しい録音が開始されているため、遅延クリーンアップをスキップ"));
    EXPECT_TRUE(capture->isRunning());
    EXPECT_TRUE(capture->hasTap());
    EXPECT_TRUE(recognizer->isRecording());
}

TEST_F(SpeechRecognizerTest, AnEarlierStopsEngineStepLeavesALaterRecordingAlone) {
    // Stop at 0.0, start at 0.1, stop again at 0.2: the capture runs until 0.5 (0.3 s after the
    // second stop), not 0.3.
    start();
    recognizer->stopRecording();
    task()->sendFinal(QStringLiteral("one"));
    sched.advanceSeconds(0.1);
    start();
    sched.advanceSeconds(0.1);
    recognizer->stopRecording();
    // At 0.35 the first stop's step (due at 0.3) has passed without stopping anything. Only the
    // second stop's step, due at 0.5, stops the capture.
    sched.advanceSeconds(0.15);
    EXPECT_TRUE(capture->isRunning());
    sched.advanceSeconds(0.15);
    EXPECT_FALSE(capture->isRunning());
}

// The first stop's 3 s limit falls at 3.0, while the second recording is waiting for its final
// result. It must not time that recording out, so at 3.5 only "one" has completed and the task
// lives.
TEST_F(SpeechRecognizerTest, AnEarlierStopsTimeLimitLeavesALaterRecordingAlone) {
    start();
    recognizer->stopRecording();
    task()->sendFinal(QStringLiteral("one"));
    sched.advanceSeconds(0.5);
    start();
    task()->sendPartial(QStringLiteral("two so far"));
    sched.advanceSeconds(2.0);
    recognizer->stopRecording(); // at 2.5; the first stop's limit falls at 3.0
    sched.advanceSeconds(1.0);
    EXPECT_EQ(completed, QStringList{QStringLiteral("one")});
    EXPECT_TRUE(recognizer->hasTask());
    task()->sendFinal(QStringLiteral("two"));
    sched.runPending();
    EXPECT_EQ(completed, (QStringList{QStringLiteral("one"), QStringLiteral("two")}));
}

// After a forced clean-up and a new start, both a final result and a failure from the old task's
// handler are ignored. They leave the new recording's state, texts, errors and completions
// untouched.
TEST_F(SpeechRecognizerTest, ALateCallOfAnOldTaskDoesNotTouchTheNextRecording) {
    start();
    auto old = task();
    recognizer->forceCleanup();
    start();
    auto current = task();
    ASSERT_NE(old, current);
    old->callHandlerNow(SpeechRecognitionResult{QStringLiteral("old"), true}, std::nullopt);
    old->callHandlerNow(std::nullopt, SystemError{kDomain, 301, QStringLiteral("old failure")});
    sched.runPending();
    EXPECT_TRUE(recognizer->isRecording());
    EXPECT_TRUE(recognizer->hasTask());
    EXPECT_TRUE(recognizer->finalTranscription().isEmpty());
    EXPECT_TRUE(texts.isEmpty());
    EXPECT_TRUE(errors.empty());
    EXPECT_TRUE(completed.isEmpty());
}

TEST_F(SpeechRecognizerTest, ForceCleanupResetsEverything) {
    start();
    auto t = task();
    t->sendPartial(QStringLiteral("x"));
    sched.runPending();
    // This partial is posted but not yet run. Running it after the clean-up must drop it, so the
    // texts hold only "x".
    t->sendPartial(QStringLiteral("posted before the clean-up"));
    recognizer->forceCleanup();
    sched.runPending();
    EXPECT_TRUE(logged(LogLevel::Info, "システム音声認識の強制クリーンアップを実行"));
    EXPECT_TRUE(logged(LogLevel::Error, "audioEngineが動作中のため強制停止します"));
    EXPECT_TRUE(t->isCancelled());
    EXPECT_FALSE(capture->isRunning());
    EXPECT_FALSE(capture->hasTap());
    EXPECT_FALSE(recognizer->isRecording());
    EXPECT_FALSE(recognizer->hasRequest());
    EXPECT_FALSE(recognizer->hasTask());
    EXPECT_TRUE(recognizer->finalTranscription().isEmpty());
    EXPECT_EQ(texts, QStringList{QStringLiteral("x")});
}

// A start while the previous task still waits for its final result cancels that task and stops the
// running engine first.
TEST_F(SpeechRecognizerTest, LeftoverTaskIsCancelledAtStart) {
    start();
    recognizer->stopRecording();
    auto first = task();
    start(); // the first's final result never came
    EXPECT_TRUE(first->isCancelled());
    EXPECT_TRUE(logged(LogLevel::Debug, "既存の認識タスクをキャンセル"));
    EXPECT_TRUE(logged(LogLevel::Debug, "動作中のaudioEngineを停止"));
}

// Becoming available reports nothing. Becoming unavailable reports recognitionNotAvailable once it
// is run on the main thread.
TEST_F(SpeechRecognizerTest, UnavailableRecognizerIsReported) {
    provider->last()->setAvailable(true);
    sched.runPending();
    EXPECT_TRUE(errors.empty());
    provider->last()->setAvailable(false);
    sched.runPending();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], AnyError(QuilloryError::recognitionNotAvailable()));
}

// The preferred input device is passed to the capture at each start, "default" until one is
// chosen. A change applies from the next start.
TEST_F(SpeechRecognizerTest, CapturesFromTheChosenDevice) {
    start();
    EXPECT_EQ(capture->preferredDevice, QStringLiteral("default"));
    recognizer->stopRecording();
    recognizer->setPreferredInputDevice(QStringLiteral("alsa_input.usb-mic"));
    start();
    EXPECT_EQ(capture->preferredDevice, QStringLiteral("alsa_input.usb-mic"));
}

// After the recogniser is destroyed, the level posts and delayed stop steps still queued run on
// the virtual clock without delivering anything.
TEST_F(SpeechRecognizerTest, PendingStepsOutliveTheRecognizerHarmlessly) {
    start();
    capture->generate(0.1, [](int, std::int64_t) { return 0.1f; });
    capture->deliver(2);
    recognizer->stopRecording();
    recognizer.reset();
    sched.advanceSeconds(5);
    EXPECT_TRUE(levels.empty());
    EXPECT_TRUE(completed.isEmpty());
}
