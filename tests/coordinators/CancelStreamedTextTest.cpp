// A cancel in the middle of a live-typed rewrite, with the real text-input manager (on its fake
// key platform) under the real coordinator: the field must end as it was before the dictation.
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

// The text the field holds before dictation; field() replays the typed keys onto it.
const QString kBefore = QStringLiteral("前の文。");

class CancelStreamedTextTest : public ::testing::Test {
protected:
    // Members are built in declaration order, so every object the coordinator takes by reference
    // exists before it.
    CancelStreamedTextTest()
        : defaults(TestEnvironment::makeFolder("cancel-streamed") + "/defaults.json")
        , settings(defaults)
        , speech(journal)
        , whisper(journal)
        , textInput(fakes.platform())
        , post(journal)
        , desktop(journal)
        , coordinator(state, speech, whisper, textInput, settings, post, post, history, desktop) {
        settings.update([](AppSettings& s) {
            // The system recognizer with inline streaming types partial text straight into the
            // field.
            s.speechEngine = SpeechRecognitionEngine::SystemRecognizer;
            s.streamingMode = StreamingMode::Inline;
        });
        post.rewrite = QStringLiteral("本日は晴天です。");
        // The rewrite stays open until finishRewrite, so a cancel can land while it is streaming.
        post.autoFinish = false;
    }

    // Lets the debounce pass, the keys go out and the reports come back.
    void settle() {
        sched.runPending();
        // Going 0.01 s past the debounce makes the pending typing fire, waitUntilIdle lets the
        // keys go out, and the second runPending delivers the reports.
        sched.advanceSeconds(TextInputManager::debounceSeconds + 0.01);
        textInput.waitUntilIdle();
        sched.runPending();
    }
    QString field() const { return fieldAfter(kBefore, fakes.log->keys()); }

    VirtualScheduler sched;
    LogCapture logs;
    UserDefaults defaults;
    SettingsManager settings;
    Journal journal;
    RecordingState state;
    FakeSpeechRecognizer speech;
    FakeWhisperRecognizer whisper;
    FakeTextInputPlatform fakes;
    TextInputManager textInput;
    FakePostProcessing post;
    FakeHistory history;
    FakeDesktop desktop;
    RecordingCoordinator coordinator;
};

TEST_F(CancelStreamedTextTest, CancelDuringALiveTypedRewriteLeavesTheFieldAsItWas) {
    coordinator.startRecording();
    emit speech.textUpdated(QStringLiteral("今日は"));
    settle();
    ASSERT_EQ(field(), kBefore + QStringLiteral("今日は"));

    coordinator.stopRecording();
    emit speech.recordingCompleted(QStringLiteral("今日は晴れです"));
    settle();
    // The final text starts an inline rewrite stream, which the cancel below must withdraw.
    ASSERT_TRUE(textInput.isLLMStreaming());
    // The fake sets streamChunk only once the rewrite has begun streaming.
    ASSERT_TRUE(post.streamChunk);
    post.streamChunk(QStringLiteral("本日"));
    settle();
    ASSERT_EQ(field(), kBefore + QStringLiteral("本日"));

    coordinator.cancelRecording();
    settle();
    // Both the rewrite chunk and the dictated text are erased, leaving only kBefore.
    EXPECT_EQ(field(), kBefore);
    EXPECT_FALSE(textInput.isStreaming());
    EXPECT_FALSE(textInput.isLLMStreaming());

    // The rewrite that ends after the cancel types nothing and saves nothing.
    post.finishRewrite();
    settle();
    // Waits for any background save so that an empty history means nothing was saved.
    BackgroundTask::waitForAll();
    EXPECT_EQ(field(), kBefore);
    EXPECT_TRUE(history.snapshot().empty());
    EXPECT_EQ(state.phase(), RecordingPhase::Idle);
}

TEST_F(CancelStreamedTextTest, CancelWhileRecordingErasesThePartialText) {
    coordinator.startRecording();
    emit speech.textUpdated(QStringLiteral("途中の文"));
    settle();
    ASSERT_EQ(field(), kBefore + QStringLiteral("途中の文"));
    coordinator.cancelRecording();
    settle();
    EXPECT_EQ(field(), kBefore);
}

} // namespace
} // namespace quillory::test
