// A microphone that stops while a dictation records, and a recogniser whose start finds no
// usable microphone: what the dictation keeps and what the pill is told.

#include "coordinators/RecordingCoordinatorTest.h"
#include "coordinators/RecordingRefusal.h"
#include "platform/AudioCapture.h"

namespace quillory::test {
namespace {

using Engine = SpeechRecognitionEngine;

class MicrophoneLossTest : public RecordingCoordinatorTest {
protected:
    MicrophoneLossTest() {
        // Each notice with the phase it is told in.
        QObject::connect(&coordinator, &RecordingCoordinator::recordingCutOff,
                         [this](const QString& r) { told << "cut " + r + " " + phaseName(); });
        QObject::connect(&coordinator, &RecordingCoordinator::dictationFailed,
                         [this](const QString& r) { told << "lost " + r + " " + phaseName(); });
        QObject::connect(&coordinator, &RecordingCoordinator::recordingBlocked,
                         [this](const QString& r) { told << "blocked " + r + " " + phaseName(); });
    }
    QString phaseName() const { return toString(state.phase()); }
    void useEngine(Engine engine) {
        configure([engine](AppSettings& s) { s.speechEngine = engine; });
    }
    // The recogniser of the current engine reports the microphone's failure.
    void loseMicrophone() {
        if (settings.settings().speechEngine == Engine::Whisper)
            emit whisper.captureFailed(whisper.lastDictation,
                                       QStringLiteral("Connection terminated"));
        else
            emit speech.captureFailed(QStringLiteral("Connection terminated"));
        scheduler.runPending();
    }
    void hearSomething() {
        if (settings.settings().speechEngine == Engine::Whisper)
            emit whisper.audioLevelUpdated(0.4f);
        else
            emit speech.audioLevelUpdated(0.4f);
        scheduler.runPending();
    }

