// What the whole program tells when a dictation meets trouble outside it: the microphone stops
// midway, a press finds no usable microphone or its check unanswered, the disk refuses the text.
#include "app/ApplicationFixture.h"
#include "coordinators/DictationNotices.h"
#include "coordinators/RecordingCoordinator.h"
#include "coordinators/RecordingRefusal.h"
#include "history/FullDisk.h"
#include "managers/PressCapture.h"
#include "models/HotkeyKeyTable.h"
#include "models/ModifierFlags.h"

namespace quillory::test {
namespace {

class DictationTroubleTest : public ApplicationFixture {
protected:
    // The program with the system recogniser, keeping its history, without sounds or muting.
    void launchForDictation() {
        launch([](AppSettings& s) {
            s.speechEngine = SpeechRecognitionEngine::SystemRecognizer;
            s.playSoundOnStart = false;
            s.playSoundOnComplete = false;
            s.muteBackgroundAudio = false;
            s.saveHistory = true;
        });
        ASSERT_FALSE(captures.empty());
        microphone().generate(3.0, [](int, std::int64_t frame) { return (frame % 40) / 100.0f; });
    }
    FakeAudioCapture& microphone() { return *captures.front(); }
    // The push-to-talk shortcut: the microphone starts on the shortcuts' thread at the press,
    // the recording on the main thread's next turn, after the user has said `buffers` of audio.
    void pressPushToTalk(int buffers = 0) {
        ASSERT_TRUE(hotkeys.press(key(), modifiers()));
        application->pressCapture()->waitUntilIdle();
        microphone().deliver(buffers);
        sched.runPending();
    }
    void releasePushToTalk() {
        hotkeys.release(key(), modifiers());
        sched.runPending();
    }
    static HotkeyKey key() { return *HotkeyKeyTable::key(AppSettings::defaults().hotkeyKeyRaw); }
    static std::uint64_t modifiers() {
        return AppSettings::defaults().hotkeyModifiersRaw & ModifierFlags::hotkeyMask;
    }
    // What the pill says, if it shows a message.
    QString pillMessage() {
        return pill().state().is(FloatingPillState::Kind::Blocked) ? pill().blockedReason()
                                                                   : QString();
    }
    // Lets the text's delivery and the history's report run until the dictation is over.
    void finishDictation() {
        for (int step = 0; step < 100 && phase() != RecordingPhase::Idle; ++step) {
            sched.advanceSeconds(0.05);
            history.waitUntilIdle();
        }
        history.waitUntilIdle();
        sched.runPending();
    }
    bool logged(const char* category, LogLevel level, const QString& message) const {
        return logs.contains(QString::fromLatin1(category), level, message);
    }
};

} // namespace

// The sound server dies while the user speaks: the recording ends there, with what was heard;
// its text is saved as usual, and the pill and the log say the recording was cut off rather
// than report a plain success.
TEST_F(DictationTroubleTest, AMicrophoneLostMidwayEndsTheDictationWithWhatItHeardAndSaysSo) {
    launchForDictation();
    pressPushToTalk(10);
    ASSERT_EQ(phase(), RecordingPhase::Recording);
    const auto task = recognizers->last()->lastTask();
    ASSERT_TRUE(task);
    task->sendPartial(QStringLiteral("please"));
    sched.runPending();

    ASSERT_TRUE(microphone().fail(QStringLiteral("Connection terminated")));
    sched.runPending();
    EXPECT_EQ(phase(), RecordingPhase::Processing) << "ended without waiting for the release";
    EXPECT_TRUE(task->request->isEnded());
    EXPECT_EQ(task->request->appendedBufferCount(), 10u);
    EXPECT_TRUE(logged("Recording", LogLevel::Error,
                       "マイクの音声が途切れたため、それまでの音声で録音を終えます: "
                       "Connection terminated"));

    task->sendFinal(QStringLiteral("please"));
    sched.runPending();
    finishDictation();
    releasePushToTalk();
    ASSERT_EQ(phase(), RecordingPhase::Idle);
    EXPECT_TRUE(logged("Input", LogLevel::Info, QStringLiteral("テキストを入力: please")));
    ASSERT_EQ(history.entries().size(), 1);
    EXPECT_EQ(history.entries()[0].text, QStringLiteral("please"));
    EXPECT_EQ(pillMessage(), DictationNotices::cutOffReason);
    EXPECT_TRUE(logged("Recording", LogLevel::Info,
                       "録音が途中で途切れたことを知らせます: " + DictationNotices::cutOffReason));
    sched.advanceSeconds(2.0);
    EXPECT_TRUE(pill().state().is(FloatingPillState::Kind::Idle));
}

// A press that cannot record says why on the pill: the sound server is down (its check is
// refused, or the capture cannot start), or no recognition model is installed. The microphone
// the press opened is let go.
TEST_F(DictationTroubleTest, ARefusedPressSaysWhyOnThePill) {
    using Status = CaptureAuthorization::Status;
    struct Case {
        const char* name;
        Status microphoneCheck;
        Status speechCheck;
        bool captureStarts;
        QString reason;
    };
    const Case cases[] = {
        {"sound server refuses the check", Status::Denied, Status::Authorized, false,
         RecordingRefusal::microphoneUnavailable},
        {"capture cannot start", Status::Authorized, Status::Authorized, false,
         RecordingRefusal::microphoneUnavailable},
        {"no recognition model", Status::Authorized, Status::Denied, true,
         RecordingRefusal::noRecognitionModel},
    };
    launchForDictation();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        authorization->microphone = c.microphoneCheck;
        authorization->speech = c.speechCheck;
        microphone().startError.reset();
        if (!c.captureStarts)
            microphone().startError =
                SystemError{QString::fromLatin1(AudioCapture::errorDomain), 1,
                            QStringLiteral("オーディオ入力を開始できません: "
                                           "サウンドサーバーに接続できません")};
        pressPushToTalk();
        sched.runPending();
        EXPECT_EQ(phase(), RecordingPhase::Idle);
        EXPECT_EQ(pillMessage(), c.reason);
        application->pressCapture()->waitUntilIdle();
        EXPECT_FALSE(application->pressCapture()->isKeepingPress());
        EXPECT_FALSE(microphone().isRunning());
        releasePushToTalk();
        sched.advanceSeconds(2.0);
    }
}

