// The insertion watchdog with the real text-input manager behind it, on its fake platform: the
// keys go out on the manager's worker while the test moves the main thread's clock. A worker
// held at one key stands for a program stopped mid-typing (a suspend): when it goes on, the
// watchdog's timer is long overdue while the typing thread still has keys to send.
#include "common/BackgroundTask.h"
#include "common/UserDefaults.h"
#include "coordinators/FakePorts.h"
#include "coordinators/RecordingCoordinator.h"
#include "managers/TextInputManager.h"
#include "models/SettingsManager.h"
#include "state/RecordingState.h"
#include "support/FakeTextInputPlatform.h"
#include "support/LogCapture.h"
#include "support/QtPrinters.h"
#include "support/TestEnvironment.h"
#include "support/VirtualScheduler.h"

#include <gtest/gtest.h>

namespace quillory::test {
namespace {

using Method = TextInputManager::InputMethod;

class TypingWatchdogTest : public ::testing::Test {
protected:
    TypingWatchdogTest()
        : defaults(TestEnvironment::makeFolder("typing-watchdog") + "/defaults.json")
        , settings(defaults)
        , speech(journal)
        , whisper(journal)
        , input(fakes.platform())
        , post(journal)
        , desktop(journal)
        , coordinator(state, speech, whisper, input, settings, post, post, history, desktop) {
        // The final text is handed over whole, by the method under test.
        settings.update([](AppSettings& s) { s.streamingMode = StreamingMode::Off; });
        QObject::connect(&coordinator, &RecordingCoordinator::phaseAboutToChange,
                         [this](RecordingPhase phase) {
                             if (phase == RecordingPhase::Idle)
                                 keysAtIdle = fakes.log->keys();
                         });
        QObject::connect(&coordinator, &RecordingCoordinator::keyboardHeld,
                         [this](const QString& reason) { told << reason; });
    }

    // A dictation up to the hand-over of its final text; for the clipboard, up to its chord.
    void dictate(const QString& text) {
        coordinator.startRecording();
        coordinator.stopRecording();
        emit speech.recordingCompleted(text);
        scheduler.runPending();
        BackgroundTask::waitForAll();
        if (input.inputMethod() == Method::Clipboard)
            scheduler.advanceSeconds(TextInputManager::pasteDelaySeconds);
    }
    // The worker goes on and finishes what it was handed; its reports reach the main thread.
    void resume() {
        fakes.log->release();
        input.waitUntilIdle();
        scheduler.advanceSeconds(0.2);
    }
    void expectLastSaved(const QString& text) {
        const auto calls = history.snapshot();
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.back().text, text);
    }

    VirtualScheduler scheduler;
    LogCapture logs;
    UserDefaults defaults;
    SettingsManager settings;
    Journal journal;
    RecordingState state;
    FakeSpeechRecognizer speech;
    FakeWhisperRecognizer whisper;
    FakeTextInputPlatform fakes;
    TextInputManager input;
    FakePostProcessing post;
    FakeHistory history;
    FakeDesktop desktop;
    RecordingCoordinator coordinator;
    QStringList keysAtIdle;
    QStringList told;
};

// The program stops for 20 s with a key on its way. When it goes on, the overdue watchdog stops
// the delivery rather than declaring the dictation over: the phase stays processing until the
// worker reports, and no key follows that report. A delivery whose last key was already on its
// way has all gone out and completes as usual.
TEST_F(TypingWatchdogTest, AWatchdogFiringMidTypingStopsTheKeysBeforeTheDictationEnds) {
    struct Case {
        const char* name;
        Method method;
        const char* heldAt; // the key on its way when the program stops
        QStringList keys;   // all that reaches the field
        QStringList told;
    };
    const std::vector<Case> cases = {
        {"typed, midway", Method::KeyboardEvents, "type e",
         QStringList{"type a", "type b", "type c", "type d", "type e"},
         QStringList{TextInsertion::timedOutReason}},
        {"typed, its last key",
         Method::KeyboardEvents,
         "type j",
         QStringList{"type a", "type b", "type c", "type d", "type e", "type f", "type g", "type h",
                     "type i", "type j"},
         {}},
        {"pasted", Method::Clipboard, "ctrl+v down", QStringList{"ctrl+v down", "ctrl+v up"}, {}},
    };
    const QString text = QStringLiteral("abcdefghij");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fakes.log->clear();
        journal.calls.clear();
        logs.clear();
        told.clear();
        keysAtIdle.clear();
        input.setInputMethod(c.method);
        fakes.log->holdAt(QString::fromUtf8(c.heldAt));
        dictate(text);
        ASSERT_TRUE(fakes.log->waitUntilHeld());

        scheduler.advanceSeconds(20.0);
        EXPECT_EQ(state.phase(), RecordingPhase::Processing) << "keys may still go out";

        resume();
        EXPECT_EQ(state.phase(), RecordingPhase::Idle);
        EXPECT_EQ(fakes.log->keys(), c.keys);
        EXPECT_EQ(keysAtIdle, c.keys) << "no key after the dictation ended";
        EXPECT_EQ(told, c.told);
        EXPECT_EQ(journal.contains("sound Funk"), c.told.isEmpty());
        if (!c.told.isEmpty()) {
            EXPECT_TRUE(logs.contains("Input", LogLevel::Error,
                                      "入力エラーコールバック: テキスト入力に失敗しました: " +
                                          TextInputPort::stoppedReason()));
        }
        expectLastSaved(text);
    }
}

// A dictation's end that does not wait for the worker: a cancel, or a new dictation forced over
// one still processing. The keys stop all the same, the stop is told to nobody, and a new
// dictation's keys follow the stopped ones without mixing with them.
TEST_F(TypingWatchdogTest, EndingADictationMidTypingStopsItsKeys) {
    input.setInputMethod(Method::KeyboardEvents);
    for (const bool cancel : {true, false}) {
        SCOPED_TRACE(cancel ? "cancelled" : "a new dictation forced over it");
        fakes.log->clear();
        logs.clear();
        told.clear();
        fakes.log->holdAt(QStringLiteral("type c"));
        dictate(QStringLiteral("abcdef"));
        ASSERT_TRUE(fakes.log->waitUntilHeld());
        if (cancel)
            coordinator.cancelRecording();
        else
            coordinator.startRecording();
        resume();
        EXPECT_EQ(fakes.log->keys(), (QStringList{"type a", "type b", "type c"}));
        EXPECT_TRUE(told.isEmpty());
        EXPECT_FALSE(logs.contains("Input", LogLevel::Error,
                                   "入力エラーコールバック: テキスト入力に失敗しました: " +
                                       TextInputPort::stoppedReason()));
        expectLastSaved(QStringLiteral("abcdef"));
        if (cancel) {
            EXPECT_EQ(state.phase(), RecordingPhase::Idle);
            continue;
        }
        EXPECT_EQ(state.phase(), RecordingPhase::Recording) << "the stop does not end it";
        coordinator.stopRecording();
        emit speech.recordingCompleted(QStringLiteral("xy"));
        scheduler.runPending();
        BackgroundTask::waitForAll();
        input.waitUntilIdle();
        scheduler.advanceSeconds(0.2);
        EXPECT_EQ(fakes.log->keys(),
                  (QStringList{"type a", "type b", "type c", "type x", "type y"}));
        EXPECT_EQ(state.phase(), RecordingPhase::Idle);
    }
}

} // namespace
} // namespace quillory::test