    QStringList told;
};

// The words heard before the microphone stopped are the dictation: the recording ends there
// without waiting for the release, its text is typed and saved as usual, and once it is over
// the pill says it was cut off; the log says so from the start.
TEST_F(MicrophoneLossTest, ARecordingCutOffKeepsWhatWasHeardAndSaysSoOnceItIsOver) {
    for (const Engine engine : {Engine::SystemRecognizer, Engine::Whisper}) {
        SCOPED_TRACE(rawValue(engine).toStdString());
        useEngine(engine);
        told.clear();
        history.calls.clear();
        coordinator.startRecording();
        hearSomething();
        journal.calls.clear();

        loseMicrophone();
        EXPECT_EQ(state.phase(), RecordingPhase::Processing);
        EXPECT_TRUE(journal.contains(engine == Engine::Whisper ? "whisper.stop" : "speech.stop"));
        EXPECT_TRUE(logs.contains(
            "Recording", LogLevel::Error,
            "マイクの音声が途切れたため、それまでの音声で録音を終えます: Connection terminated"));
        EXPECT_TRUE(told.isEmpty()) << "not while the dictation runs";

        deliverFinal(QStringLiteral("please"));
        BackgroundTask::waitForAll();
        scheduler.runPending();
        EXPECT_TRUE(journal.contains("input.text please"));
        ASSERT_EQ(history.snapshot().size(), 1u);
        EXPECT_EQ(history.snapshot()[0].text, QStringLiteral("please"));
        EXPECT_EQ(told, QStringList{"cut " + DictationNotices::cutOffReason + " idle"});

        // The release that follows finds nothing left to stop.
        journal.calls.clear();
        coordinator.stopRecording();
        EXPECT_TRUE(journal.calls.isEmpty());
    }
}

// What else a cut-off dictation comes to: no words at all is said as cut off rather than as
// "no text"; a cancel after the cut-off, or a failure of the dictation told instead, leaves the
// cut-off untold.
TEST_F(MicrophoneLossTest, ACutOffIsToldOnlyOfADictationThatEndsOnItsOwn) {
    struct Case {
        const char* name;
        std::function<void()> end;
        QStringList told;
    };
    const Case cases[] = {
        {"no words",
         [this] { deliverFinal(QString()); },
         {"cut " + DictationNotices::cutOffReason + " idle"}},
        {"cancelled", [this] { coordinator.cancelRecording(); }, {}},
        {"timed out",
         [this] {
             emit speech.errorOccurred(QuilloryError::recognitionTimeout());
             scheduler.runPending();
         },
         {"lost " + RecordingCoordinator::recognitionTimeoutReason + " idle"}},
    };
    useEngine(Engine::SystemRecognizer);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        told.clear();
        coordinator.startRecording();
        hearSomething();
        loseMicrophone();
        c.end();
        scheduler.runPending();
        EXPECT_EQ(state.phase(), RecordingPhase::Idle);
        EXPECT_EQ(told, c.told);
    }
}

// A failure that cuts nothing: before any audio came the microphone never worked, and the
// recording ends as a refused start; after the release the audio had ended anyway.
TEST_F(MicrophoneLossTest, AFailureWithoutHeardAudioIsARefusalAndOneAfterTheStopIsNothing) {
    for (const Engine engine : {Engine::SystemRecognizer, Engine::Whisper}) {
        SCOPED_TRACE(rawValue(engine).toStdString());
        useEngine(engine);
        told.clear();
        coordinator.startRecording();
        loseMicrophone();
        EXPECT_EQ(state.phase(), RecordingPhase::Idle);
        EXPECT_EQ(told,
                  QStringList{"blocked " + RecordingRefusal::microphoneUnavailable + " idle"});

        told.clear();
        coordinator.startRecording();
        hearSomething();
        coordinator.stopRecording();
        journal.calls.clear();
        loseMicrophone();
        EXPECT_EQ(state.phase(), RecordingPhase::Processing);
        EXPECT_TRUE(journal.calls.isEmpty());
        deliverFinal(QStringLiteral("done"));
        BackgroundTask::waitForAll();
        scheduler.runPending();
        EXPECT_TRUE(journal.contains("input.text done"));
        EXPECT_TRUE(told.isEmpty());
    }
}

// A recogniser whose start finds no usable microphone (the sound server refused, no input, the
// capture could not start) or no recognition model: the pill says why, as for a start refused
// before recording. Its other errors are not refusals.
TEST_F(MicrophoneLossTest, ARecognisersRefusedStartIsToldWithItsReason) {
    const SystemError captureFailure{QString::fromLatin1(AudioCapture::errorDomain), 1,
                                     QStringLiteral("オーディオ入力を開始できません")};
    struct Case {
        Engine engine;
        AnyError error;
        std::optional<QString> reason;
    };
    const Case cases[] = {
        {Engine::SystemRecognizer,
         QuilloryError::permissionDenied(QuilloryError::Permission::Microphone),
         RecordingRefusal::microphoneUnavailable},
        {Engine::SystemRecognizer,
         QuilloryError::permissionDenied(QuilloryError::Permission::SpeechRecognition),
         RecordingRefusal::noRecognitionModel},
        {Engine::SystemRecognizer, QuilloryError::invalidAudioFormat(),
         RecordingRefusal::microphoneUnavailable},
        {Engine::SystemRecognizer, captureFailure, RecordingRefusal::microphoneUnavailable},
        {Engine::SystemRecognizer, QuilloryError::recognitionNotAvailable(), std::nullopt},
        {Engine::Whisper, captureFailure, RecordingRefusal::microphoneUnavailable},
        {Engine::Whisper, QuilloryError::invalidAudioFormat(),
         RecordingRefusal::microphoneUnavailable},
        {Engine::Whisper,
         QuilloryError::recordingFailed(QStringLiteral("一時ファイルの作成に失敗")), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error.localizedDescription().toStdString());
        useEngine(c.engine);
        told.clear();
        coordinator.startRecording();
        if (c.engine == Engine::Whisper)
            emit whisper.errorOccurred(whisper.lastDictation, c.error);
        else
            emit speech.errorOccurred(c.error);
        scheduler.runPending();
        EXPECT_EQ(state.phase(), RecordingPhase::Idle);
        EXPECT_EQ(told, c.reason ? QStringList{"blocked " + *c.reason + " idle"} : QStringList{});
    }
}

} // namespace
} // namespace quillory::test