// The microphone check gets no answer in time (a starved machine): the press's audio is not
// thrown away, the recording goes on with it, from the press on.
TEST_F(DictationTroubleTest, AnUnansweredMicrophoneCheckKeepsThePressesAudio) {
    launchForDictation();
    authorization->microphone = CaptureAuthorization::Status::Unanswered;
    pressPushToTalk(12);
    ASSERT_EQ(phase(), RecordingPhase::Recording);
    const auto task = recognizers->last()->lastTask();
    ASSERT_TRUE(task);
    EXPECT_EQ(task->request->appendedBufferCount(), 12u);
    EXPECT_FALSE(logged("Recording", LogLevel::Info,
                        QStringLiteral("録音に使われなかった押下時の音声を破棄しました")));
    EXPECT_TRUE(
        logged("Permission", LogLevel::Error,
               QStringLiteral("マイクの確認に時間内の応答がないため、録音の開始で確かめます")));
    releasePushToTalk();
    EXPECT_EQ(phase(), RecordingPhase::Processing);
}

namespace {

// The history's disk, made full and free again by the test; set up before the store opens.
struct FullDiskFirst {
    FullDisk disk;
};

class DictationOnFullDiskTest : public FullDiskFirst, public DictationTroubleTest {
protected:
    // One dictation from the pill's buttons, whose recogniser hears `text`.
    void dictate(const QString& text) {
        emit application->floatingPillWindowController()->startRecordingRequested();
        sched.runPending();
        microphone().deliver(5);
        sched.runPending();
        emit application->floatingPillWindowController()->stopRecordingRequested();
        sched.runPending();
        recognizers->last()->lastTask()->sendFinal(text);
        sched.runPending();
        finishDictation();
    }
};

} // namespace

// While the disk is full the dictation lives only in memory: the pill says so for the first
// that cannot be stored, not again for the next ones while the disk stays full, and again for
// the first after the disk had room and filled up once more.
TEST_F(DictationOnFullDiskTest, ADictationTheHistoryCannotStoreIsToldOnceWhileTheDiskIsFull) {
    launchForDictation();
    const std::pair<bool, QString> dictations[] = {
        {true, DictationNotices::unsavedReason},
        {true, QString()},
        {false, QString()},
        {true, DictationNotices::unsavedReason},
    };
    int number = 0;
    for (const auto& [full, told] : dictations) {
        SCOPED_TRACE(++number);
        disk.setFull(full);
        dictate(QStringLiteral("text %1").arg(number));
        ASSERT_EQ(phase(), RecordingPhase::Idle);
        EXPECT_EQ(pillMessage(), told);
        sched.advanceSeconds(2.0);
    }
    EXPECT_EQ(logs.messages(QStringLiteral("History"), LogLevel::Info)
                  .filter(QStringLiteral("履歴に保存できなかった録音があることを知らせます"))
                  .size(),
              2);
    disk.setFull(false);
}

} // namespace quillory::test
