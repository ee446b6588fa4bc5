// Inserting the final text: the end of the dictation on completion or error, and the
// watchdog that ends a delivery which stopped making progress.

#include "coordinators/RecordingCoordinatorTest.h"

namespace quillory::test {
namespace {

TEST_F(RecordingCoordinatorTest, InsertionErrorReturnsToIdleWithoutSound) {
    input.autoComplete = false;
    dictate("text");
    journal.calls.clear();
    emit input.inputFailed(QuilloryError::accessibilityNotGranted());
    EXPECT_EQ(journal.calls, QStringList{"phase idle"});
    EXPECT_TRUE(logs.contains("Input", LogLevel::Error,
                              "入力エラーコールバック: アクセシビリティの権限がありません"));
}

// A text kept back (a keyboard held by another program, a modifier kept down, keys that could not
// be made): the user is told why, once the phase is idle, during a dictation and for a paste-last
// outside one; other failures are not told.
TEST_F(RecordingCoordinatorTest, AKeyboardHeldElsewhereIsToldToTheUser) {
    struct Case {
        const char* name;
        QuilloryError error;
        bool duringDictation;
        QStringList told;
    };
    const QString held = QStringLiteral("キーボード占有中 idle");
    const QuilloryError keyboardHeld = QuilloryError::inputFailed(
        QStringLiteral("キーボードが他のアプリケーションに占有されています"));
    const std::vector<Case> cases = {
        {"held during a dictation", keyboardHeld, true, {held}},
        {"held at a paste-last", keyboardHeld, false, {held}},
        {"a modifier kept down",
         QuilloryError::inputFailed(TextInputPort::modifierHeldReason()),
         true,
         {QStringLiteral("修飾キー押下中 idle")}},
        {"keys that could not be made",
         QuilloryError::inputFailed(TextInputPort::keysMissingReason()),
         false,
         {QStringLiteral("一部を入力できず idle")}},
        {"clipboard failure", QuilloryError::clipboardError(), true, {}},
        {"no permission", QuilloryError::accessibilityNotGranted(), false, {}},
    };
    QStringList told;
    QObject::connect(&coordinator, &RecordingCoordinator::keyboardHeld, [&](const QString& reason) {
        told << reason + " " + toString(state.phase());
    });
    input.autoComplete = false;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        told.clear();
        if (c.duringDictation) {
            dictate("text");
            ASSERT_EQ(state.phase(), RecordingPhase::Processing);
        }
        emit input.inputFailed(c.error);
        EXPECT_EQ(state.phase(), RecordingPhase::Idle);
        EXPECT_EQ(told, c.told);
    }
}

// The other reasons a text is kept back each have their word on the pill, and a failed delivery
// is logged as one also outside a dictation (a paste-last held back by a kept modifier).
TEST_F(RecordingCoordinatorTest, EachReasonForAKeptBackTextIsToldAndLoggedAsAFailure) {
    struct Case {
        QString reason;
        QString told;
    };
    const std::vector<Case> cases = {
        {TextInputPort::shortcutHeldReason(), QStringLiteral("ショートカット押下中")},
        {TextInputPort::disturbedReason(), QStringLiteral("キー操作で中断")},
        {TextInputPort::focusMovedReason(), QStringLiteral("フォーカス移動")},
        {TextInputPort::modifierHeldReason(), QStringLiteral("修飾キー押下中")},
        {TextInputPort::userTypedReason(), QStringLiteral("キー操作で中断")},
        {TextInputPort::targetBehindReason(), QStringLiteral("入力先が応答なし")},
    };
    QStringList told;
    QObject::connect(&coordinator, &RecordingCoordinator::keyboardHeld,
                     [&](const QString& reason) { told << reason; });
    input.autoComplete = false;
    for (const Case& c : cases) {
        for (const bool duringDictation : {true, false}) {
            SCOPED_TRACE(c.reason.toStdString() + (duringDictation ? " in a dictation" : " alone"));
            told.clear();
            logs.clear();
            if (duringDictation)
                dictate("text");
            emit input.inputFailed(QuilloryError::inputFailed(c.reason));
            EXPECT_EQ(told, QStringList{c.told});
            EXPECT_TRUE(
                logs.contains("Input", LogLevel::Error,
                              "入力エラーコールバック: テキスト入力に失敗しました: " + c.reason));
        }
    }
}

TEST_F(RecordingCoordinatorTest, WatchdogEndsAHungInsertionAndALateCompletionOnlyLogs) {
    input.autoComplete = false;
    dictate("text");
    scheduler.advanceSeconds(4.9);
    EXPECT_EQ(state.phase(), RecordingPhase::Processing);
    journal.calls.clear();
    scheduler.advanceSeconds(0.2);
    EXPECT_EQ(journal.calls, QStringList{"phase idle"});
    EXPECT_TRUE(logs.contains("Input", LogLevel::Error,
                              "テキスト入力がタイムアウトしました。状態をリセットします。"));
    journal.calls.clear();
    emit input.inputCompleted();
    EXPECT_TRUE(journal.calls.isEmpty());
    EXPECT_TRUE(
        logs.contains("Input", LogLevel::Debug, "onInputComplete: 既にprocessingではありません"));
}

TEST_F(RecordingCoordinatorTest, WatchdogGuardsProgressNotTotalTime) {
    // A long text typed key by key: 12 s in all, but keys keep going out.
    input.autoComplete = false;
    dictate("長い文");
    for (int i = 0; i < 3; ++i) {
        scheduler.advanceSeconds(4.0);
        emit input.inputProgressed();
    }
    EXPECT_EQ(state.phase(), RecordingPhase::Processing);
    emit input.inputCompleted();
    EXPECT_EQ(state.phase(), RecordingPhase::Idle);
    EXPECT_TRUE(journal.contains("sound Funk"));
    EXPECT_FALSE(logs.contains("Input", LogLevel::Error,
                               "テキスト入力がタイムアウトしました。状態をリセットします。"));

    // Once the keys stop, it ends the dictation 5 s after the last of them.
    dictate("止まる文");
    scheduler.advanceSeconds(3.0);
    emit input.inputProgressed();
    scheduler.advanceSeconds(4.9);
    EXPECT_EQ(state.phase(), RecordingPhase::Processing);
    scheduler.advanceSeconds(0.2);
    EXPECT_EQ(state.phase(), RecordingPhase::Idle);

    // Progress reported after the dictation ended arms nothing.
    journal.calls.clear();
    emit input.inputProgressed();
    scheduler.advanceSeconds(6.0);
    EXPECT_TRUE(journal.calls.isEmpty());
}

// The watchdog stops a stalled delivery and waits for it: the dictation ends only with the
// stopped delivery's report, as a timeout told once, or as done when all of it had gone out
// meanwhile. Until then no new dictation can start over it, and no second stop is sent.
TEST_F(RecordingCoordinatorTest, AStalledDeliveryIsStoppedAndEndsTheDictationWhenItReports) {
    struct Case {
        const char* name;
        std::function<void()> report;
        QStringList told;
        bool completed;
    };
    const std::vector<Case> cases = {
        {"stopped midway",
         [this] {
             emit input.inputFailed(QuilloryError::inputFailed(TextInputPort::stoppedReason()));
         },
         {QStringLiteral("入力タイムアウト")},
         false},
        {"all of it had gone out", [this] { emit input.inputCompleted(); }, {}, true},
    };
    QStringList told;
    QObject::connect(&coordinator, &RecordingCoordinator::keyboardHeld,
                     [&](const QString& reason) { told << reason; });
    input.autoComplete = false;
    input.answersStops = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        told.clear();
        logs.clear();
        journal.calls.clear();
        input.stops = 0;
        dictate("text");
        scheduler.advanceSeconds(5.1);
        EXPECT_EQ(input.stops, 1);
        scheduler.advanceSeconds(30.0);
        EXPECT_EQ(state.phase(), RecordingPhase::Processing);
        EXPECT_EQ(input.stops, 1);
        EXPECT_FALSE(journal.contains("phase idle"));

        c.report();
        EXPECT_EQ(state.phase(), RecordingPhase::Idle);
        EXPECT_EQ(told, c.told);
        EXPECT_EQ(journal.contains("sound Funk"), c.completed);
        EXPECT_EQ(logs.contains("Input", LogLevel::Error,
                                "テキスト入力がタイムアウトしました。状態をリセットします。"),
                  !c.completed);
    }
}

// A cancel stops the delivery under way and ends the dictation at once; the stopped delivery's
// report then tells nobody. With no delivery under way nothing is stopped.
TEST_F(RecordingCoordinatorTest, ACancelStopsTheDeliveryUnderWayAndTellsNobody) {
    QStringList told;
    QObject::connect(&coordinator, &RecordingCoordinator::keyboardHeld,
                     [&](const QString& reason) { told << reason; });
    coordinator.startRecording();
    coordinator.cancelRecording();
    EXPECT_EQ(input.stops, 0);

    input.autoComplete = false;
    dictate("text");
    coordinator.cancelRecording();
    EXPECT_EQ(input.stops, 1);
    EXPECT_EQ(state.phase(), RecordingPhase::Idle);
    scheduler.runPending();
    EXPECT_TRUE(told.isEmpty());
    EXPECT_FALSE(logs.contains("Input", LogLevel::Error,
                               "入力エラーコールバック: テキスト入力に失敗しました: " +
                                   TextInputPort::stoppedReason()));
}

TEST_F(RecordingCoordinatorTest, CompletionCancelsTheWatchdog) {
    dictate("text");
    EXPECT_EQ(scheduler.delayedCount(), 0u);
}

} // namespace
} // namespace quillory::test
